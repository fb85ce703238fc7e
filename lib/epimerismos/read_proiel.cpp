// PROIEL XML: a source of divisions (with optional titles), sentences and tokens whose
// attributes carry the form, citation, lemma, part of speech, morphology, head, relation
// and presentation text. Division titles become headings; each sentence a paragraph.
#include <string>
#include <unordered_set>

#include "corpus_text.hpp"
#include "endo/endo.hpp"
#include "endo/xml/xml.hpp"
#include "epimerismos.hpp"
#include "ident/ident.hpp"
#include "unicode/unicode.hpp"

namespace ovren {
namespace {

// Turns a PROIEL token stream into headings and one-sentence paragraphs in a single forward scan.
// The top loop follows open divisions with a depth counter, takes title and author outside them,
// and hands each sentence to a reader that fills one item list through the token reader. The last
// citation is kept for the whole document, so a milestone appears only where the citation changes,
// even across sentences. Heads can point forward, so they are checked once the whole sentence is
// read. Errors from skipping an element or from too deep nesting end the import.
std::optional<std::string> attribute(const xml::Open& open, std::string_view name) {
    std::optional<std::string_view> value = find_attribute(open.attrs, name);
    if (!value) return std::nullopt;
    return std::string(*value);
}

// The text of a title-like element whose start tag is at `at`, white space collapsed and
// trimmed; `next` is set just past the element.
std::string heading_text(const XmlTokens& tokens, std::size_t at, std::size_t& next) {
    const xml::Open& open = *tokens[at].as<xml::Open>();
    if (open.self_closing) {
        next = at + 1;
        return {};
    }
    ElementText element = collect_element_text(tokens, at + 1, open.name);
    next = element.next;
    return std::string(trim_white_space(collapse_whitespace(element.text)));
}

struct Reader {
    const XmlTokens& tokens;
    AnnotatedCorpus corpus;
    std::uint64_t depth = 0;
    std::optional<std::string> last_citation;

    // Past the element whose non-self-closing start tag is at `at`.
    Result<std::size_t> skip_element(std::size_t at, std::string_view name) {
        // A self-closing element has no end tag, and a search for one would run on into later
        // elements.
        if (tokens[at].as<xml::Open>()->self_closing) return at + 1;
        return find_end_tag(tokens, at + 1, name);
    }

    Result<std::size_t> read_token(std::size_t at, SentenceItems& items) {
        const xml::Open& open = *tokens[at].as<xml::Open>();
        std::optional<std::string> form = attribute(open, "form");
        // A token with no form adds nothing to the sentence. As this comes before the citation
        // check, a citation that starts on such a token still gives its milestone at the next
        // token that has a form.
        if (!form || form->empty()) return skip_element(at, "token");

        if (std::optional<std::string> citation = attribute(open, "citation-part")) {
            // The raw citation is compared, not the joined value. With citations A, A, B on three
            // tokens, milestones are tried before the first and the third.
            if (!last_citation || *last_citation != *citation) {
                std::string value = corpus::join_words(*citation, '_');
                // An unusable value gives no milestone, yet the citation is still remembered
                // below, so the following tokens with the same one do not try again.
                if (is_valid_milestone_value(value)) items.push_back(CorpusMilestone{"proiel", std::move(value)});
                last_citation = std::move(citation);
            }
        }
        // Items must follow reading order: milestone, text before, the token itself, text after.
        if (std::optional<std::string_view> before = find_attribute(open.attrs, "presentation-before"))
            push_sentence_text(items, *before);

        Parsing parsing;
        parsing.lemma = attribute(open, "lemma");
        parsing.pos = attribute(open, "part-of-speech");
        parsing.features = attribute(open, "morphology");
        // Ids get the same "t" prefix below, so head-id 12 becomes "t12" and matches the token
        // whose id is 12. The two prefixes must change together.
        if (std::optional<std::string_view> head = find_attribute(open.attrs, "head-id"))
            parsing.head = "t" + std::string(*head);
        parsing.relation = attribute(open, "relation");

        AnnotatedToken token;
        token.form = std::move(*form);
        token.parsings.push_back(std::move(parsing));
        if (std::optional<std::string_view> id = find_attribute(open.attrs, "id")) token.id = "t" + std::string(*id);
        items.push_back(std::move(token));

        if (std::optional<std::string_view> after = find_attribute(open.attrs, "presentation-after"))
            push_sentence_text(items, *after);
        // The form comes from the attributes alone, so the content of a token element is passed
        // over.
        return skip_element(at, "token");
    }

    Result<std::size_t> read_sentence(std::size_t at) {
        const xml::Open& open = *tokens[at].as<xml::Open>();
        CorpusSentence sentence;
        // A sentence without an id gets "0", so the id is set for every sentence read here.
        sentence.id = attribute(open, "id").value_or("0");
        if (std::optional<std::string_view> before = find_attribute(open.attrs, "presentation-before"))
            push_sentence_text(sentence.items, *before);
        std::optional<std::string> after = attribute(open, "presentation-after");

        std::size_t i = at + 1;
        if (!open.self_closing) {
            while (i < tokens.size() && !tokens[i].is_close("sentence")) {
                if (tokens[i].is_open("token")) {
                    OVREN_TRY(i, read_token(i, sentence.items));
                } else {
                    ++i;
                }
            }
            if (i < tokens.size()) ++i;
        }

        // Added only after the tokens, and before the trimming below, so that white space at the
        // end of this text is cut as well.
        if (after) push_sentence_text(sentence.items, *after);
        // Heads are kept only when they name a token of this sentence.
        std::unordered_set<std::string_view> ids;
        // The set holds views into the tokens' own id strings, so no item may be added, moved or
        // given a new id until the head check is done.
        for (const SentenceItem& item : sentence.items)
            if (const auto* token = std::get_if<AnnotatedToken>(&item))
                if (token->id) ids.insert(*token->id);
        // With ids t1 and t2 in the sentence, a head of "t2" stays and a head of "t9" is unset.
        for (SentenceItem& item : sentence.items)
            if (auto* token = std::get_if<AnnotatedToken>(&item))
                for (Parsing& p : token->parsings)
                    if (p.head && !ids.contains(*p.head)) p.head.reset();
        // White space at the sentence's end is cut, but only when the last item is text; a final
        // token or milestone is left alone.
        if (!sentence.items.empty())
            if (auto* run = std::get_if<CorpusText>(&sentence.items.back())) {
                std::string_view kept = run->text;
                std::size_t end = kept.size();
                while (end > 0) {
                    std::size_t start = end;
                    // Decoding backward moves `start` to the first byte of the last character, so
                    // white space of several bytes is cut whole. For "ab" and two spaces `end`
                    // goes 4, 3, 2 and stops at "b".
                    if (!is_white_space(decode_utf8_backward(kept, start))) break;
                    end = start;
                }
                run->text.resize(end);
                // A run that was all white space would remain as an empty item, so it is removed.
                if (run->text.empty()) sentence.items.pop_back();
            }

        CorpusParagraph paragraph;
        paragraph.elements.push_back(std::move(sentence));
        corpus.sections.push_back(std::move(paragraph));
        return i;
    }

    Status read() {
        std::size_t i = 0;
        while (i < tokens.size()) {
            const XmlToken& token = tokens[i];
            const xml::Open* open = token.as<xml::Open>();
            if (token.is_close("div")) {
                // The guard keeps an unmatched end tag from wrapping the unsigned depth round to a
                // huge value.
                if (depth > 0) --depth;
                ++i;
            } else if (!open) {
                ++i;
            } else if (open->name == "div") {
                ++i;
                // A self-closing division has no end tag to lower the depth again, so it must not
                // raise it.
                if (open->self_closing) continue;
                // Each level of divisions may nest the headings one level deeper.
                if (++depth > MAX_NESTING_DEPTH)
                    return import_error("proiel", "nesting deeper than " + std::to_string(MAX_NESTING_DEPTH) +
                                                      " levels");
                // The search for a title uses its own index, so that `i` stays at the division's
                // first inner token when no title follows. Only blank text may stand between the
                // division's start tag and its title.
                std::size_t j = i;
                while (j < tokens.size() && tokens[j].as<xml::Text>() &&
                       is_blank(tokens[j].as<xml::Text>()->text))
                    ++j;
                if (j < tokens.size() && tokens[j].is_open("title")) {
                    std::string text = heading_text(tokens, j, i);
                    // The depth is already raised here, so the title of an outermost division is a
                    // heading of level 1 and that of a division inside it level 2. An empty title
                    // gives no heading, though its element is consumed.
                    if (!text.empty()) corpus.sections.push_back(CorpusHeading{std::move(text), depth});
                }
            } else if (depth == 0 && (open->name == "title" || open->name == "author")) {
                // The first non-empty title or author wins, and later ones are read past. Inside a
                // division the depth is above 0, so a title there does not reach this branch.
                std::optional<std::string>& slot = open->name == "title" ? corpus.title : corpus.author;
                std::string text = heading_text(tokens, i, i);
                if (!slot && !text.empty()) slot = std::move(text);
            } else if (open->name == "annotation") {
                OVREN_TRY(i, skip_element(i, "annotation"));
            } else if (open->name == "sentence") {
                OVREN_TRY(i, read_sentence(i));
            } else {
                ++i;
            }
        }
        return {};
    }
};

}  // namespace

Result<Document> import_proiel(std::string_view text) {
    text = strip_bom(text);
    OVREN_TRY(XmlTokens tokens, tokenize_xml(text));
    Reader reader{tokens, {}, 0, std::nullopt};
    // An error status ends the import here, before the partly filled corpus is used.
    OVREN_TRY_STATUS(reader.read());
    return settle_import(build_annotated_document(std::move(reader.corpus)));
}

}  // namespace ovren
