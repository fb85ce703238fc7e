#include "analysis.hpp"

#include <algorithm>
#include <limits>

#include "ident/ident.hpp"
#include "io/io.hpp"
#include "parser/parser.hpp"
#include "unicode/unicode.hpp"

namespace ovren::lsp {
namespace {

std::uint32_t clamp_u32(std::uint64_t n) {
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

bool is_ascii(std::string_view s) {
    unsigned char high = 0;
    for (char c : s) high |= static_cast<unsigned char>(c);
    return high < 0x80;
}

// Calls f(line) for each line of the text by the rule of `client_lines`; f returns false to
// stop early.
template <typename F>
void for_each_client_line(std::string_view text, F&& f) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) {
            f(text.substr(pos));
            return;
        }
        std::string_view line = text.substr(pos, nl - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!f(line)) return;
        pos = nl + 1;
    }
}

// The received line's line `index`, or empty.
std::string_view nth_client_line(std::string_view text, std::size_t index) {
    std::string_view found;
    std::size_t n = 0;
    for_each_client_line(text, [&](std::string_view line) {
        if (n++ == index) {
            found = line;
            return false;
        }
        return true;
    });
    return found;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Maps a character column of the NFC form of `line` back to a character index of `line`:
// the line is cut into segments that each begin with a starter (canonical combining class
// 0), and each segment counts as many characters as its own NFC form has.
std::size_t nfc_column_to_received_index(std::string_view line, std::size_t column) {
    if (is_ascii(line)) return std::min(column, line.size());
    std::size_t total = 0;
    std::size_t chars = 0;          // characters of `line` read so far
    std::size_t seg_byte = 0;       // where the open segment begins
    std::size_t seg_char = 0;
    auto close_segment = [&](std::size_t end_byte) {
        std::string_view segment = line.substr(seg_byte, end_byte - seg_byte);
        total += segment.size() == 1 ? 1 : count_chars(to_nfc(std::string(segment)));
        return column < total;
    };
    std::size_t i = 0;
    while (i < line.size()) {
        std::size_t at = i;
        char32_t c = decode_utf8(line, i);
        if (chars > 0 && canonical_combining_class(c) == 0) {
            if (close_segment(at)) return seg_char;
            seg_byte = at;
            seg_char = chars;
        }
        ++chars;
    }
    if (chars > 0 && close_segment(line.size())) return seg_char;
    return chars;
}

}  // namespace

std::vector<std::string> client_lines(std::string_view text) {
    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    for_each_client_line(text, [&](std::string_view line) {
        lines.emplace_back(line);
        return true;
    });
    return lines;
}

std::uint32_t utf16_units(std::string_view text) {
    // Every character has one lead byte; those of four bytes need a surrogate pair.
    std::uint64_t units = 0;
    for (char ch : text) {
        unsigned char b = static_cast<unsigned char>(ch);
        if ((b & 0xC0) != 0x80) ++units;
        if (b >= 0xF0) ++units;
    }
    return clamp_u32(units);
}

std::size_t column_to_char_index(std::string_view line, std::uint32_t column) {
    std::size_t count = 0;
    std::uint64_t units = 0;
    std::size_t i = 0;
    while (i < line.size() && units < column) {
        unsigned char b = static_cast<unsigned char>(line[i]);
        i += std::min(utf8_length_of_lead(b), line.size() - i);
        units += b >= 0xF0 ? 2 : 1;
        ++count;
    }
    return count;
}

std::uint32_t utf16_units_of_chars(std::string_view line, std::size_t chars) {
    std::uint64_t units = 0;
    std::size_t i = 0;
    for (std::size_t k = 0; k < chars && i < line.size(); ++k) {
        unsigned char b = static_cast<unsigned char>(line[i]);
        i += std::min(utf8_length_of_lead(b), line.size() - i);
        units += b >= 0xF0 ? 2 : 1;
    }
    return clamp_u32(units);
}

std::string_view line_or_empty(const std::vector<std::string>& lines, std::uint64_t index) {
    return index < lines.size() ? std::string_view(lines[index]) : std::string_view();
}

Range text_range_on_line(const std::vector<std::string>& lines, std::uint64_t line_number,
                         std::string_view needle) {
    std::uint32_t client = clamp_u32(line_number == 0 ? 0 : line_number - 1);
    std::string_view text = line_number >= 1 ? line_or_empty(lines, line_number - 1) : "";
    std::size_t at = text.find(needle);
    if (at != std::string_view::npos) {
        std::uint32_t start = utf16_units(text.substr(0, at));
        std::uint32_t end = clamp_u32(std::uint64_t{start} + utf16_units(needle));
        return {{client, start}, {client, end}};
    }
    if (!text.empty()) return {{client, 0}, {client, utf16_units(text)}};
    return {{client, 0}, {client, 0}};
}

namespace {

// The model of a parse of `normalised`, the NFC form of the received `text`.
DocumentModel model_of(ParseResult parsed, std::string_view normalised, std::string_view text,
                       const std::string& path) {
    EnglossisDialektoi englossis = resolve_englossis_dialektoi(parsed.spans, parent_dir_of(path));
    DocumentModel model;
    model.outline = build_document_outline(parsed.document, std::move(parsed.spans), normalised,
                                           parsed.dialektos, englossis);
    model.dialektos = std::move(parsed.dialektos);
    model.lines = client_lines(text);
    return model;
}

// The NFC form of a text, or nothing when the text is already in NFC.
std::optional<std::string> nfc_if_changed(std::string_view text) {
    if (is_nfc(text)) return std::nullopt;
    return to_nfc(std::string(text));
}

}  // namespace

std::optional<DocumentModel> analyze_document(std::string_view text, const std::string& path) {
    if (is_definition_text(text)) return std::nullopt;
    std::optional<std::string> changed = nfc_if_changed(text);
    std::string_view normalised = changed ? std::string_view(*changed) : text;
    Result<ParseResult> parsed = parse_document_full(normalised, path);
    if (!parsed) return std::nullopt;
    return model_of(std::move(parsed).value(), normalised, text, path);
}

std::string uri_to_path(std::string_view uri) {
    constexpr std::string_view kScheme = "file://";
    if (!uri.starts_with(kScheme)) return "untitled.ovd";
    std::string_view rest = uri.substr(kScheme.size());
    std::size_t slash = rest.find('/');
    if (slash != std::string_view::npos) rest = rest.substr(slash);
    std::string bytes;
    bytes.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // "%00" stays as written: a NUL byte would cut the path short when a file is opened.
        if (rest[i] == '%' && i + 2 < rest.size() && hex_value(rest[i + 1]) >= 0 &&
            hex_value(rest[i + 2]) >= 0 && (rest[i + 1] != '0' || rest[i + 2] != '0')) {
            bytes.push_back(static_cast<char>(hex_value(rest[i + 1]) * 16 + hex_value(rest[i + 2])));
            i += 2;
        } else {
            bytes.push_back(rest[i]);
        }
    }
    return utf8_lossy(bytes);
}

std::optional<std::string> read_declared_dialektos(std::string_view text) {
    std::optional<std::string_view> candidate;
    bool first = true;
    for_each_client_line(text, [&](std::string_view line) {
        bool skip = first && line.starts_with("#!");
        first = false;
        if (skip) return true;
        std::string_view trimmed = trim_white_space(line);
        if (trimmed.empty()) return true;
        candidate = trimmed;
        return false;
    });
    if (!candidate || candidate->size() < 4) return std::nullopt;
    if (!candidate->starts_with("@@@!") && !candidate->starts_with("\\\\\\!")) return std::nullopt;
    std::string_view rest = candidate->substr(4);
    rest = rest.substr(0, rest.find('@'));
    // The first run of characters that are not white space.
    std::size_t i = 0;
    std::size_t begin = std::string_view::npos;
    while (i < rest.size()) {
        std::size_t at = i;
        char32_t c = decode_utf8(rest, i);
        bool space = is_white_space(c);
        if (begin == std::string_view::npos) {
            if (!space) begin = at;
        } else if (space) {
            return std::string(rest.substr(begin, at - begin));
        }
    }
    if (begin == std::string_view::npos) return std::nullopt;
    return std::string(rest.substr(begin));
}

namespace {

// The diagnostic of a text that does not parse.
Diagnostic diagnostic_of(const Error& error, std::string_view text, const std::string& path) {
    Diagnostic diagnostic;
    diagnostic.message = error.display();
    // An error located in another file (a definition the document relies on) has no line in
    // this text: it is shown at the start, like an error without a location.
    const auto& location = error.location();
    if (location && location->path == path) {
        std::uint64_t line_index = location->line == 0 ? 0 : location->line - 1;
        std::uint64_t column = location->column == 0 ? 0 : location->column - 1;
        std::string_view line = line_index < std::numeric_limits<std::size_t>::max()
                                    ? nth_client_line(text, static_cast<std::size_t>(line_index))
                                    : std::string_view();
        std::size_t c = static_cast<std::size_t>(
            std::min<std::uint64_t>(column, std::numeric_limits<std::size_t>::max()));
        // A definition is not normalised before it is read: its columns need no mapping.
        std::size_t index = is_definition_text(text) ? c : nfc_column_to_received_index(line, c);
        std::uint32_t end = utf16_units(line);
        std::uint32_t start = utf16_units_of_chars(line, index);
        if (start >= end) start = 0;
        std::uint32_t client = clamp_u32(line_index);
        diagnostic.range = {{client, start}, {client, end}};
    }
    return diagnostic;
}

}  // namespace

std::vector<Diagnostic> compute_diagnostics(std::string_view text, const std::string& path) {
    Result<ParsedSource> parsed = parse_source_text(text, path);
    if (parsed) return {};
    return {diagnostic_of(parsed.error(), text, path)};
}

DocumentAnalysis::DocumentAnalysis(std::string_view text, std::string path)
    : path_(std::move(path)) {
    // A document without a byte-order mark reads the same to the check and to the model:
    // one parse of its NFC form serves both. The rest goes the two ways separately.
    if (text.starts_with("\xEF\xBB\xBF") || is_definition_text(text)) {
        reparse_ = true;
        diagnostics_ = compute_diagnostics(text, path_);
        return;
    }
    std::optional<std::string> changed = nfc_if_changed(text);
    if (changed) normalised_ = std::move(*changed);
    Result<ParseResult> parsed = parse_document_full(changed ? normalised_ : text, path_);
    if (!parsed) {
        diagnostics_.push_back(diagnostic_of(parsed.error(), text, path_));
        normalised_.clear();
        return;
    }
    parsed_ = std::move(parsed).value();
}

const DocumentModel* DocumentAnalysis::model(std::string_view text) {
    if (!built_) {
        built_ = true;
        if (reparse_) {
            model_ = analyze_document(text, path_);
        } else if (parsed_) {
            std::string_view normalised = normalised_.empty() ? text : std::string_view(normalised_);
            model_ = model_of(std::move(*parsed_), normalised, text, path_);
            parsed_.reset();
            normalised_ = std::string();
        }
    }
    return model_ ? &*model_ : nullptr;
}

std::optional<Dialektos> prepare_semantic_scan(std::string_view text, const std::string& path) {
    if (is_definition_text(text)) return std::nullopt;
    std::optional<std::string> name = read_declared_dialektos(text);
    if (!name) return std::nullopt;
    std::string normalised = to_nfc(std::move(*name));
    // Only a well-formed name is looked up: the name becomes part of a file name, and one
    // with a path in it must not reach files outside the document's directory.
    if (!is_valid_name(normalised)) return std::nullopt;
    // A path without a directory resolves beside the current directory.
    Result<Dialektos> resolved = resolve_dialektos_near(parent_dir_of(path), normalised);
    if (!resolved) return std::nullopt;
    return std::move(resolved).value();
}

std::vector<std::uint32_t> encode_semantic_tokens(std::vector<ScanToken> tokens) {
    std::stable_sort(tokens.begin(), tokens.end(), [](const ScanToken& a, const ScanToken& b) {
        return a.line != b.line ? a.line < b.line : a.start < b.start;
    });
    std::vector<std::uint32_t> data;
    data.reserve(tokens.size() * 5);
    std::uint32_t prev_line = 0;
    std::uint32_t prev_start = 0;
    for (const ScanToken& t : tokens) {
        data.push_back(t.line - prev_line);
        data.push_back(t.line == prev_line ? t.start - prev_start : t.start);
        data.push_back(t.length);
        data.push_back(static_cast<std::uint32_t>(t.kind));
        data.push_back(0);
        prev_line = t.line;
        prev_start = t.start;
    }
    return data;
}

}  // namespace ovren::lsp
