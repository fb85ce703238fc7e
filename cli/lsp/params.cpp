/*
 * Checks the JSON params of a message field by field and turns them into plain records. Each
 * decoder first requires an object, then takes its fields in a fixed order, and the first failing
 * check is returned at once through the OVREN_TRY macros, so one error text names one problem.
 * Some fields, such as `version` and `languageId`, are checked for their type and then dropped.
 * The small helpers return pointers into the caller's JSON, which must stay unchanged while they
 * are in use. The two decoders that take a mutable `params` move the document text out as their
 * last step, after their checks have passed.
 */
#include "params.hpp"

#include <limits>

#include <uriparser/Uri.h>

namespace ovren::lsp {
namespace {

// Gives the found value for the text of invalid_type: scalars are shown with their value, arrays
// and objects by kind alone, so that a large container is not written into an error.
std::string describe_value(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
        case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
        case Json::value_t::string: {
            std::string s = v.get<std::string>();
            // The cut counts bytes: a string of 65 bytes is shown as its first 64 followed by
            // "...".
            if (s.size() > 64) s = s.substr(0, 64) + "...";
            // Wrapping the text in Json again quotes it and escapes control characters. The cut
            // above may have split a multi-byte character, which the `replace` handler turns into
            // a replacement character where the default one would throw.
            return "string " + Json(s).dump(-1, ' ', false, Json::error_handler_t::replace);
        }
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "value";
    }
}

Error invalid_type(const Json& v, std::string_view expected) {
    return Error::message("invalid type: " + describe_value(v) + ", expected " + std::string(expected));
}

Error missing(std::string_view field) {
    return Error::message("missing field `" + std::string(field) + "`");
}

// The params as a record: they must be a JSON object.
Status expect_object(const Json& v, std::string_view record) {
    if (!v.is_object()) return invalid_type(v, "struct " + std::string(record));
    return {};
}

// A required field; an optional field present as null counts as absent.
Result<const Json*> required(const Json& obj, std::string_view name) {
    // A member that is present but null is returned like any other, so the caller's type check
    // reports it as "invalid type: null" and not as a missing field.
    auto it = obj.find(name);
    if (it == obj.end()) return missing(name);
    return &*it;
}

// Null stands for absent as well as for an explicit JSON null; a caller cannot tell the two apart.
const Json* optional_field(const Json& obj, std::string_view name) {
    auto it = obj.find(name);
    if (it == obj.end() || it->is_null()) return nullptr;
    return &*it;
}

Result<std::string> string_field(const Json& obj, std::string_view name) {
    OVREN_TRY(const Json* v, required(obj, name));
    if (!v->is_string()) return invalid_type(*v, "a string");
    return v->get<std::string>();
}

// Accepts 0 to 4294967295; 4294967296, -1 and 1.0 are refused, the last because it is held as a
// float.
Result<std::uint32_t> u32_value(const Json& v) {
    if (v.is_number_unsigned() && v.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max())
        return static_cast<std::uint32_t>(v.get<std::uint64_t>());
    // Covers values held as signed. The library counts unsigned values as integers too, so one
    // refused above is tested again here: 4294967296 fails the upper bound, and
    // 18446744073709551615 reads as -1 and fails the lower one.
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0 &&
        v.get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max())
        return static_cast<std::uint32_t>(v.get<std::int64_t>());
    return invalid_type(v, "u32");
}

Result<std::uint32_t> u32_field(const Json& obj, std::string_view name) {
    OVREN_TRY(const Json* v, required(obj, name));
    return u32_value(*v);
}

// Checks a required field without handing its value back, for fields the records do not keep.
Status i32_field(const Json& obj, std::string_view name) {
    OVREN_TRY(const Json* v, required(obj, name));
    // The signed half excludes unsigned values on purpose: 18446744073709551615 read as signed
    // would be -1 and pass as an i32.
    bool ok = (v->is_number_unsigned() &&
               v->get<std::uint64_t>() <= std::uint64_t{std::numeric_limits<std::int32_t>::max()}) ||
              (v->is_number_integer() && !v->is_number_unsigned() &&
               v->get<std::int64_t>() >= std::numeric_limits<std::int32_t>::min() &&
               v->get<std::int64_t>() <= std::numeric_limits<std::int32_t>::max());
    if (!ok) return invalid_type(*v, "i32");
    return {};
}

// The URI is returned exactly as received, even when it was accepted only after escaping, so that
// it still matches the client's own spelling.
Result<std::string> uri_field(const Json& obj) {
    OVREN_TRY(std::string uri, string_field(obj, "uri"));
    if (!is_acceptable_uri(uri)) return Error::message("invalid URI `" + uri + "`");
    return uri;
}

// `line` is checked before `character`, so when both are missing the error names `line`.
Result<Position> position_value(const Json& v) {
    OVREN_TRY_STATUS(expect_object(v, "Position"));
    Position p;
    OVREN_TRY(p.line, u32_field(v, "line"));
    OVREN_TRY(p.character, u32_field(v, "character"));
    return p;
}

Result<Position> position_field(const Json& obj, std::string_view name) {
    OVREN_TRY(const Json* v, required(obj, name));
    return position_value(*v);
}

// Both ends are decoded for their checks alone; no value is passed on.
Status range_value(const Json& v) {
    OVREN_TRY_STATUS(expect_object(v, "Range"));
    OVREN_TRY(Position start, position_field(v, "start"));
    OVREN_TRY(Position end, position_field(v, "end"));
    (void)start;
    (void)end;
    return {};
}

// The `uri` of the params' `textDocument`, whose record is named for the error text.
Result<std::string> text_document_uri(const Json& params, std::string_view record) {
    OVREN_TRY(const Json* doc, required(params, "textDocument"));
    OVREN_TRY_STATUS(expect_object(*doc, record));
    return uri_field(*doc);
}

}  // namespace

namespace {

// Takes the text by its two ends, so it need not end in a null character. When parsing fails the
// library has already released what it allocated, so only the successful path frees.
bool parses_as_absolute_uri(std::string_view uri) {
    UriUriA parsed;
    const char* error_pos = nullptr;
    if (uriParseSingleUriExA(&parsed, uri.data(), uri.data() + uri.size(), &error_pos) !=
        URI_SUCCESS)
        return false;
    // A relative reference such as `src/a` parses too but has no scheme. This is read before the
    // members are freed.
    bool absolute = parsed.scheme.first != nullptr;
    uriFreeUriMembersA(&parsed);
    return absolute;
}

// Characters that editors leave unescaped in the file names they put into URIs: everything
// beyond ASCII, and the ASCII characters that are neither reserved nor unreserved but are not
// delimiters either (brackets, braces, bar, backslash, caret, backtick).
bool left_raw_by_clients(unsigned char c) {
    if (c >= 0x80) return true;
    switch (c) {
        // The percent sign is left out, so existing escapes are not escaped twice. A raw space,
        // quote or angle bracket is not listed either, and a URI with one stays refused.
        case '[': case ']': case '{': case '}': case '|': case '\\': case '^': case '`': return true;
        default: return false;
    }
}

}  // namespace

bool is_acceptable_uri(std::string_view uri) {
    if (parses_as_absolute_uri(uri)) return true;
    // Escaped as a strict client would have written it; the URI is kept as received.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    // Each escape adds two bytes, so the spare 16 cover eight of them before the string may have
    // to grow.
    escaped.reserve(uri.size() + 16);
    bool changed = false;
    for (char ch : uri) {
        auto c = static_cast<unsigned char>(ch);
        if (left_raw_by_clients(c)) {
            // One byte becomes three characters, its high half first: `é` in UTF-8 is C3 A9 and is
            // written as `%C3%A9`.
            escaped += '%';
            escaped += kHex[c >> 4];
            escaped += kHex[c & 15];
            changed = true;
        } else {
            escaped += ch;
        }
    }
    // With nothing escaped the text equals the one that failed above, so a second parse is
    // skipped.
    return changed && parses_as_absolute_uri(escaped);
}

Result<DidOpenParams> decode_did_open(Json& params) {
    OVREN_TRY_STATUS(expect_object(params, "DidOpenTextDocumentParams"));
    OVREN_TRY(const Json* doc, required(params, "textDocument"));
    OVREN_TRY_STATUS(expect_object(*doc, "TextDocumentItem"));
    DidOpenParams out;
    OVREN_TRY(out.uri, uri_field(*doc));
    OVREN_TRY(std::string language, string_field(*doc, "languageId"));
    (void)language;
    OVREN_TRY_STATUS(i32_field(*doc, "version"));
    OVREN_TRY(const Json* text, required(*doc, "text"));
    // This check must come before the move below: get_ref throws when the value is not a string.
    if (!text->is_string()) return invalid_type(*text, "a string");
    // The text is taken out of the params, not copied: it may be the whole document.
    out.text = std::move(params["textDocument"]["text"].get_ref<std::string&>());
    return out;
}

Result<DidChangeParams> decode_did_change(Json& params) {
    OVREN_TRY_STATUS(expect_object(params, "DidChangeTextDocumentParams"));
    OVREN_TRY(const Json* doc, required(params, "textDocument"));
    OVREN_TRY_STATUS(expect_object(*doc, "VersionedTextDocumentIdentifier"));
    DidChangeParams out;
    OVREN_TRY(out.uri, uri_field(*doc));
    OVREN_TRY_STATUS(i32_field(*doc, "version"));
    OVREN_TRY(const Json* changes, required(params, "contentChanges"));
    if (!changes->is_array()) return invalid_type(*changes, "a sequence");
    // Every change is checked, including those whose text is superseded, so one bad entry refuses
    // the whole notification. For texts "a", "b", "c" the record gets "c".
    for (const Json& change : *changes) {
        OVREN_TRY_STATUS(expect_object(change, "TextDocumentContentChangeEvent"));
        if (const Json* range = optional_field(change, "range")) OVREN_TRY_STATUS(range_value(*range));
        if (const Json* length = optional_field(change, "rangeLength")) {
            OVREN_TRY(std::uint32_t n, u32_value(*length));
            (void)n;
        }
        OVREN_TRY(const Json* text, required(change, "text"));
        if (!text->is_string()) return invalid_type(*text, "a string");
    }
    // back() must not be called on an empty array; in that case `last_text` stays unset.
    if (!changes->empty())
        out.last_text = std::move(params["contentChanges"].back()["text"].get_ref<std::string&>());
    return out;
}

Result<TextDocumentParams> decode_did_close(const Json& params) {
    return decode_text_document_params(params, "DidCloseTextDocumentParams");
}

// `record` serves only to name the expected structure when the params are not an object, which
// lets several requests share this decoder.
Result<PositionParams> decode_position_params(const Json& params, const char* record) {
    OVREN_TRY_STATUS(expect_object(params, record));
    PositionParams out;
    OVREN_TRY(out.uri, text_document_uri(params, "TextDocumentIdentifier"));
    OVREN_TRY(out.position, position_field(params, "position"));
    return out;
}

Result<ReferenceParams> decode_reference_params(const Json& params) {
    OVREN_TRY(PositionParams base, decode_position_params(params, "ReferenceParams"));
    ReferenceParams out{std::move(base.uri), base.position, false};
    OVREN_TRY(const Json* context, required(params, "context"));
    OVREN_TRY_STATUS(expect_object(*context, "ReferenceContext"));
    // A missing flag is an error; the `false` set above is a placeholder until the value is read.
    OVREN_TRY(const Json* include, required(*context, "includeDeclaration"));
    if (!include->is_boolean()) return invalid_type(*include, "a boolean");
    out.include_declaration = include->get<bool>();
    return out;
}

Result<TextDocumentParams> decode_text_document_params(const Json& params, const char* record) {
    OVREN_TRY_STATUS(expect_object(params, record));
    OVREN_TRY(std::string uri, text_document_uri(params, "TextDocumentIdentifier"));
    return TextDocumentParams{std::move(uri)};
}

Result<SelectionRangeParams> decode_selection_range_params(const Json& params) {
    OVREN_TRY_STATUS(expect_object(params, "SelectionRangeParams"));
    SelectionRangeParams out;
    OVREN_TRY(out.uri, text_document_uri(params, "TextDocumentIdentifier"));
    OVREN_TRY(const Json* positions, required(params, "positions"));
    if (!positions->is_array()) return invalid_type(*positions, "a sequence");
    out.positions.reserve(positions->size());
    // Positions keep the client's order and duplicates, so results can be matched to them by
    // index. One invalid position fails the whole request, and an empty array gives an empty list.
    for (const Json& p : *positions) {
        OVREN_TRY(Position pos, position_value(p));
        out.positions.push_back(pos);
    }
    return out;
}

}  // namespace ovren::lsp
