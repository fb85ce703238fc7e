// The RNC XML form: HTML markup whose "p" paragraphs hold "se" sentences of "w" words, each
// word with one "ana" per analysis (lemma "lex", grammar "gr", semantics "sem"). The title
// and author stand in the head. Text between words keeps its white space collapsed.
#include <string>

#include "corpus_text.hpp"
#include "endo/endo.hpp"
#include "endo/xml/xml.hpp"
#include "epimerismos.hpp"
#include "unicode/unicode.hpp"

namespace ovren {
namespace {

// Reads RNC markup in one forward scan, taking title and author from whichever fitting elements
// come first and turning each non-empty "p" into a paragraph section. Paragraph, sentence and word
// readers nest, each handing back the index just past its element, while an analysis is read from
// the attributes of its start tag alone. Text is decoded from entities and its white space
// collapsed before it is stored. Text outside sentences but inside a paragraph is kept as runs
// between them, and text outside paragraphs is dropped unless it is the title.
std::string decoded_collapsed(const xml::Text& text) { return collapse_whitespace(decode_entities(text.text)); }

Parsing read_analysis(const xml::Open& open) {
    Parsing parsing;
    if (std::optional<std::string_view> lex = find_attribute(open.attrs, "lex")) parsing.lemma = std::string(*lex);
    if (std::optional<std::string_view> gr = find_attribute(open.attrs, "gr")) {
        // The part of speech ends at the first "," or "=", whichever comes sooner.
        std::size_t k = gr->find_first_of(",=");
        if (k == std::string_view::npos) {
            if (!gr->empty()) parsing.pos = std::string(*gr);
        } else {
            if (k > 0) parsing.pos = std::string(gr->substr(0, k));
            // A comma is dropped as a mere separator, but "=" is kept as the start of the
            // features. So "S,m=sg" gives pos "S" and features "m=sg", "V=sg" gives "V" and "=sg",
            // and "S," gives "S" with no features.
            std::string_view features = (*gr)[k] == ',' ? gr->substr(k + 1) : gr->substr(k);
            if (!features.empty()) parsing.features = std::string(features);
        }
    }
    // The words of the semantics are joined with "_" into one value.
    if (std::optional<std::string_view> sem = find_attribute(open.attrs, "sem"))
        parsing.semantics = corpus::join_words(*sem, '_');
    return parsing;
}

struct Reader {
    const XmlTokens& tokens;
    AnnotatedCorpus corpus;

    // The form is gathered from all text inside the word, whether it stands beside the analyses or
    // within them.
    AnnotatedToken read_word(std::size_t at, std::size_t& next) {
        AnnotatedToken token;
        std::string form;
        std::size_t i = at + 1;
        if (!tokens[at].as<xml::Open>()->self_closing) {
            while (i < tokens.size() && !tokens[i].is_close("w")) {
                if (const xml::Text* text = tokens[i].as<xml::Text>()) {
                    form += decode_entities(text->text);
                    ++i;
                } else if (const xml::Open* open = tokens[i].as<xml::Open>(); open && open->name == "ana") {
                    // The analysis is taken from the start tag, so it is stored before it matters
                    // whether the element is self-closing.
                    token.parsings.push_back(read_analysis(*open));
                    if (open->self_closing) {
                        ++i;
                    } else {
                        ElementText element = collect_element_text(tokens, i + 1, "ana");
                        // An "ana" with content may wrap the printed word, so its text belongs to
                        // the form.
                        form += element.text;
                        i = element.next;
                    }
                } else {
                    ++i;
                }
            }
            if (i < tokens.size()) ++i;
        }
        next = i;
        // Collapsing waits until all pieces are joined, so that white space split between two of
        // them is collapsed together.
        token.form = collapse_whitespace(form);
        return token;
    }

    CorpusSentence read_sentence(std::size_t at, std::size_t& next) {
        CorpusSentence sentence;
        std::size_t i = at + 1;
        if (!tokens[at].as<xml::Open>()->self_closing) {
            while (i < tokens.size() && !tokens[i].is_close("se")) {
                if (tokens[i].is_open("w")) {
                    sentence.items.push_back(read_word(i, i));
                } else {
                    // Tags other than "w" are stepped over but not their content, so words and
                    // text inside such an element still join the sentence.
                    if (const xml::Text* text = tokens[i].as<xml::Text>())
                        push_sentence_text(sentence.items, decoded_collapsed(*text));
                    ++i;
                }
            }
            if (i < tokens.size()) ++i;
        }
        next = i;
        return sentence;
    }

    static bool is_blank_run(const ParagraphElement& element) {
        const auto* run = std::get_if<CorpusText>(&element);
        return run && is_blank(run->text);
    }

    std::size_t read_paragraph(std::size_t at) {
        CorpusParagraph paragraph;
        ParagraphElements& elements = paragraph.elements;
        std::size_t i = at + 1;
        if (!tokens[at].as<xml::Open>()->self_closing) {
            while (i < tokens.size() && !tokens[i].is_close("p")) {
                if (tokens[i].is_open("se")) {
                    // The sentence reader has already moved `i` past the sentence, hence the
                    // `continue` round the increment below.
                    elements.push_back(read_sentence(i, i));
                    continue;
                }
                if (const xml::Text* raw = tokens[i].as<xml::Text>()) {
                    std::string text = decoded_collapsed(*raw);
                    // The pointer is null when the last element is a sentence or there is none. It
                    // is used before the next push_back, which could move the elements.
                    CorpusText* last = elements.empty() ? nullptr : std::get_if<CorpusText>(&elements.back());
                    // Text is added to an open run; otherwise blank text at the paragraph's start
                    // is dropped, and blank text after a sentence becomes one space. A line break
                    // between two sentences thus gives a run of " ".
                    if (last)
                        last->text += text;
                    else if (!is_blank(text))
                        elements.push_back(CorpusText{std::move(text)});
                    else if (!elements.empty())
                        elements.push_back(CorpusText{" "});
                }
                ++i;
            }
            if (i < tokens.size()) ++i;
        }
        while (!elements.empty() && is_blank_run(elements.back())) elements.pop_back();
        // A paragraph with only blank text has no elements left by now and adds no section.
        if (!elements.empty()) corpus.sections.push_back(std::move(paragraph));
        return i;
    }

    void read() {
        std::size_t i = 0;
        while (i < tokens.size()) {
            const xml::Open* open = tokens[i].as<xml::Open>();
            if (!open) {
                ++i;
            } else if (open->name == "title") {
                std::string text;
                if (open->self_closing) {
                    ++i;
                } else {
                    ElementText element = collect_element_text(tokens, i + 1, "title");
                    text = std::string(trim_white_space(collapse_whitespace(element.text)));
                    i = element.next;
                }
                // The title element and the "header" meta share one slot, so the first to fill it
                // in document order wins. The element is consumed in either case.
                if (!corpus.title && !text.empty()) corpus.title = std::move(text);
            } else if (open->name == "meta") {
                std::optional<std::string_view> name = find_attribute(open->attrs, "name");
                std::optional<std::string_view> content = find_attribute(open->attrs, "content");
                // A meta element counts only when it has both attributes.
                if (name && content) {
                    if (*name == "author" && !corpus.author) corpus.author = std::string(*content);
                    if (*name == "header" && !corpus.title) corpus.title = std::string(*content);
                }
                ++i;
            } else if (open->name == "p") {
                // Paragraphs are consumed whole, so titles and metas inside one are not seen by
                // this loop.
                i = read_paragraph(i);
            } else {
                ++i;
            }
        }
    }
};

}  // namespace

Result<Document> import_rnc(std::string_view text) {
    text = strip_bom(text);
    OVREN_TRY(XmlTokens tokens, tokenize_xml(text));
    // The reader refers to the local tokens, so only its corpus may leave this function.
    Reader reader{tokens, {}};
    reader.read();
    return settle_import(build_annotated_document(std::move(reader.corpus)));
}

}  // namespace ovren
