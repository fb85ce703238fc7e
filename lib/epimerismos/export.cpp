// The corpus export entry: the document walked into the model, then the target's writer.
#include "epimerismos.hpp"

namespace ovren {

std::optional<std::string> export_annotated(const Document& document, std::string_view target) {
    std::string (*writer)(const AnnotatedCorpus&) = nullptr;
    if (target == "conllu")
        writer = write_conllu;
    else if (target == "proiel")
        writer = write_proiel;
    else if (target == "opencorpora")
        writer = write_opencorpora;
    else if (target == "rnc")
        writer = write_rnc;
    else
        return std::nullopt;
    AnnotatedCorpus corpus;
    collect_corpus_sections(document.blocks, 0, corpus);
    return writer(corpus);
}

}  // namespace ovren
