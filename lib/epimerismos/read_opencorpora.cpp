// OpenCorpora XML: texts of paragraphs of sentences; a sentence holds its running text in
// "source" and its tokens in "tokens", each token its analyses as "l" elements (lemma "t",
// grammemes "g v"). Every paragraph becomes a paragraph section.
#include <string>

#include "endo/endo.hpp"
#include "endo/xml/xml.hpp"
#include "epimerismos.hpp"

namespace ovren {
namespace {

// Scans the flat token list once and gathers paragraphs into one corpus, which is then built into
// a document. Control goes down from paragraph to sentence to token to analysis, and each reader
// takes the index of its start tag and hands back the index where its caller goes on. That index
// lies past the start tag, so the loops advance on whatever they meet, and tags of no interest are
// stepped over one by one. Only the paragraph reader and the top loop write to the shared corpus;
// the others return their values.
struct Reader {
    const XmlTokens& tokens;
    AnnotatedCorpus corpus;

    // One analysis; `at` is the "l" start tag. Its grammemes are read up to its end tag,
    // and never past the end of the token that holds it.
    Parsing read_analysis(std::size_t at, std::size_t& next) {
        const xml::Open& open = *tokens[at].as<xml::Open>();
        Parsing parsing;
        // The lemma stays unset when the attribute is absent, which differs from an empty one.
        if (std::optional<std::string_view> lemma = find_attribute(open.attrs, "t")) parsing.lemma = std::string(*lemma);
        std::size_t i = at + 1;
        std::vector<std::string_view> grammemes;
        if (!open.self_closing) {
            // The end of the enclosing token also stops the loop but is not consumed below,
            // because read_token needs to see it to finish its own loop.
            while (i < tokens.size() && !tokens[i].is_close("l") && !tokens[i].is_close("token")) {
                if (tokens[i].is_open("g"))
                    if (std::optional<std::string_view> v = find_attribute(tokens[i], "v")) grammemes.push_back(*v);
                ++i;
            }
            if (i < tokens.size() && tokens[i].is_close("l")) ++i;
        }
        // `at` is a copy, so a caller may pass one variable for both arguments, and this write
        // moves its loop forward.
        next = i;
        // The first grammeme is the part of speech and the rest are features in document order:
        // NOUN, anim, masc gives pos "NOUN" and features "anim,masc". A single grammeme leaves the
        // features unset, and none leaves both unset.
        if (!grammemes.empty()) parsing.pos = std::string(grammemes.front());
        if (grammemes.size() > 1) {
            std::string features;
            for (std::size_t k = 1; k < grammemes.size(); ++k) {
                if (k > 1) features.push_back(',');
                features.append(grammemes[k]);
            }
            parsing.features = std::move(features);
        }
        return parsing;
    }

    // Collects one parsing for each analysis found before the token's end tag, at whatever depth
    // its start tag stands. A token without analyses keeps an empty list.
    AnnotatedToken read_token(std::size_t at, std::size_t& next) {
        const xml::Open& open = *tokens[at].as<xml::Open>();
        AnnotatedToken token;
        if (std::optional<std::string_view> form = find_attribute(open.attrs, "text")) token.form = std::string(*form);
        std::size_t i = at + 1;
        if (!open.self_closing) {
            while (i < tokens.size() && !tokens[i].is_close("token")) {
                if (tokens[i].is_open("l"))
                    token.parsings.push_back(read_analysis(i, i));
                else
                    ++i;
            }
            if (i < tokens.size()) ++i;
        }
        next = i;
        return token;
    }

    // Source text and words are gathered separately and aligned only after the loop, so "source"
    // may stand before or after "tokens".
    CorpusSentence read_sentence(std::size_t at, std::size_t& next) {
        const xml::Open& open = *tokens[at].as<xml::Open>();
        CorpusSentence sentence;
        if (std::optional<std::string_view> id = find_attribute(open.attrs, "id")) sentence.id = std::string(*id);
        std::string source;
        std::vector<AnnotatedToken> words;
        std::size_t i = at + 1;
        if (!open.self_closing) {
            while (i < tokens.size() && !tokens[i].is_close("sentence")) {
                if (const xml::Open* o = tokens[i].as<xml::Open>(); o && o->name == "source") {
                    // A self-closing source has no end tag to collect up to, so it is handled
                    // apart. In both branches a later source replaces an earlier one.
                    if (o->self_closing) {
                        source.clear();
                        ++i;
                    } else {
                        ElementText element = collect_element_text(tokens, i + 1, "source");
                        source = std::move(element.text);
                        i = element.next;
                    }
                } else if (tokens[i].is_open("token")) {
                    words.push_back(read_token(i, i));
                } else {
                    ++i;
                }
            }
            if (i < tokens.size()) ++i;
        }
        next = i;
        sentence.items = align_sentence_text(source, std::move(words));
        return sentence;
    }

    // Returns the index just past the paragraph, from which read() goes on.
    std::size_t read_paragraph(std::size_t at) {
        CorpusParagraph paragraph;
        std::size_t i = at + 1;
        if (!tokens[at].as<xml::Open>()->self_closing) {
            while (i < tokens.size() && !tokens[i].is_close("paragraph")) {
                if (!tokens[i].is_open("sentence")) {
                    ++i;
                    continue;
                }
                CorpusSentence sentence = read_sentence(i, i);
                // The space goes in only before a second or later sentence, so three sentences
                // give five elements and the paragraph neither starts nor ends with one.
                if (!paragraph.elements.empty()) paragraph.elements.push_back(CorpusText{" "});
                paragraph.elements.push_back(std::move(sentence));
            }
            if (i < tokens.size()) ++i;
        }
        if (!paragraph.elements.empty()) corpus.sections.push_back(std::move(paragraph));
        return i;
    }

    void read() {
        std::size_t i = 0;
        while (i < tokens.size()) {
            const xml::Open* open = tokens[i].as<xml::Open>();
            if (open && open->name == "paragraph") {
                i = read_paragraph(i);
                continue;
            }
            // The first text element with a non-empty name gives the title. The scan then steps
            // inside the element, so its paragraphs are still read.
            if (open && open->name == "text" && !corpus.title) {
                std::optional<std::string_view> name = find_attribute(open->attrs, "name");
                if (name && !name->empty()) corpus.title = std::string(*name);
            }
            ++i;
        }
    }
};

}  // namespace

Result<Document> import_opencorpora(std::string_view text) {
    text = strip_bom(text);
    OVREN_TRY(XmlTokens tokens, tokenize_xml(text));
    // The reader keeps a reference to the tokens, so they must outlive it; its corpus is moved out
    // at the end.
    Reader reader{tokens, {}};
    reader.read();
    return settle_import(build_annotated_document(std::move(reader.corpus)));
}

}  // namespace ovren
