// CoNLL-U: blank-line separated sentence blocks of tab-separated word rows and "#" comments.
// Every word becomes a token with one parsing and the onym "t<sentence>-<ID>"; the words of a
// multiword token keep its printed form; the spacing comes from the "# text" comment, or else
// from the SpaceAfter=No mark. What has no place in the document is counted for the caller.
#include <array>
#include <string>
#include <vector>

#include "endo/endo.hpp"
#include "epimerismos.hpp"
#include "unicode/unicode.hpp"

namespace ovren {
namespace {

// The comment value after a key: white space, one "=" and white space removed, then
// trimmed ("# text = =)" has the value "=)").
std::string_view comment_value(std::string_view rest) {
    rest = trim_white_space(rest);
    if (rest.starts_with('=')) rest.remove_prefix(1);
    return trim_white_space(rest);
}

std::vector<std::string_view> split_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) return fields;
        start = tab + 1;
    }
}

// Field `n` (1-based) when present: within the row, neither empty nor "_".
std::optional<std::string_view> field(const std::vector<std::string_view>& fields, std::size_t n) {
    if (n > fields.size()) return std::nullopt;
    std::string_view value = fields[n - 1];
    if (value.empty() || value == "_") return std::nullopt;
    return value;
}

std::optional<std::string> owned(std::optional<std::string_view> value) {
    if (!value) return std::nullopt;
    return std::string(*value);
}

bool has_no_space_after(std::optional<std::string_view> misc) {
    if (!misc) return false;
    std::string_view rest = *misc;
    for (;;) {
        std::size_t bar = rest.find('|');
        if (rest.substr(0, bar) == "SpaceAfter=No") return true;
        if (bar == std::string_view::npos) return false;
        rest.remove_prefix(bar + 1);
    }
}

// What the input holds that the document cannot keep, by kind.
struct Unkept {
    enum Kind { Deps, Misc, EmptyNode, Comment, Value, RangeValue, Range, BareWord, SentenceId, kKinds };
    std::array<std::uint64_t, kKinds> counts{};

    void count(Kind kind) { ++counts[kind]; }

    // MISC pieces other than the SpaceAfter=No mark; the mark too when it cannot be kept.
    void count_misc(std::optional<std::string_view> misc, bool space_mark_kept) {
        if (!misc) return;
        std::string_view rest = *misc;
        for (;;) {
            std::size_t bar = rest.find('|');
            std::string_view piece = rest.substr(0, bar);
            if (piece != "SpaceAfter=No" || !space_mark_kept) count(Misc);
            if (bar == std::string_view::npos) return;
            rest.remove_prefix(bar + 1);
        }
    }

    std::string describe() const {
        static constexpr std::array<std::pair<std::string_view, std::string_view>, kKinds> names = {{
            {"DEPS value", "DEPS values"},
            {"MISC value other than SpaceAfter=No (or a SpaceAfter=No on a sentence's last token or inside a "
             "multiword token)",
             "MISC values other than SpaceAfter=No (or SpaceAfter=No on a sentence's last token or inside a "
             "multiword token)"},
            {"empty node", "empty nodes"},
            {"comment other than sent_id and text", "comments other than sent_id and text"},
            {"value with unbalanced parentheses or white space other than spaces",
             "values with unbalanced parentheses or white space other than spaces"},
            {"annotation of a multiword row", "annotations of multiword rows"},
            {"multiword token whose form has unbalanced parentheses or white space other than spaces",
             "multiword tokens whose forms have unbalanced parentheses or white space other than spaces"},
            {"word without annotation (read back as plain text)", "words without annotation (read back as plain text)"},
            {"sentence id with white space or unbalanced parentheses",
             "sentence ids with white space or unbalanced parentheses"},
        }};
        std::string out;
        for (std::size_t k = 0; k < kKinds; ++k) {
            if (counts[k] == 0) continue;
            if (!out.empty()) out += ", ";
            out += std::to_string(counts[k]) + " " + std::string(counts[k] == 1 ? names[k].first : names[k].second);
        }
        return out;
    }
};

struct Word {
    AnnotatedToken token;
    bool no_space_after = false;
};

Word read_word(const std::vector<std::string_view>& fields, const std::string& sentence_number) {
    Word word;
    word.token.form = std::string(fields[1]);
    word.token.id = "t" + sentence_number + "-" + std::string(fields[0]);
    Parsing parsing;
    parsing.lemma = owned(field(fields, 3));
    std::optional<std::string_view> upos = field(fields, 4);
    std::optional<std::string_view> xpos = field(fields, 5);
    if (upos && xpos)
        parsing.pos = std::string(*upos) + "/" + std::string(*xpos);
    else if (upos)
        parsing.pos = std::string(*upos);
    else if (xpos)
        parsing.pos = "/" + std::string(*xpos);
    if (std::optional<std::string_view> feats = field(fields, 6)) {
        std::string features(*feats);
        for (char& c : features)
            if (c == '|') c = ',';
        parsing.features = std::move(features);
    }
    std::optional<std::string_view> head = field(fields, 7);
    if (head && *head != "0") parsing.head = "t" + sentence_number + "-" + std::string(*head);
    parsing.relation = owned(field(fields, 8));
    word.token.parsings.push_back(std::move(parsing));
    word.no_space_after = has_no_space_after(field(fields, 10));
    return word;
}

// Counts the word's values that the document cannot hold, its DEPS, and a word that keeps no
// annotation at all (the document then reads it back as plain text).
void count_unkept_values(const AnnotatedToken& word, const std::vector<std::string_view>& fields, Unkept& unkept) {
    const Parsing& p = word.parsings.front();
    bool annotated = false;
    for (const std::optional<std::string>* value : {&p.lemma, &p.pos, &p.features, &p.head, &p.relation}) {
        if (!*value) continue;
        if (is_writable_value(**value))
            annotated = true;
        else
            unkept.count(Unkept::Value);
    }
    if (!annotated) unkept.count(Unkept::BareWord);
    if (field(fields, 9)) unkept.count(Unkept::Deps);
}

// What the sentence text holds in one piece: a word, or the words of a multiword range row
// ("3-4 des" over "de" and "les") under the range's surface form. The range row's MISC
// column, not its words', tells whether a space follows.
struct Unit {
    TextPiece piece;
    bool no_space_after = false;
    bool range = false;  // the words of a multiword range row
    std::optional<std::string_view> misc;  // the MISC column of the unit's row
};

std::optional<std::uint64_t> word_number(std::string_view id) {
    if (id.empty() || id.size() > 18 || id.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    return std::stoull(std::string(id));
}

std::vector<Unit> read_units(const std::vector<std::vector<std::string_view>>& rows, const std::string& number,
                             Unkept& unkept) {
    std::vector<Unit> units;
    std::optional<std::uint64_t> range_end;  // the last word of the open range
    for (const std::vector<std::string_view>& row : rows) {
        std::string_view id = row[0];
        if (std::size_t dash = id.find('-'); dash != std::string_view::npos) {
            range_end = word_number(id.substr(dash + 1));
            units.push_back({{std::string(row[1]), {}}, has_no_space_after(field(row, 10)), true, field(row, 10)});
            for (std::size_t column = 3; column <= 9; ++column)
                if (field(row, column)) unkept.count(Unkept::RangeValue);
            continue;
        }
        if (id.find('.') != std::string_view::npos) {
            unkept.count(Unkept::EmptyNode);
            continue;
        }
        Word word = read_word(row, number);
        count_unkept_values(word.token, row, unkept);
        std::optional<std::uint64_t> n = word_number(id);
        if (range_end && n && *n <= *range_end && !units.empty()) {
            // A word's spacing belongs to its multiword row.
            unkept.count_misc(field(row, 10), false);
            units.back().piece.tokens.push_back(std::move(word.token));
            if (*n == *range_end) range_end.reset();
            continue;
        }
        range_end.reset();
        std::string form = word.token.form;
        units.push_back({{std::move(form), {}}, word.no_space_after, false, field(row, 10)});
        units.back().piece.tokens.push_back(std::move(word.token));
    }
    std::erase_if(units, [](const Unit& u) { return u.piece.tokens.empty(); });
    for (std::size_t i = 0; i < units.size(); ++i) {
        Unit& unit = units[i];
        // Spacing after the last unit has no place: the sentence ends there.
        unkept.count_misc(unit.misc, i + 1 < units.size());
        if (!unit.range) continue;
        if (!is_writable_value(unit.piece.surface)) {
            unkept.count(Unkept::Range);
            continue;
        }
        AnnotatedToken& lead = unit.piece.tokens.front();
        lead.multiword = unit.piece.surface;
        lead.multiword_words = unit.piece.tokens.size();
    }
    return units;
}

}  // namespace

Result<Document> import_conllu(std::string_view input) { return import_conllu(input, nullptr); }

Result<Document> import_conllu(std::string_view input, std::string* unkept_description) {
    input = strip_bom(input);
    Unkept unkept;
    // CR LF line ends read as LF; a copy is made only when the input has one.
    std::string copy;
    if (input.find("\r\n") != std::string_view::npos) {
        copy.reserve(input.size());
        for (std::size_t i = 0; i < input.size(); ++i) {
            if (input[i] == '\r' && i + 1 < input.size() && input[i + 1] == '\n') continue;
            copy.push_back(input[i]);
        }
        input = copy;
    }
    std::string_view text = input;

    AnnotatedCorpus corpus;
    std::uint64_t sentence_count = 0;
    std::string_view rest = text;
    for (bool more = true; more;) {
        std::size_t split = rest.find("\n\n");
        std::string_view block = rest.substr(0, split);
        if (split == std::string_view::npos)
            more = false;
        else
            rest.remove_prefix(split + 2);

        std::optional<std::string> sentence_id;
        std::optional<std::string> sentence_text;
        std::vector<std::vector<std::string_view>> rows;
        while (!block.empty()) {
            std::size_t nl = block.find('\n');
            std::string_view line = block.substr(0, nl);
            block.remove_prefix(nl == std::string_view::npos ? block.size() : nl + 1);
            while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (line.empty()) continue;
            if (line.front() == '#') {
                std::string_view body = trim_white_space(line.substr(1));
                if (body.starts_with("sent_id"))
                    sentence_id = std::string(comment_value(body.substr(7)));
                else if (body.starts_with("text") && !(body.size() > 4 && body[4] == '_'))
                    sentence_text = std::string(comment_value(body.substr(4)));
                else
                    unkept.count(Unkept::Comment);
                continue;
            }
            std::vector<std::string_view> fields = split_fields(line);
            if (fields.size() >= 8) rows.push_back(std::move(fields));
        }
        if (rows.empty()) continue;
        if (sentence_id && !is_usable_parameter(*sentence_id)) unkept.count(Unkept::SentenceId);

        const std::string number = std::to_string(++sentence_count);
        std::vector<Unit> units = read_units(rows, number, unkept);

        CorpusSentence sentence;
        sentence.id = std::move(sentence_id);
        if (sentence_text) {
            std::vector<TextPiece> pieces;
            pieces.reserve(units.size());
            for (Unit& unit : units) pieces.push_back(std::move(unit.piece));
            sentence.items = align_sentence_pieces(*sentence_text, std::move(pieces));
        } else {
            for (std::size_t i = 0; i < units.size(); ++i) {
                bool space = i + 1 < units.size() && !units[i].no_space_after;
                for (AnnotatedToken& word : units[i].piece.tokens) sentence.items.push_back(std::move(word));
                if (space) sentence.items.push_back(CorpusText{" "});
            }
        }
        CorpusParagraph paragraph;
        paragraph.elements.push_back(std::move(sentence));
        corpus.sections.push_back(std::move(paragraph));
    }
    if (unkept_description) *unkept_description = unkept.describe();
    return settle_import(build_annotated_document(std::move(corpus)));
}

}  // namespace ovren
