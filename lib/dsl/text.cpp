// Small text operations of the dictionary importer.
#include <algorithm>
#include <array>
#include <cstdint>

#include "dsl_internal.hpp"
#include "kanonizo/kanonizo.hpp"
#include "unicode/unicode.hpp"

namespace ovren {

// Every error made here has the same kind, so only the sentence after the prefix tells the causes
// apart.
Error dsl_import_error(std::string sentence) {
    return Error(ErrorKind::MissingResource, "dsl import: " + std::move(sentence));
}

// Maps a language name to a code, ignoring quotes, outer white space and ASCII case. An empty name
// gives an empty code, which convert_dsl_tag takes as no language.
std::string dsl_language_code(std::string_view name) {
    std::string lower(strip_quotes(trim_white_space(name)));
    for (char& ch : lower)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (lower.empty()) return lower;
    // Names must be in lower case, as they are compared with the lowered input. The array size is
    // written out, so it has to change with the list.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 35> kCodes = {{
        {"english", "en"},       {"russian", "ru"},      {"german", "de"},
        {"french", "fr"},        {"spanish", "es"},      {"italian", "it"},
        {"portuguese", "pt"},    {"latin", "la"},        {"greek", "el"},
        {"ancient greek", "grc"}, {"ancientgreek", "grc"}, {"greekancient", "grc"},
        {"ukrainian", "uk"},     {"belarusian", "be"},   {"polish", "pl"},
        {"czech", "cs"},         {"bulgarian", "bg"},    {"serbian", "sr"},
        {"croatian", "hr"},      {"dutch", "nl"},        {"swedish", "sv"},
        {"danish", "da"},        {"norwegian", "no"},    {"finnish", "fi"},
        {"hungarian", "hu"},     {"turkish", "tr"},      {"arabic", "ar"},
        {"hebrew", "he"},        {"chinese", "zh"},      {"japanese", "ja"},
        {"korean", "ko"},        {"kazakh", "kk"},       {"tatar", "tt"},
        {"armenian", "hy"},      {"georgian", "ka"},
    }};
    for (const auto& [known, code] : kCodes)
        if (lower == known) return std::string(code);
    // An unknown name becomes its own code with hyphens for spaces: "Old English" gives
    // "old-english", while "en" stays "en".
    for (char& ch : lower)
        if (ch == ' ') ch = '-';
    return lower;
}

namespace {
// Collects text depth first through simmere and diaphane wrappers. Other inlines add nothing, so a
// resolved reference inside a tag leaves no text here.
void append_plain_text(const Inlines& inlines, std::string& out) {
    for (const Inline& inl : inlines) {
        if (const auto* t = inl.as<inlines::Text>())
            out += t->text;
        else if (const auto* e = inl.as<inlines::EndoSimmere>())
            append_plain_text(e->content, out);
        else if (const auto* d = inl.as<inlines::Diaphane>())
            append_plain_text(d->content, out);
    }
}
}  // namespace

std::string dsl_plain_text(const Inlines& inlines) {
    std::string out;
    append_plain_text(inlines, out);
    return out;
}

std::string collapse_dsl_whitespace(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool pending_space = false;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t start = i;
        char32_t c = decode_utf8(text, i);
        if (is_white_space(c)) {
            // The space is only noted here and written before the next visible character, so runs
            // become one space and both ends are trimmed: "  a \t b " gives "a b".
            pending_space = !out.empty();
            continue;
        }
        if (pending_space) out += ' ';
        pending_space = false;
        out.append(text.substr(start, i - start));
    }
    return out;
}

// The exact text comes first, so that it wins over the form without marks when a reference is
// looked up. The importer registers headwords under these same keys, so the two sides can also
// meet on the form without marks.
std::vector<std::string> dsl_lookup_keys(std::string_view text) {
    std::vector<std::string> keys{std::string(text)};
    std::string bare = strip_marks(text);
    if (bare != text) keys.push_back(std::move(bare));
    return keys;
}

// Returns an empty string when the text makes no onym; the importer then groups such headwords by
// their text.
std::string dsl_onym(std::string_view text, std::optional<std::uint64_t> homograph) {
    Inlines lemma{inlines::Text{std::string(text)}};
    auto onym = onym_from_lemma(lemma, homograph ? Taxis::of(*homograph) : Taxis::absent());
    return onym.value_or(std::string());
}

// Trims only plain text at the two ends; a styled inline there keeps its own spaces. Text left
// empty is removed, and the list is checked again before its last item is read. A single text item
// is trimmed on both sides.
void trim_dsl_inlines(Inlines& list) {
    if (list.empty()) return;
    if (auto* first = list.front().as<inlines::Text>()) {
        first->text = std::string(trim_white_space_start(first->text));
        if (first->text.empty()) {
            list.erase(list.begin());
            if (list.empty()) return;
        }
    }
    if (auto* last = list.back().as<inlines::Text>()) {
        last->text = std::string(trim_white_space_end(last->text));
        if (last->text.empty()) list.pop_back();
    }
}

Inline dsl_inline_sim(std::string symbol, Inlines content, std::vector<std::string> genoses) {
    inlines::EndoSimmere sim;
    sim.symbol = std::move(symbol);
    sim.content = std::move(content);
    sim.episim.genoses = std::move(genoses);
    sim.mirrored = true;
    return sim;
}

Block dsl_sim_paragraph(std::string symbol, Inlines content, std::vector<std::string> genoses) {
    blocks::Paragraph paragraph;
    paragraph.inlines.push_back(dsl_inline_sim(std::move(symbol), std::move(content), std::move(genoses)));
    return paragraph;
}

DslLinkMap::DslLinkMap(std::initializer_list<std::pair<std::string_view, std::string_view>> links) {
    for (const auto& [key, onym] : links) add_key(key, add_onym(onym));
    seal();
}

// Onyms lie end to end in one string, with only their ends stored: "ab" and "c" give "abc" with
// ends 2 and 3, numbered 0 and 1. Empty or repeated onyms still take a number, which keeps the
// numbers in step with the cards.
std::size_t DslLinkMap::add_onym(std::string_view onym) {
    onym_bytes_ += onym;
    onym_ends_.push_back(onym_bytes_.size());
    return onym_ends_.size() - 1;
}

void DslLinkMap::add_key(std::string_view key, std::size_t onym) {
    // A key longer than 4 GiB is no headword a reference could name.
    if (key.size() > UINT32_MAX) return;
    // Only the first empty key counts; every other key starts at its own offset, so that
    // the offsets give the order the keys came in.
    if (key.empty()) {
        if (empty_key_) return;
        empty_key_ = true;
    }
    // The offset is the size before the key is appended, so this line must come before the next.
    keys_.push_back({key_bytes_.size(), static_cast<std::uint32_t>(key.size()), static_cast<std::uint32_t>(onym)});
    key_bytes_ += key;
}

// Must run after the last add_key() and before find(), which searches by halves. Keys "a", "b",
// "a" for onyms 0, 1, 2 end as "a" for 0 and "b" for 1. The dropped key's bytes stay in
// `key_bytes_`, so the other offsets hold.
void DslLinkMap::seal() {
    // Sorted in place, equal keys in the order they came in, so that the first is kept.
    std::sort(keys_.begin(), keys_.end(), [this](const Key& a, const Key& b) {
        int order = key_text(a).compare(key_text(b));
        return order != 0 ? order < 0 : a.offset < b.offset;
    });
    keys_.erase(std::unique(keys_.begin(), keys_.end(),
                            [this](const Key& a, const Key& b) { return key_text(a) == key_text(b); }),
                keys_.end());
}

// The returned view looks into `onym_bytes_`, so adding another onym may invalidate it.
std::optional<std::string_view> DslLinkMap::find(std::string_view key) const {
    auto it = std::lower_bound(keys_.begin(), keys_.end(), key,
                               [this](const Key& k, std::string_view x) { return key_text(k) < x; });
    if (it == keys_.end() || key_text(*it) != key) return std::nullopt;
    // An onym begins where the one before it ends; number 0 has none before it and begins at 0.
    std::size_t begin = it->onym == 0 ? 0 : onym_ends_[it->onym - 1];
    return std::string_view(onym_bytes_).substr(begin, onym_ends_[it->onym] - begin);
}

// Makes a reference even when nothing is found. A hit carries the entry's onym with any homograph
// number; otherwise, or when `links` is null or empty, the onym is made from the text itself
// without a number. White space is collapsed first, so "foo   bar" looks up "foo bar".
Inline resolve_dsl_reference(const DslLinkMap* links, std::string_view text) {
    std::string collapsed = collapse_dsl_whitespace(text);
    std::optional<std::string> onym;
    if (links && !links->empty()) {
        for (const std::string& key : dsl_lookup_keys(collapsed)) {
            if (std::optional<std::string_view> found = links->find(key)) {
                onym = std::string(*found);
                break;
            }
        }
    }
    inlines::Monosim ref;
    ref.symbol = ">";
    ref.param = onym ? std::move(*onym) : dsl_onym(collapsed, std::nullopt);
    return ref;
}

}  // namespace ovren
