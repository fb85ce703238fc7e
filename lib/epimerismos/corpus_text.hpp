// Text helpers shared by the corpus readers and writers.
#pragma once

#include <string>
#include <string_view>

#include "epimerismos.hpp"
#include "unicode/unicode.hpp"

namespace ovren::corpus {

// The words of the text (split at White_Space runs, none empty) joined by the separator.
inline std::string join_words(std::string_view text, char separator) {
    std::string out;
    std::size_t i = 0;
    bool pending = false;  // a separator is owed before the next word
    while (i < text.size()) {
        std::size_t start = i;
        char32_t c = decode_utf8(text, i);
        if (i > text.size()) i = text.size();
        if (is_white_space(c)) {
            pending = !out.empty();
            continue;
        }
        if (pending) out.push_back(separator);
        pending = false;
        out.append(text.substr(start, i - start));
    }
    return out;
}

// True for an ASCII digit string of at least one character.
inline bool is_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// A sentence as written: its text runs and token forms in order, a multiword token's
// printed reading in place of its words; milestones give nothing.
inline std::string sentence_surface(const CorpusSentence& sentence) {
    std::string out;
    std::size_t inside = 0;  // words of the current multiword token still to pass over
    for (const SentenceItem& item : sentence.items) {
        if (const auto* run = std::get_if<CorpusText>(&item)) {
            out += run->text;
        } else if (const auto* token = std::get_if<AnnotatedToken>(&item)) {
            if (inside > 0) {
                --inside;
            } else if (token->multiword && token->multiword_words > 0) {
                out += *token->multiword;
                inside = token->multiword_words - 1;
            } else {
                out += token->form;
            }
        }
    }
    return out;
}

}  // namespace ovren::corpus
