// The parse entries: byte-order mark, "#!" line, declaration line, dialektos resolution,
// then the block parser over the remaining lines.
#include <string>

#include "ident/ident.hpp"
#include "io/io.hpp"
#include "parse_state.hpp"
#include "parser.hpp"
#include "source/load_session.hpp"
#include "unicode/unicode.hpp"

namespace ovren {
namespace parser {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool valid_version(std::string_view v) {
    if (v.empty()) return false;
    std::size_t dot = v.find('.');
    auto digits = [](std::string_view run) {
        return !run.empty() && run.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (dot == std::string_view::npos) return digits(v);
    return digits(v.substr(0, dot)) && digits(v.substr(dot + 1));
}

// Room for the spans of a document: each opens on a line whose text begins with the sigil.
// Reserving it at once keeps the list from being copied as it grows; capacity that is never
// used is never touched. Bounded so that a text of many such short lines asks for no more
// than a small multiple of its own size.
std::size_t span_capacity(const LineIndex& lines, char sigil, std::size_t text_size) {
    std::size_t openers = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view text = trim_start(lines[i]);
        openers += !text.empty() && text[0] == sigil;
    }
    return std::min(openers, text_size / 64 + 16);
}

}  // namespace

Result<ParseResult> parse_document_text_with(std::string_view text, const std::string& path,
                                             DialektosLookup lookup, bool keep_spans,
                                             const std::function<Status(Block&&)>* top_level_sink,
                                             const ReadFront* read_front, BlockEvents* events,
                                             ArrivingText* arriving, bool keep_tree) {
    std::string directory = parent_dir_of(path);
    if (directory.empty()) directory = ".";
    ParseState state;
    if (arriving) {
        // Enough of the text to tell whether it begins with a byte order mark.
        ArrivingText::Arrived start = arriving->wait_past(0);
        while (!start.complete && start.text.size() < kBom.size()) start = arriving->wait_past(start.text.size());
        text = start.text;
        state.lines = LineIndex(*arriving, text.starts_with(kBom) ? kBom.size() : 0);
    } else {
        if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
        state.lines = LineIndex(text);
    }
    if (!state.lines.has(0)) return Error(ErrorKind::MissingDeclaration);
    const std::size_t decl = state.lines[0].starts_with("#!") ? 1 : 0;
    if (!state.lines.has(decl)) return Error(ErrorKind::MissingDeclaration);

    const SourceLocation decl_at{path, decl + 1, 1};
    std::string_view line = state.lines[decl];
    if (line.size() < 4 || (!line.starts_with("@@@!") && !line.starts_with("\\\\\\!")))
        return Error(ErrorKind::MissingDeclaration, decl_at);
    const char sigil = line[0];
    std::string_view rest = trim_end(line.substr(4));
    std::size_t at = rest.find('@');
    std::string_view name = rest.substr(0, at);
    std::optional<std::string_view> version;
    if (at != std::string_view::npos) version = rest.substr(at + 1);
    if (!is_valid_name(name) || (version && !valid_version(*version)))
        return Error(ErrorKind::InvalidDeclaration, decl_at, std::string(rest));
    if (name == "ovren")
        return Error(ErrorKind::InvalidDeclaration, decl_at,
                     "`ovren` declares a dialektos definition file, not a document; process it "
                     "as a definition");

    // The declaration is copied before the blocks are read: the text behind the parse may be
    // given back as it goes.
    ParseResult result;
    result.document.dialektos = std::string(name);
    if (version) result.document.version = std::string(*version);
    OVREN_TRY(Dialektos dialektos, lookup(directory, result.document.dialektos));

    state.lines.blank_before(decl + 1);
    state.keep_spans = keep_spans;
    state.keep_tree = keep_tree;
    state.top_level_sink = top_level_sink;
    state.read_front = read_front;
    state.events = events;
    state.streamed_depth = events ? 1 : 0;
    if (keep_spans) state.spans.reserve(span_capacity(state.lines, sigil, text.size()));
    state.path = path;
    state.directory = std::move(directory);
    state.position = decl + 1;
    state.depth = 0;
    state.sigil = sigil;
    state.lookup = std::move(lookup);
    OVREN_TRY(Blocks blocks, parse_blocks(state, dialektos, std::nullopt));

    result.document.blocks = std::move(blocks);
    result.spans = std::move(state.spans);
    result.dialektos = std::move(dialektos);
    result.anaphora = state.anaphora;
    return result;
}

}  // namespace parser

Result<ParseResult> parse_document_text(std::string_view text, const std::string& path) {
    LoadScope scope;  // the dialektoi of one document are each resolved once
    return parser::parse_document_text_with(text, path, &resolve_dialektos_near);
}

Result<Document> parse_document(std::string_view text, const std::string& path) {
    LoadScope scope;
    OVREN_TRY(ParseResult r,
              parser::parse_document_text_with(text, path, &resolve_dialektos_near, false));
    return std::move(r.document);
}

Result<Document> parse_document_streamed(std::string_view text, const std::string& path,
                                        const TopLevelSink& sink) {
    LoadScope scope;
    OVREN_TRY(ParseResult r,
              parser::parse_document_text_with(text, path, &resolve_dialektos_near, false, &sink));
    return std::move(r.document);
}

Result<ParseResult> parse_document_streamed(std::string_view text, const std::string& path,
                                           const TopLevelSink& sink, const ReadFront& read_front) {
    LoadScope scope;
    return parser::parse_document_text_with(text, path, &resolve_dialektos_near, false, &sink, &read_front);
}

Result<Document> parse_document_events(std::string_view text, const std::string& path, BlockEvents& events,
                                       const ReadFront& read_front) {
    LoadScope scope;
    OVREN_TRY(ParseResult r, parser::parse_document_text_with(text, path, &resolve_dialektos_near, false, nullptr,
                                                             read_front ? &read_front : nullptr, &events));
    return std::move(r.document);
}

Result<Document> parse_document_events(ArrivingText& text, const std::string& path, BlockEvents& events,
                                       const ReadFront& read_front) {
    LoadScope scope;
    OVREN_TRY(ParseResult r, parser::parse_document_text_with({}, path, &resolve_dialektos_near, false, nullptr,
                                                             read_front ? &read_front : nullptr, &events, &text));
    return std::move(r.document);
}

Result<ParseResult> parse_document_full(std::string_view text, const std::string& path) {
    return parse_document_text(text, path);
}

// The file is mapped rather than copied, and the pages behind the parse are given back as it
// goes: the tree copies what it keeps. The parse skips a leading byte order mark.
Result<Document> parse_document_file(const std::string& path) {
    OVREN_TRY(FileBytes file, map_file_bytes(path));
    const std::string_view bytes = file.view();
    if (!is_valid_utf8(bytes)) return Error(ErrorKind::InvalidUtf8);
    if (!is_nfc(bytes)) return parse_document(to_nfc(std::string(bytes)), path);
    const ReadFront release = [&file](const char* front) { file.release_before(front); };
    LoadScope scope;
    OVREN_TRY(ParseResult r,
              parser::parse_document_text_with(bytes, path, &resolve_dialektos_near, false, nullptr, &release));
    return std::move(r.document);
}

namespace {

// The file mapped and parsed as parse_source_text parses a text; `keep_tree` false keeps
// nothing of a document's tree.
Result<ParsedSource> parse_mapped_source(const std::string& path, bool keep_tree) {
    OVREN_TRY(FileBytes file, map_file_bytes(path));
    std::string_view bytes = file.view();
    if (!is_valid_utf8(bytes)) return Error(ErrorKind::InvalidUtf8);
    // The parse reads the bytes once, front to back, and the tree copies what it keeps, so the
    // pages behind the parse are given back as it goes.
    const ReadFront release = [&file](const char* front) { file.release_before(front); };
    return parser::parse_source_with(bytes, path, &release, keep_tree);
}

}  // namespace

Result<ParsedSource> parse_source_file(const std::string& path) { return parse_mapped_source(path, true); }

Status check_source_file(const std::string& path) {
    OVREN_TRY(ParsedSource parsed, parse_mapped_source(path, false));
    (void)parsed;
    return {};
}

Status check_source_text(std::string_view text, const std::string& path) {
    OVREN_TRY(ParsedSource parsed, parser::parse_source_with(text, path, nullptr, false));
    (void)parsed;
    return {};
}

}  // namespace ovren
