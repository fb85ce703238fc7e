// The corpus export entry: the document walked into the model, then the target's writer.
#include "epimerismos.hpp"

namespace ovren {

namespace {

bool has_token(const AnnotatedCorpus& corpus) {
    for (const CorpusSection& section : corpus.sections)
        if (const auto* paragraph = std::get_if<CorpusParagraph>(&section))
            for (const ParagraphElement& element : paragraph->elements)
                if (const auto* sentence = std::get_if<CorpusSentence>(&element))
                    for (const SentenceItem& item : sentence->items)
                        if (std::holds_alternative<AnnotatedToken>(item)) return true;
    return false;
}

}  // namespace

Result<std::optional<std::string>> export_annotated(const Document& document,
                                                    std::string_view target) {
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
        return std::optional<std::string>();
    AnnotatedCorpus corpus;
    collect_corpus_sections(document.blocks, 0, corpus);
    // PROIEL XML requires a division holding a sentence holding a token: a document without
    // any token has no valid PROIEL form, and an invalid file is not written.
    if (writer == write_proiel && !has_token(corpus))
        return Error::message(
            "PROIEL output needs at least one token, and the document has none (a token is a "
            "transparent span inside a sentence span, as ov-epimerismos describes)");
    return std::optional<std::string>(writer(corpus));
}

}  // namespace ovren
