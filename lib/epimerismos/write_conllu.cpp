// CoNLL-U output: one block per sentence that holds tokens, the first parsing of each token,
// heads resolved within the sentence, a multiword token's row before its words, SpaceAfter=No
// where no white space follows a token.
#include <algorithm>
#include <string>
#include <unordered_map>

#include "corpus_text.hpp"
#include "epimerismos.hpp"
#include "unicode/unicode.hpp"

namespace ovren {
namespace {

// A value as one CoNLL-U field or comment value: a tab or line break inside it would split
// the row or the comment line, so each is written as a space.
void append_field(std::string& out, std::string_view value) {
    for (char c : value) out.push_back(c == '\t' || c == '\n' || c == '\r' ? ' ' : c);
}

void append_optional(std::string& out, const std::optional<std::string>& value) {
    if (value)
        append_field(out, *value);
    else
        out += '_';
}

bool starts_upper_or_digit(std::string_view piece) {
    return !piece.empty() && ((piece[0] >= 'A' && piece[0] <= 'Z') || (piece[0] >= '0' && piece[0] <= '9'));
}

// Features are kept with "," between them. Written back, "," becomes "|" again, except
// where a value itself holds commas: in "Name=Value" features (a name starts with a capital),
// a piece without "=" that starts like a value continues the value before it
// ("PronType=Int,Rel,Number=Sing").
std::string conllu_features(std::string_view features) {
    const bool pairs = starts_upper_or_digit(features) && features.substr(0, features.find(',')).find('=') !=
                                                            std::string_view::npos;
    std::string out;
    out.reserve(features.size());
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = features.find(',', start);
        std::string_view piece = features.substr(start, comma == std::string_view::npos ? comma : comma - start);
        if (start > 0)
            out += pairs && piece.find('=') == std::string_view::npos && starts_upper_or_digit(piece) ? ',' : '|';
        out += piece;
        if (comma == std::string_view::npos) return out;
        start = comma + 1;
    }
}

bool starts_with_white_space(std::string_view text) {
    if (text.empty()) return false;
    std::size_t i = 0;
    return is_white_space(decode_utf8(text, i));
}

// The MISC column of the row whose text ends at item `at`: "_" when white space or the
// sentence's end follows, else "SpaceAfter=No".
std::string_view space_after(const SentenceItems& items, std::size_t at) {
    bool spaced = at + 1 == items.size();
    if (!spaced)
        if (const auto* next = std::get_if<CorpusText>(&items[at + 1])) spaced = starts_with_white_space(next->text);
    return spaced ? "_" : "SpaceAfter=No";
}

void write_sentence(const CorpusSentence& sentence, std::uint64_t& counter, std::string& out) {
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < sentence.items.size(); ++i)
        if (std::holds_alternative<AnnotatedToken>(sentence.items[i])) positions.push_back(i);
    if (positions.empty()) return;
    ++counter;

    out += "# sent_id = ";
    append_field(out, sentence.id ? *sentence.id : std::to_string(counter));
    out += "\n# text = ";
    append_field(out, corpus::sentence_surface(sentence));
    out += '\n';

    std::unordered_map<std::string_view, std::size_t> numbers;
    for (std::size_t n = 0; n < positions.size(); ++n) {
        const AnnotatedToken& token = std::get<AnnotatedToken>(sentence.items[positions[n]]);
        if (token.id) numbers[*token.id] = n + 1;
    }

    std::size_t range_last = 0;  // the number of the last word of the open multiword token
    for (std::size_t n = 0; n < positions.size(); ++n) {
        std::size_t at = positions[n];
        const AnnotatedToken& token = std::get<AnnotatedToken>(sentence.items[at]);
        if (n + 1 > range_last && token.multiword && token.multiword_words > 0) {
            // The multiword token's row comes before its words and carries the spacing.
            range_last = std::min(n + token.multiword_words, positions.size());
            out += std::to_string(n + 1) + "-" + std::to_string(range_last) + "\t";
            append_field(out, *token.multiword);
            out += "\t_\t_\t_\t_\t_\t_\t_\t";
            out += space_after(sentence.items, positions[range_last - 1]);
            out += '\n';
        }
        const Parsing* p = token.parsings.empty() ? nullptr : &token.parsings.front();
        out += std::to_string(n + 1);
        out += '\t';
        append_field(out, token.form);
        out += '\t';
        append_optional(out, p ? p->lemma : std::nullopt);
        out += '\t';
        if (p && p->pos) {
            std::string_view pos = *p->pos;
            std::size_t slash = pos.find('/');
            std::string_view upos = pos.substr(0, slash);
            if (upos.empty())
                out += '_';
            else
                append_field(out, upos);
            out += '\t';
            if (slash == std::string_view::npos)
                out += '_';
            else
                append_field(out, pos.substr(slash + 1));
        } else {
            out += "_\t_";
        }
        out += '\t';
        if (p && p->features) {
            append_field(out, conllu_features(*p->features));
        } else {
            out += '_';
        }
        out += '\t';
        std::size_t head = 0;
        if (p && p->head)
            if (auto found = numbers.find(*p->head); found != numbers.end()) head = found->second;
        out += std::to_string(head);
        out += '\t';
        append_optional(out, p ? p->relation : std::nullopt);
        out += "\t_\t";
        out += n + 1 <= range_last ? "_" : space_after(sentence.items, at);
        out += '\n';
    }
    out += '\n';
}

}  // namespace

std::string write_conllu(const AnnotatedCorpus& corpus) {
    std::string out;
    std::uint64_t counter = 0;
    for (const CorpusSection& section : corpus.sections)
        if (const auto* paragraph = std::get_if<CorpusParagraph>(&section))
            for (const ParagraphElement& element : paragraph->elements)
                if (const auto* sentence = std::get_if<CorpusSentence>(&element))
                    write_sentence(*sentence, counter, out);
    return out;
}

}  // namespace ovren
