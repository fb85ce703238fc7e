// PROIEL XML output: titled divisions (one per heading that has sentences under it, the
// heading's text as title; the format's divisions do not nest), each sentence with its tokens
// numbered across the document, the first parsing of each token, heads resolved across the
// document, citations from "proiel" milestones, and the text around tokens as presentation.
#include <algorithm>
#include <string>
#include <unordered_map>

#include "corpus_text.hpp"
#include "epimerismos.hpp"

namespace ovren {
namespace {

// Numbers the tokens in a first pass and writes the document in a second, because a token's head
// may stand later in the text. Writer holds the state the passes share: the numbers by token id,
// the running counts, the open division and the citation in force. For a sentence with tokens it
// gathers one Entry per token, with the text and citation that belong to it, and writes them once
// the sentence is read. Both passes must meet the same tokens in the same order, or head ids would
// point at the wrong tokens.
struct Entry {
    const AnnotatedToken* token;
    std::string before;
    std::string after;
    std::optional<std::string> citation;
};

// Escapes the value itself, so callers pass raw text; text escaped beforehand would be escaped
// twice.
void attribute(std::string& out, std::string_view name, std::string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    out += escape_corpus_xml(value);
    out += '"';
}

struct Writer {
    std::string out;
    // The keys are views into the token ids of the corpus, which must therefore outlive the
    // writer.
    std::unordered_map<std::string_view, std::uint64_t> numbers;
    bool division_open = false;
    std::string division_title;  // the latest heading's text
    std::uint64_t sentence_counter = 0;
    std::uint64_t token_counter = 0;
    // Kept across sentences and divisions: it applies to the tokens that follow until another
    // "proiel" milestone replaces it.
    std::optional<std::string> citation;

    void number_tokens(const AnnotatedCorpus& corpus) {
        std::uint64_t n = 0;
        for (const CorpusSection& section : corpus.sections)
            if (const auto* paragraph = std::get_if<CorpusParagraph>(&section))
                for (const ParagraphElement& element : paragraph->elements)
                    if (const auto* sentence = std::get_if<CorpusSentence>(&element))
                        for (const SentenceItem& item : sentence->items)
                            if (const auto* token = std::get_if<AnnotatedToken>(&item)) {
                                // Tokens without an id are counted too, as write_entry counts
                                // them: for the ids "a", none, "b" the map holds a=1 and b=3.
                                ++n;
                                // When an id occurs twice, the later token takes it.
                                if (token->id) numbers[*token->id] = n;
                            }
    }

    void write_entry(const Entry& entry) {
        const AnnotatedToken& token = *entry.token;
        // Repeats the count of number_tokens, so entries have to be written in document order.
        out += "<token id=\"" + std::to_string(++token_counter) + "\" form=\"";
        out += escape_corpus_xml(token.form);
        out += '"';
        if (entry.citation) attribute(out, "citation-part", *entry.citation);
        if (!token.parsings.empty()) {
            const Parsing& p = token.parsings.front();
            if (p.lemma) attribute(out, "lemma", *p.lemma);
            if (p.pos) attribute(out, "part-of-speech", *p.pos);
            if (p.features) attribute(out, "morphology", *p.features);
            // A head that names no token id in the corpus is left out, since there is no number to
            // write for it.
            if (p.head)
                if (auto found = numbers.find(*p.head); found != numbers.end())
                    out += " head-id=\"" + std::to_string(found->second) + "\"";
            if (p.relation) attribute(out, "relation", *p.relation);
        }
        if (!entry.before.empty()) attribute(out, "presentation-before", entry.before);
        if (!entry.after.empty()) attribute(out, "presentation-after", entry.after);
        out += "/>\n";
    }

    void write_sentence(const CorpusSentence& sentence) {
        // Counted before the token test, so a sentence that writes nothing still uses up a number.
        ++sentence_counter;
        // The format requires a token in every sentence and a sentence in every division.
        if (std::none_of(sentence.items.begin(), sentence.items.end(), [](const SentenceItem& item) {
                return std::holds_alternative<AnnotatedToken>(item);
            }))
            return;
        // Opened only when a sentence is about to be written, so a heading with nothing under it
        // leaves no empty division. Sentences before the first heading get a division with an
        // empty title.
        if (!division_open) {
            out += "<div>\n<title>" + escape_corpus_xml(division_title) + "</title>\n";
            division_open = true;
        }
        // PROIEL sentence ids are numbers; any other id gives way to the running count.
        std::string id = sentence.id && corpus::is_digits(*sentence.id) ? *sentence.id
                                                                         : std::to_string(sentence_counter);
        out += "<sentence id=\"" + id + "\">\n";
        std::vector<Entry> entries;
        std::string pending;
        for (const SentenceItem& item : sentence.items) {
            // Text before the first token waits in pending; later text joins the token before it.
            // For "(", A, ", ", B, ")" token A gets "(" before and ", " after, and B gets only ")"
            // after.
            if (const auto* run = std::get_if<CorpusText>(&item)) {
                (entries.empty() ? pending : entries.back().after) += run->text;
            } else if (const auto* token = std::get_if<AnnotatedToken>(&item)) {
                entries.push_back(Entry{token, std::move(pending), {}, citation});
                // A moved-from string has no specified content; clearing it makes sure later
                // tokens start with no text before them.
                pending.clear();
            } else {
                const auto& mark = std::get<CorpusMilestone>(item);
                if (mark.scheme != "proiel") continue;
                std::string value = mark.value;
                // Underscores stand for spaces in the value: "X_1.2" is cited as "X 1.2".
                for (char& c : value)
                    if (c == '_') c = ' ';
                citation = std::move(value);
            }
        }
        for (const Entry& entry : entries) write_entry(entry);
        out += "</sentence>\n";
    }

    void write(const AnnotatedCorpus& corpus) {
        out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<proiel schema-version=\"2.0\">\n"
               "<source id=\"ovren\" language=\"und\">\n";
        // A title and a citation part are required; an untitled source gets empty ones.
        out += "<title>" + escape_corpus_xml(corpus.title.value_or("")) + "</title>\n";
        if (corpus.author) out += "<author>" + escape_corpus_xml(*corpus.author) + "</author>\n";
        out += "<citation-part></citation-part>\n";
        // Has to run before any sentence is written, as write_entry looks heads up in the finished
        // map.
        number_tokens(corpus);
        for (const CorpusSection& section : corpus.sections) {
            if (const auto* heading = std::get_if<CorpusHeading>(&section)) {
                // The title is only remembered here; of two headings in a row, the second replaces
                // the first.
                if (division_open) out += "</div>\n";
                division_open = false;
                division_title = heading->text;
                continue;
            }
            for (const ParagraphElement& element : std::get<CorpusParagraph>(section).elements)
                if (const auto* sentence = std::get_if<CorpusSentence>(&element)) write_sentence(*sentence);
        }
        if (division_open) out += "</div>\n";
        out += "</source>\n</proiel>\n";
    }
};

}  // namespace

std::string write_proiel(const AnnotatedCorpus& corpus) {
    Writer writer;
    writer.write(corpus);
    // A member of a local is not moved implicitly on return; without std::move the whole output
    // would be copied.
    return std::move(writer.out);
}

}  // namespace ovren
