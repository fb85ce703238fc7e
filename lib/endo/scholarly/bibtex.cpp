// BibTeX (entries with braced, quoted or numeric field values) into dezovadorora entry
// blocks. String macros, concatenation and preambles are refused; comments are skipped.
#include "endo/endo.hpp"
#include "endo/scholarly/scholarly.hpp"
#include "unicode/unicode.hpp"

namespace ovren {

std::string squeeze_whitespace(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    bool pending = false;
    while (i < text.size()) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        std::size_t start = i;
        char32_t c = b < 0x80 ? (++i, b) : decode_utf8(text, i);
        i = std::min(i, text.size());
        if (is_white_space(c)) {
            pending = true;
            continue;
        }
        if (pending && !out.empty()) out.push_back(' ');
        pending = false;
        out.append(text.substr(start, i - start));
    }
    return out;
}

namespace {

Error bibtex_error(std::string_view message) { return import_error("bibtex", message); }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_field_name_char(char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '-' || c == '_'; }

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

struct BibReader {
    std::string_view text;
    std::size_t pos = 0;

    bool at_end() const { return pos >= text.size(); }

    void skip_white_space() {
        while (pos < text.size()) {
            std::size_t j = pos;
            if (!is_white_space(decode_utf8(text, j))) break;
            pos = j;
        }
    }

    // The index just past the brace that closes the one at `open`, or npos.
    std::size_t matching_brace(std::size_t open) const {
        std::size_t depth = 0;
        for (std::size_t i = open; i < text.size(); ++i) {
            if (text[i] == '{') ++depth;
            else if (text[i] == '}' && --depth == 0) return i + 1;
        }
        return std::string_view::npos;
    }

    Result<std::string> value(const std::string& name) {
        if (at_end())
            return bibtex_error("unsupported value form for `" + name +
                                "` (macros/concatenation are out of subset)");
        char c = text[pos];
        if (c == '{') {
            std::size_t end = matching_brace(pos);
            if (end == std::string_view::npos)
                return bibtex_error("unterminated braced value of `" + name + "`");
            std::string v = squeeze_whitespace(text.substr(pos + 1, end - pos - 2));
            pos = end;
            return v;
        }
        if (c == '"') {
            std::size_t depth = 0;
            for (std::size_t i = pos + 1; i < text.size(); ++i) {
                char d = text[i];
                if (d == '{') ++depth;
                else if (d == '}' && depth > 0) --depth;
                else if (d == '"' && depth == 0) {
                    std::string v = squeeze_whitespace(text.substr(pos + 1, i - pos - 1));
                    pos = i + 1;
                    return v;
                }
            }
            return bibtex_error("unterminated quoted value of `" + name + "`");
        }
        if (is_ascii_digit(c)) {
            std::size_t start = pos;
            while (pos < text.size() && is_ascii_digit(text[pos])) ++pos;
            return std::string(text.substr(start, pos - start));
        }
        return bibtex_error("unsupported value form for `" + name +
                            "` (macros/concatenation are out of subset)");
    }

    // An entry from after its type; `pos` is past the type.
    Result<Block> entry(const std::string& type) {
        skip_white_space();
        if (at_end() || text[pos] != '{') return bibtex_error("expected `{` after @" + type);
        ++pos;
        std::size_t end = text.find_first_of(",}", pos);
        if (end == std::string_view::npos) end = text.size();
        std::string key(trim_white_space(text.substr(pos, end - pos)));
        if (key.empty()) return bibtex_error("@" + type + " entry without a citation key");
        pos = end;
        std::string head = "@" + type + "{" + key + "}";
        Blocks fields;
        for (;;) {
            while (pos < text.size()) {
                if (text[pos] == ',') {
                    ++pos;
                    continue;
                }
                std::size_t j = pos;
                if (!is_white_space(decode_utf8(text, j))) break;
                pos = j;
            }
            if (at_end()) return bibtex_error("unterminated " + head);
            if (text[pos] == '}') {
                ++pos;
                return entry_block(std::move(key), type, std::move(fields));
            }
            std::size_t start = pos;
            while (pos < text.size() && is_field_name_char(text[pos])) ++pos;
            if (pos == start) return bibtex_error("malformed field in " + head);
            std::string name = ascii_lower(text.substr(start, pos - start));
            skip_white_space();
            if (at_end() || text[pos] != '=') return bibtex_error("field `" + name + "` without `=`");
            ++pos;
            skip_white_space();
            OVREN_TRY(std::string v, value(name));
            fields.push_back(field_block(std::move(name), std::move(v)));
        }
    }
};

}  // namespace

namespace {

// Reads the entries in order, each handed to `add` as it is read (not yet settled).
Status read_bibtex_entries(std::string_view text, const ImportBlockSink& add) {
    text = strip_bom(text);
    BibReader r{text};
    for (;;) {
        r.skip_white_space();
        if (r.at_end()) return {};
        if (text[r.pos] != '@') {
            std::size_t end = r.pos;
            decode_utf8(text, end);
            return bibtex_error("expected `@` at an entry, found `" +
                                std::string(text.substr(r.pos, std::min(end, text.size()) - r.pos)) + "`");
        }
        ++r.pos;
        std::size_t start = r.pos;
        while (r.pos < text.size() && is_ascii_letter(text[r.pos])) ++r.pos;
        if (r.pos == start) return bibtex_error("entry without a type");
        std::string type = ascii_lower(text.substr(start, r.pos - start));
        if (type == "comment") {
            r.skip_white_space();
            if (!r.at_end() && text[r.pos] == '{') {
                std::size_t end = r.matching_brace(r.pos);
                if (end == std::string_view::npos) return bibtex_error("unterminated @comment");
                r.pos = end;
            } else {
                std::size_t at = text.find('@', r.pos);
                r.pos = at == std::string_view::npos ? text.size() : at;
            }
            continue;
        }
        if (type == "string" || type == "preamble") return bibtex_error("@" + type + " is not supported");
        OVREN_TRY(Block e, r.entry(type));
        OVREN_TRY_STATUS(add(std::move(e)));
    }
}

}  // namespace

Result<Document> import_bibtex(std::string_view text) {
    Blocks entries;
    OVREN_TRY_STATUS(read_bibtex_entries(text, [&entries](Block entry) -> Status {
        entries.push_back(std::move(entry));
        return {};
    }));
    return settle_import(Document{std::string(kBibtexDialektos), std::move(entries), std::nullopt});
}

Status import_bibtex_blocks(std::string_view text, const ImportBlockSink& sink) {
    return settle_streamed(
        std::string(kBibtexDialektos), [text](const ImportBlockSink& add) { return read_bibtex_entries(text, add); },
        sink);
}

}  // namespace ovren
