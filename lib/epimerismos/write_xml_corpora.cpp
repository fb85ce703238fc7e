// OpenCorpora and RNC output. Both keep every section in order (headings as paragraphs of
// their own) and write every parsing of an ambiguous token.
#include <string>

#include "corpus_text.hpp"
#include "epimerismos.hpp"
#include "unicode/unicode.hpp"

namespace ovren {
namespace {

// Builds both formats by appending to one string in a single walk over the sections. The
// OpenCorpora side passes one set of counters by reference through every sentence it writes, so
// sentence, token and lemma numbers run on across paragraphs; headings and loose text are wrapped
// as sentences so that they take the same path. The RNC side needs no numbers and writes text
// runs, tokens and loose text in place, with the analyses of a token ahead of its form.
struct OpenCorporaCounters {
    std::uint64_t sentence = 0;
    std::uint64_t token = 0;
    std::uint64_t lemma = 0;
};

void write_opencorpora_sentence(OpenCorporaCounters& counters, const CorpusSentence& sentence,
                                std::string& out) {
    // Advances even when the sentence brings its own number, so the fallback is the sentence's
    // place in the document: a third sentence without a numeric id gets 3.
    ++counters.sentence;
    // OpenCorpora sentence ids are numbers; any other id gives way to the running count.
    bool numeric = sentence.id && corpus::is_digits(*sentence.id);
    out += "<sentence id=\"" + (numeric ? *sentence.id : std::to_string(counters.sentence)) + "\">\n<source>";
    out += escape_corpus_xml(corpus::sentence_surface(sentence));
    out += "</source>\n<tokens>\n";
    for (const SentenceItem& item : sentence.items) {
        const auto* token = std::get_if<AnnotatedToken>(&item);
        // Text runs and milestones get no token element and use up no token number.
        if (!token) continue;
        std::string n = std::to_string(++counters.token);
        std::string form = escape_corpus_xml(token->form);
        out += "<token id=\"" + n + "\" text=\"" + form + "\">\n<tfr rev_id=\"" + n + "\" t=\"" + form + "\">\n";
        for (const Parsing& p : token->parsings) {
            // Numbers parsings, not distinct lemmas: two parsings with the same lemma get two ids.
            out += "<v><l id=\"" + std::to_string(++counters.lemma) + "\" t=\"";
            out += p.lemma ? escape_corpus_xml(*p.lemma) : form;
            out += "\">";
            if (p.pos) out += "<g v=\"" + escape_corpus_xml(*p.pos) + "\"/>";
            if (p.features) {
                std::string_view rest = *p.features;
                // Writes one element per comma-separated part, the last one having no comma after
                // it: "sg,nom" gives "sg", then "nom". Testing for the comma after writing keeps
                // that last part, and an empty string still gives one empty element.
                for (;;) {
                    std::size_t comma = rest.find(',');
                    out += "<g v=\"" + escape_corpus_xml(rest.substr(0, comma)) + "\"/>";
                    if (comma == std::string_view::npos) break;
                    rest.remove_prefix(comma + 1);
                }
            }
            out += "</l></v>\n";
        }
        out += "</tfr>\n</token>\n";
    }
    out += "</tokens>\n</sentence>\n";
}

// A sentence without id holding one text run.
CorpusSentence text_sentence(std::string text) {
    CorpusSentence sentence;
    sentence.items.push_back(CorpusText{std::move(text)});
    return sentence;
}

// Needs a part of speech or features, since the last branch reads the features unchecked;
// write_rnc_item tests for this before calling.
std::string rnc_grammar(const Parsing& p) {
    if (p.pos && p.features) {
        // Features that start with "=" bring their own separator: "S" and "=sg" give "S=sg", while
        // "S" and "m,sg" give "S,m,sg".
        if (p.features->starts_with('=')) return *p.pos + *p.features;
        return *p.pos + "," + *p.features;
    }
    if (p.pos) return *p.pos;
    std::string_view features = *p.features;
    // With no part of speech in front, leading separators would have nothing to separate: "=sg"
    // becomes "sg". Features made only of separators give an empty string, as substr would throw
    // on npos.
    std::size_t skip = features.find_first_not_of("=,");
    return std::string(skip == std::string_view::npos ? std::string_view() : features.substr(skip));
}

void write_rnc_item(const SentenceItem& item, std::string& out) {
    if (const auto* run = std::get_if<CorpusText>(&item)) {
        out += escape_corpus_xml(run->text);
        return;
    }
    const auto* token = std::get_if<AnnotatedToken>(&item);
    // Milestones write nothing.
    if (!token) return;
    out += "<w>";
    for (const Parsing& p : token->parsings) {
        out += "<ana";
        if (p.lemma) out += " lex=\"" + escape_corpus_xml(*p.lemma) + "\"";
        if (p.pos || p.features) out += " gr=\"" + escape_corpus_xml(rnc_grammar(p)) + "\"";
        if (p.semantics) {
            // Works on a copy, as the corpus is read only; underscores become spaces.
            std::string sem = *p.semantics;
            for (char& c : sem)
                if (c == '_') c = ' ';
            out += " sem=\"" + escape_corpus_xml(sem) + "\"";
        }
        out += "/>";
    }
    out += escape_corpus_xml(token->form);
    out += "</w>";
}

}  // namespace

std::string write_opencorpora(const AnnotatedCorpus& corpus) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<annotation version=\"2.0\" revision=\"0\">\n";
    out += "<text id=\"1\" parent=\"0\" name=\"" + (corpus.title ? escape_corpus_xml(*corpus.title) : std::string()) +
           "\">\n<paragraphs>\n";
    OpenCorporaCounters counters;
    std::uint64_t paragraphs = 0;
    for (const CorpusSection& section : corpus.sections) {
        // Headings and paragraphs share this count, so the id is the section's place in the
        // corpus.
        out += "<paragraph id=\"" + std::to_string(++paragraphs) + "\">\n";
        if (const auto* heading = std::get_if<CorpusHeading>(&section)) {
            write_opencorpora_sentence(counters, text_sentence(heading->text), out);
        } else {
            for (const ParagraphElement& element : std::get<CorpusParagraph>(section).elements) {
                if (const auto* sentence = std::get_if<CorpusSentence>(&element)) {
                    write_opencorpora_sentence(counters, *sentence, out);
                    continue;
                }
                // Text between sentences becomes a sentence of its own and takes a sentence
                // number; runs of white space alone are dropped so that they don't produce empty
                // sentences.
                std::string_view text = trim_white_space(std::get<CorpusText>(element).text);
                if (!text.empty()) write_opencorpora_sentence(counters, text_sentence(std::string(text)), out);
            }
        }
        out += "</paragraph>\n";
    }
    out += "</paragraphs>\n</text>\n</annotation>\n";
    return out;
}

std::string write_rnc(const AnnotatedCorpus& corpus) {
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<html>\n<head>\n";
    if (corpus.author) out += "<meta content=\"" + escape_corpus_xml(*corpus.author) + "\" name=\"author\"/>\n";
    if (corpus.title) out += "<title>" + escape_corpus_xml(*corpus.title) + "</title>\n";
    out += "</head>\n<body>\n";
    for (const CorpusSection& section : corpus.sections) {
        if (const auto* heading = std::get_if<CorpusHeading>(&section)) {
            out += "<p>" + escape_corpus_xml(heading->text) + "</p>\n";
            continue;
        }
        out += "<p>";
        for (const ParagraphElement& element : std::get<CorpusParagraph>(section).elements) {
            // Unlike in write_opencorpora, text between sentences is kept untrimmed and outside
            // the sentence element, so the spacing between sentences survives.
            if (const auto* run = std::get_if<CorpusText>(&element)) {
                out += escape_corpus_xml(run->text);
                continue;
            }
            out += "<se>";
            for (const SentenceItem& item : std::get<CorpusSentence>(element).items) write_rnc_item(item, out);
            out += "</se>";
        }
        out += "</p>\n";
    }
    out += "</body>\n</html>\n";
    return out;
}

}  // namespace ovren
