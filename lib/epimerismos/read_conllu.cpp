// CoNLL-U: blank-line separated sentence blocks of tab-separated word rows and "#" comments.
// Every word becomes a token with one parsing and the onym "t<sentence>-<ID>"; the words of a
// multiword token keep its printed form; the spacing comes from the "# text" comment, or else
// from the SpaceAfter=No mark. What has no place in the document is counted for the caller.
#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <utility>
#include <span>
#include <string>
#include <vector>

#include "endo/endo.hpp"
#include "epimerismos.hpp"
#include "ident/ident.hpp"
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

// One row's tab-separated fields, views into the input.
using Row = std::span<const std::string_view>;

// Field `n` (1-based) when present: within the row, neither empty nor "_".
std::optional<std::string_view> field(Row fields, std::size_t n) {
    if (n > fields.size()) return std::nullopt;
    std::string_view value = fields[n - 1];
    if (value.empty() || value == "_") return std::nullopt;
    return value;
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

std::optional<std::uint64_t> word_number(std::string_view id) {
    if (id.empty() || id.size() > 18 || id.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    std::uint64_t n = 0;
    for (char c : id) n = n * 10 + static_cast<std::uint64_t>(c - '0');
    return n;
}

void append_number(std::uint64_t n, std::string& out) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

// "t<sentence>-<word>": a token's onym, and the onym its head names.
std::string token_onym(std::string_view sentence_number, std::string_view word) {
    std::string out;
    out.reserve(2 + sentence_number.size() + word.size());
    out += 't';
    out += sentence_number;
    out += '-';
    out += word;
    return out;
}

// What the sentence text holds in one piece: a word, or the words of a multiword range row
// ("3-4 des" over "de" and "les") under the range's surface form. The range row's MISC
// column, not its words', tells whether a space follows.
struct Unit {
    std::string_view surface;
    std::size_t first = 0;  // the unit's words: [first, first + words) of the sentence's word rows
    std::size_t words = 0;
    bool no_space_after = false;
    bool range = false;  // the words of a multiword range row
    std::optional<std::string_view> misc;  // the MISC column of the unit's row
};

// One sentence block read straight into its inline: the rows are views into the input, each
// word is built once, in place, and the buffers are kept from one sentence to the next.
class SentenceReader {
public:
    SentenceReader(Unkept& unkept) : unkept_(unkept) {}

    // Splits a row into its fields; rows of fewer than eight are dropped.
    void add_line(std::string_view line) {
        const std::size_t begin = cells_.size();
        // The fields are short: a plain scan beats a library search per field.
        std::size_t start = 0;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] != '\t') continue;
            cells_.push_back(line.substr(start, i - start));
            start = i + 1;
        }
        cells_.push_back(line.substr(start));
        if (cells_.size() - begin >= 8)
            rows_.push_back({begin, cells_.size()});
        else
            cells_.resize(begin);
    }

    bool empty() const { return rows_.empty(); }

    // The sentence as one diaphane led by its id, and the buffers emptied for the next.
    Inline finish(std::uint64_t number, const std::optional<std::string_view>& id,
                  const std::optional<std::string_view>& text) {
        sentence_number_.clear();
        append_number(number, sentence_number_);
        read_units();
        Inlines content;
        content.reserve(2 * units_.size() + 2);
        std::string param = id && is_usable_parameter(*id) ? std::string(*id) : sentence_number_;
        content.push_back(inlines::Monosim{"!.", std::move(param), {}});
        if (text) {
            align(*text, content);
        } else {
            for (std::size_t i = 0; i < units_.size(); ++i) {
                push_unit(units_[i], content);
                if (i + 1 < units_.size() && !units_[i].no_space_after) content.push_back(inlines::Text{" "});
            }
        }
        cells_.clear();
        rows_.clear();
        word_rows_.clear();
        units_.clear();
        return inlines::Diaphane{std::move(content), {}};
    }

private:
    Row row(std::size_t k) const {
        return Row(cells_).subspan(rows_[k].first, rows_[k].second - rows_[k].first);
    }

    void read_units() {
        std::optional<std::uint64_t> range_end;  // the last word of the open range
        for (std::size_t k = 0; k < rows_.size(); ++k) {
            Row fields = row(k);
            std::string_view id = fields[0];
            if (std::size_t dash = id.find('-'); dash != std::string_view::npos) {
                range_end = word_number(id.substr(dash + 1));
                std::optional<std::string_view> misc = field(fields, 10);
                units_.push_back({fields[1], word_rows_.size(), 0, has_no_space_after(misc), true, misc});
                for (std::size_t column = 3; column <= 9; ++column)
                    if (field(fields, column)) unkept_.count(Unkept::RangeValue);
                continue;
            }
            if (id.find('.') != std::string_view::npos) {
                unkept_.count(Unkept::EmptyNode);
                continue;
            }
            word_rows_.push_back(k);
            std::optional<std::string_view> misc = field(fields, 10);
            if (range_end) {
                std::optional<std::uint64_t> n = word_number(id);
                if (n && *n <= *range_end && !units_.empty()) {
                    // A word's spacing belongs to its multiword row.
                    unkept_.count_misc(misc, false);
                    ++units_.back().words;
                    if (*n == *range_end) range_end.reset();
                    continue;
                }
            }
            range_end.reset();
            units_.push_back({fields[1], word_rows_.size() - 1, 1, has_no_space_after(misc), false, misc});
        }
        std::erase_if(units_, [](const Unit& u) { return u.words == 0; });
        for (std::size_t i = 0; i < units_.size(); ++i) {
            Unit& unit = units_[i];
            // Spacing after the last unit has no place: the sentence ends there.
            unkept_.count_misc(unit.misc, i + 1 < units_.size());
            if (unit.range && !is_writable_value(unit.surface)) {
                unkept_.count(Unkept::Range);
                unit.range = false;
            }
        }
    }

    // A word as a token diaphane: its annotations as the pack's monosims, its onym after it.
    // A word that keeps neither is plain text. Values the document cannot hold are counted.
    // The word is made in place at the end of `out`: which values are kept is settled first,
    // so that the node and its monosims are filled where they stay, never moved.
    void push_word(Row fields, Inlines& out) {
        auto kept = [this](std::optional<std::string_view> value) -> std::optional<std::string_view> {
            if (!value || is_writable_value(*value)) return value;
            unkept_.count(Unkept::Value);
            return std::nullopt;
        };
        const std::optional<std::string_view> lemma = kept(field(fields, 3));
        const std::optional<std::string_view> upos = field(fields, 4);
        const std::optional<std::string_view> xpos = field(fields, 5);
        std::optional<std::string_view> pos;
        if (upos || xpos) {
            pos_.clear();
            if (upos) pos_ = *upos;
            if (xpos) {
                pos_ += '/';
                pos_ += *xpos;
            }
            pos = kept(pos_);
        }
        // The features are written with "," for "|", which changes nothing a value could be
        // refused for; and neither does the "t<sentence>-" before a head.
        const std::optional<std::string_view> feats = kept(field(fields, 6));
        std::optional<std::string_view> head = field(fields, 7);
        if (head == "0") head.reset();
        head = kept(head);
        const std::optional<std::string_view> relation = kept(field(fields, 8));
        const std::size_t annotations = std::size_t{lemma.has_value()} + pos.has_value() + feats.has_value() +
                                        head.has_value() + relation.has_value();
        if (annotations == 0) unkept_.count(Unkept::BareWord);
        if (field(fields, 9)) unkept_.count(Unkept::Deps);
        // An id that is no well-formed onym could not be read back from the written document;
        // such a token is built as one without id. After "t<sentence>-", the onym is well
        // formed exactly when the id is one.
        const bool named = is_valid_onym(fields[0]);
        const std::string_view form = fields[1];
        if (!named && annotations == 0) {
            out.emplace_back(std::in_place_type<inlines::Text>).as<inlines::Text>()->text.assign(form);
            return;
        }
        // A named word with neither annotation nor form keeps only its anchor.
        if (annotations == 0 && form.empty()) {
            out.push_back(inlines::OnymAnchor{token_onym(sentence_number_, fields[0])});
            return;
        }
        auto& token = *out.emplace_back(std::in_place_type<inlines::Diaphane>).as<inlines::Diaphane>();
        Inlines& content = token.content;
        content.reserve(annotations + !form.empty());
        auto annotate = [&content](std::string_view symbol) -> TreeString& {
            auto& monosim = *content.emplace_back(std::in_place_type<inlines::Monosim>).as<inlines::Monosim>();
            monosim.symbol.assign(symbol);
            return monosim.param;
        };
        if (lemma) annotate("!=").assign(*lemma);
        if (pos) annotate("!/").assign(*pos);
        if (feats) {
            TreeString& features = annotate("!%");
            features.assign(*feats);
            std::replace(features.begin(), features.end(), '|', ',');
        }
        if (head) annotate("!>") = token_onym(sentence_number_, *head);
        if (relation) annotate("!-").assign(*relation);
        if (!form.empty()) content.emplace_back(std::in_place_type<inlines::Text>).as<inlines::Text>()->text.assign(form);
        if (named) token.episim.onym = token_onym(sentence_number_, fields[0]);
    }

    // A unit's words; those of a multiword token in one diaphane led by its printed form.
    void push_unit(Unit& unit, Inlines& content) {
        auto words = std::span(word_rows_).subspan(unit.first, unit.words);
        if (!unit.range) {
            for (std::size_t k : words) push_word(row(k), content);
            return;
        }
        Inlines group;
        group.reserve(words.size() + 1);
        group.push_back(inlines::Monosim{"?~", std::string(unit.surface), {}});
        for (std::size_t k : words) push_word(row(k), group);
        content.push_back(inlines::Diaphane{std::move(group), {}});
    }

    // Lays the units into the sentence's running text: the text passed over before a unit's
    // surface becomes a text run; a unit whose surface is not found is placed at the cursor.
    void align(std::string_view text, Inlines& content) {
        bool run_open = false;  // the last inline is a text run of the sentence text
        auto push_text = [&](std::string_view run) {
            if (run.empty()) return;
            if (run_open) {
                content.back().as<inlines::Text>()->text.append(run);
                return;
            }
            content.push_back(inlines::Text{std::string(run)});
            run_open = true;
        };
        SurfaceFinder finder(text);
        for (Unit& unit : units_) {
            if (std::optional<std::string_view> passed = finder.pass(unit.surface)) push_text(*passed);
            push_unit(unit, content);
            run_open = false;
        }
        push_text(finder.rest());
    }

    Unkept& unkept_;
    std::vector<std::string_view> cells_;
    std::vector<std::pair<std::size_t, std::size_t>> rows_;  // [begin, end) in cells_
    std::vector<std::size_t> word_rows_;  // the rows that are words, in order
    std::vector<Unit> units_;
    std::string sentence_number_;
    std::string pos_;  // a word's "UPOS/XPOS" while it is judged
};

}  // namespace

Result<Document> import_conllu(std::string_view input) { return import_conllu(input, nullptr); }

Result<Document> import_conllu(std::string_view input, std::string* unkept_description) {
    Blocks blocks;
    OVREN_TRY_STATUS(import_conllu_blocks(input, unkept_description, [&blocks](Block block) -> Status {
        blocks.push_back(std::move(block));
        return {};
    }));
    return Document{std::string(kCorpusDialektos), std::move(blocks), std::nullopt};
}

Status import_conllu_blocks(std::string_view input, std::string* unkept_description,
                            const std::function<Status(Block)>& sink) {
    input = strip_bom(input);
    Unkept unkept;
    // Each sentence goes straight into a block of its own: one paragraph holding its diaphane.
    // After a block the sink refuses, the rest is still read, so that what is not kept is
    // counted over the whole input.
    Status handed;
    SentenceReader reader(unkept);
    std::uint64_t sentence_count = 0;
    std::optional<std::string_view> sentence_id;
    std::optional<std::string_view> sentence_text;
    // The rows gathered so far become a block at the empty line that ends them, or at the end.
    auto end_sentence = [&] {
        if (!reader.empty()) {
            if (sentence_id && !is_usable_parameter(*sentence_id)) unkept.count(Unkept::SentenceId);
            Inlines paragraph;
            paragraph.push_back(reader.finish(++sentence_count, sentence_id, sentence_text));
            // The tree is built settled: every value, onym and parameter was checked as it was
            // read, and no node is left empty, so the importers' last step would change nothing.
            if (handed.ok()) handed = sink(blocks::Paragraph{std::move(paragraph)});
        }
        sentence_id.reset();
        sentence_text.reset();
    };
    // One pass over the lines. A line that is empty, or holds only the CR of a CR LF line end,
    // ends a sentence block, so that CR LF input reads as LF input without a copy being made;
    // other lines that hold only CRs are passed over.
    for (std::string_view rest = input; !rest.empty();) {
        const std::size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
        if (line.empty() || line == "\r") {
            end_sentence();
            continue;
        }
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        if (line.front() == '#') {
            std::string_view body = trim_white_space(line.substr(1));
            if (body.starts_with("sent_id"))
                sentence_id = comment_value(body.substr(7));
            else if (body.starts_with("text") && !(body.size() > 4 && body[4] == '_'))
                sentence_text = comment_value(body.substr(4));
            else
                unkept.count(Unkept::Comment);
            continue;
        }
        reader.add_line(line);
    }
    end_sentence();
    if (unkept_description) *unkept_description = unkept.describe();
    return handed;
}

}  // namespace ovren
