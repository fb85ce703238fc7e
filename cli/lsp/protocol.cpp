/*
 * Turns a byte stream into messages and messages back into text. Inward, FrameReader pulls chunks
 * from a ByteSource and cuts out one body per Content-Length header; parse_message then bounds the
 * nesting, builds the value through MovingBuilder and sorts it into one of the Message
 * alternatives. Outward, encode_message writes the JSON text and frame_body puts the header before
 * it. Broken framing is an error that ends the reading of a body, whereas a bad body is returned
 * as a Malformed value, because the stream is still aligned on the next message. Bytes read beyond
 * one body wait in the FrameReader's buffer, so one reader must serve the whole stream.
 */
#include "protocol.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "unicode/unicode.hpp"

namespace ovren::lsp {
namespace {

// The size asked of the source at once. A chunk may hold several small messages or a part of a
// large one.
constexpr std::size_t kReadChunk = 64 * 1024;

// The error code is empty because no system call failed; the text carries the whole reason.
Error framing_error(std::string text) { return Error::io(std::error_code(), std::move(text)); }

// Folds ASCII letters only and does not depend on the locale, so `content-length` matches
// `Content-Length`.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Returns a part of the given view, not a copy. A value made only of blanks becomes empty, which
// next_body refuses as a length.
std::string_view trim_spaces(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The deepest nesting of arrays and objects in a JSON text, counted without parsing it, so
// that the recursive parts of the JSON library never meet a deeper value.
bool nesting_within(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string and brackets after it are still taken as text.
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // With a limit of 2, `[[1]]` passes and `[[[` fails at its third bracket.
            if (++depth > limit) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // Mismatched or surplus closing brackets are not reported here: the parser stops at
            // them. The test for `depth > 0` keeps the unsigned count from wrapping.
            --depth;
        }
    }
    return true;
}

// Integers of either sign pass; null and fractions such as 1.5 do not.
bool valid_id(const Json& id) { return id.is_string() || id.is_number_integer(); }

// The JSON library's account of a parse failure, without its exception tag, cut short and
// made valid UTF-8: it goes back to the client inside a JSON text.
std::string parser_detail(std::string_view what) {
    if (what.starts_with("[json.exception.")) {
        std::size_t close = what.find("] ");
        if (close != std::string_view::npos) what.remove_prefix(close + 2);
    }
    constexpr std::size_t kMaxDetail = 200;
    // The cut counts bytes and may split a character, so the repair to valid UTF-8 comes after it.
    if (what.size() > kMaxDetail) return utf8_lossy(what.substr(0, kMaxDetail)) + "...";
    return utf8_lossy(what);
}

// Builds the value of a JSON text as the library's own parser does, but takes each string
// out of the reader's buffer instead of copying it: a document's text is decoded once, into
// the string that then keeps it.
class MovingBuilder {
public:
    // The builder keeps a reference, so `root` must outlive it. After a failed parse `root` may
    // hold a partly built value.
    explicit MovingBuilder(Json& root) : root_(root) {}

    // Returning true tells the parser to go on; parse_error returns false to stop it.
    bool null() { return put(nullptr); }
    bool boolean(bool v) { return put(v); }
    bool number_integer(Json::number_integer_t v) { return put(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return put(v); }
    bool number_float(Json::number_float_t v, const std::string&) { return put(v); }
    bool string(std::string& v) { return put(std::move(v)); }
    bool binary(Json::binary_t& v) { return put(Json::binary(std::move(v))); }
    bool start_object(std::size_t) { return open(Json::object()); }
    // Comes between start_object and the member's value, so the innermost open container is an
    // object here. The member is created as null, and `slot_` points at it until place fills it.
    bool key(std::string& k) {
        // A repeated key keeps the last value, as the library's parser does.
        slot_ = &(*open_.back())[std::move(k)];
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const Json::exception& e) {
        // The text is copied because the exception does not outlive this call.
        error_ = e.what();
        return false;
    }

    const std::string& error() const { return error_; }

private:
    // Places a value where the text puts it: the root, the next element of the open array,
    // or the member whose key came last.
    Json* place(Json v) {
        // No open container means that this value is the root of the text.
        if (open_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        Json& parent = *open_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(v));
            return &parent.back();
        }
        *slot_ = std::move(v);
        return slot_;
    }
    bool put(Json v) {
        place(std::move(v));
        return true;
    }
    // The container is put into its parent while empty and filled there through the stored
    // pointer, so a finished subtree is not moved again.
    bool open(Json container) {
        open_.push_back(place(std::move(container)));
        return true;
    }
    bool close() {
        open_.pop_back();
        return true;
    }

    Json& root_;
    // These pointers stay valid because a parent array gets its next element only after the
    // current one is closed: a push_back that moves the elements cannot happen while one of them
    // is still listed here.
    std::vector<Json*> open_;  // the arrays and objects not yet closed, innermost last
    // A nested object overwrites this, which does no harm: once it is closed, the outer object's
    // next event is a new key or its own end.
    Json* slot_ = nullptr;
    std::string error_;
};

}  // namespace

Response result_response(Json id, Json result) {
    return Response{std::move(id), std::move(result), std::nullopt};
}

Response error_response(Json id, int code, std::string message) {
    // The null result is a filler, since the writers leave out `result` when an error is set.
    return Response{std::move(id), nullptr, ResponseError{code, std::move(message)}};
}

Json message_to_json(const Message& message) {
    Json out = Json::object();
    out["jsonrpc"] = "2.0";
    if (const auto* req = std::get_if<Request>(&message)) {
        out["id"] = req->id;
        out["method"] = req->method;
        // Null and absent params are the same in a Request, and both are written without the
        // member.
        if (!req->params.is_null()) out["params"] = req->params;
    } else if (const auto* note = std::get_if<Notification>(&message)) {
        out["method"] = note->method;
        if (!note->params.is_null()) out["params"] = note->params;
    } else if (const auto* bad = std::get_if<Malformed>(&message)) {
        // Recurses once at most, because malformed_response gives a Response.
        return message_to_json(malformed_response(*bad));
    } else {
        const auto& resp = std::get<Response>(message);
        out["id"] = resp.id;
        if (resp.error) {
            out["error"] = Json{{"code", resp.error->code}, {"message", resp.error->message}};
        } else {
            out["result"] = resp.result;
        }
    }
    return out;
}

// The object is left open and the members are in sorted order, so that the text matches what the
// library would write for the whole response.
std::string response_head(const Json& id) {
    std::string out = "{\"id\":";
    append_json(out, id);
    out += ",\"jsonrpc\":\"2.0\",\"result\":";
    return out;
}

// Uses the library's serializer directly because dump() would build a separate string first. The
// flags ask for compact output with non-ASCII text unescaped. When it throws, `out` may already
// hold part of the value, so a caller must discard it.
void append_json(std::string& out, const Json& value) {
    nlohmann::detail::serializer<Json> writer(
        nlohmann::detail::output_adapter<char, std::string>(out), ' ',
        Json::error_handler_t::strict);
    writer.dump(value, false, false, 0);
}

Result<std::string> encode_message(const Message& message) {
    // Written member by member straight into the text, in the order the JSON library would
    // sort them, so that a large result is never copied into an envelope first.
    std::string out;
    // append_json throws on text that is not UTF-8; the catch below turns that into an ordinary
    // error, and the partial text is dropped.
    try {
        if (const auto* req = std::get_if<Request>(&message)) {
            out += "{\"id\":";
            append_json(out, req->id);
            out += ",\"jsonrpc\":\"2.0\",\"method\":";
            append_json(out, req->method);
            if (!req->params.is_null()) {
                out += ",\"params\":";
                append_json(out, req->params);
            }
        } else if (const auto* note = std::get_if<Notification>(&message)) {
            out += "{\"jsonrpc\":\"2.0\",\"method\":";
            append_json(out, note->method);
            if (!note->params.is_null()) {
                out += ",\"params\":";
                append_json(out, note->params);
            }
        } else if (const auto* bad = std::get_if<Malformed>(&message)) {
            return encode_message(malformed_response(*bad));
        } else {
            const auto& resp = std::get<Response>(message);
            // `error` sorts before `id`, so this form cannot start with response_head. The brace
            // of the inner object is closed here, that of the outer one after the branches.
            if (resp.error) {
                out += "{\"error\":{\"code\":" + std::to_string(resp.error->code) +
                       ",\"message\":";
                append_json(out, resp.error->message);
                out += "},\"id\":";
                append_json(out, resp.id);
                out += ",\"jsonrpc\":\"2.0\"";
            } else {
                out = response_head(resp.id);
                append_json(out, resp.result);
            }
        }
    } catch (const Json::exception& e) {
        return Error::message(std::string("cannot encode message as JSON: ") + e.what());
    }
    out += '}';
    return out;
}

// The length counts bytes, not characters: the body `{}` gives `Content-Length: 2`, an empty line
// and the body.
std::string frame_body(std::string_view body) {
    std::string out = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    out.append(body);
    return out;
}

Message parse_message(std::string_view body) {
    // This must come before the parse, since later work on the value, such as writing it out,
    // recurses once per level.
    if (!nesting_within(body, kMaxJsonDepth))
        return Malformed{nullptr, kParseError,
                         "Parse error: JSON nested deeper than " + std::to_string(kMaxJsonDepth) +
                             " levels"};
    Json value;
    MovingBuilder builder(value);
    // On failure the parser has called parse_error, so the builder holds the reason.
    if (!Json::sax_parse(body, &builder))
        return Malformed{nullptr, kParseError, "Parse error: " + parser_detail(builder.error())};
    if (value.is_array())
        return Malformed{nullptr, kInvalidRequest, "Invalid request: batches are not supported"};
    if (!value.is_object())
        return Malformed{nullptr, kInvalidRequest, "Invalid request: not a JSON object"};

    auto method_it = value.find("method");
    auto id_it = value.find("id");
    auto params_it = value.find("params");
    const bool has_id = id_it != value.end();
    // The id to echo in an error: only one the client could have meant as a request's.
    Json echo = has_id && valid_id(*id_it) ? *id_it : Json();
    // The members present decide the kind: a method with an id is a request, a method alone a
    // notification, and an id alone a response.
    if (method_it != value.end()) {
        if (!method_it->is_string())
            return Malformed{std::move(echo), kInvalidRequest,
                             "Invalid request: the method is not a string"};
        // An explicit null id is refused here and not read as a notification, which must have no
        // id at all.
        if (has_id && !valid_id(*id_it))
            return Malformed{nullptr, kInvalidRequest,
                             "Invalid request: the id is neither an integer nor a string"};
        Json params;
        if (params_it != value.end()) {
            if (!params_it->is_null() && !params_it->is_object() && !params_it->is_array())
                return Malformed{std::move(echo), kInvalidRequest,
                                 "Invalid request: the params are neither an object nor an array"};
            params = std::move(*params_it);
        }
        // The parts are moved out of `value`, which is not used again. The iterators stay valid
        // because moving from a member does not remove it.
        std::string method = std::move(method_it->get_ref<std::string&>());
        if (!has_id) return Notification{std::move(method), std::move(params)};
        return Request{std::move(*id_it), std::move(method), std::move(params)};
    }
    // The id of a response is not held to valid_id, so an error response with a null id is
    // accepted.
    if (has_id) {
        Response resp;
        resp.id = std::move(*id_it);
        if (auto r = value.find("result"); r != value.end()) resp.result = std::move(*r);
        // An `error` that is not an object is ignored. Inside one, a code that is not an integer
        // stays 0 and a message that is not a string stays empty.
        if (auto e = value.find("error"); e != value.end() && e->is_object()) {
            ResponseError err;
            if (auto c = e->find("code"); c != e->end() && c->is_number_integer())
                err.code = c->get<int>();
            if (auto m = e->find("message"); m != e->end() && m->is_string())
                err.message = m->get<std::string>();
            resp.error = std::move(err);
        }
        return resp;
    }
    return Malformed{nullptr, kInvalidRequest,
                     "Invalid request: neither a request, a notification nor a response"};
}

Response malformed_response(const Malformed& malformed) {
    return error_response(malformed.id, malformed.code, malformed.message);
}

std::string describe_message(const Message& message) {
    const char* what = std::holds_alternative<Request>(message)        ? "request "
                       : std::holds_alternative<Notification>(message) ? "notification "
                       : std::holds_alternative<Malformed>(message)    ? "malformed message "
                                                                       : "response ";
    // The `replace` handler lets a message with invalid UTF-8 be described, where a strict one
    // would throw. A malformed message is shown as the error response that answers it.
    return what + message_to_json(message).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A request named "exit", which carries an id, does not count.
bool is_exit_notification(const Message& message) {
    const auto* note = std::get_if<Notification>(&message);
    return note && note->method == "exit";
}

Result<std::size_t> StringSource::read(char* buffer, std::size_t size) {
    std::size_t n = std::min(size, bytes_.size() - pos_);
    // The copy is skipped at the end of input, where an empty view may have a null data pointer.
    // The 0 returned then is the end signal.
    if (n > 0) std::memcpy(buffer, bytes_.data() + pos_, n);
    pos_ += n;
    return n;
}

// After true there is at least one unread byte at `pos_`, which lets both callers make progress on
// each pass. Unread bytes are kept: a new read happens only when none are left.
Result<bool> FrameReader::fill() {
    if (pos_ < buffer_.size()) return true;
    buffer_.resize(kReadChunk);
    pos_ = 0;
    OVREN_TRY(std::size_t n, source_.read(buffer_.data(), buffer_.size()));
    // Shrinking to the bytes read makes the buffer's size the end of the valid data.
    buffer_.resize(n);
    return n > 0;
}

Result<std::optional<std::string>> FrameReader::header_line(bool first) {
    std::string line;
    while (true) {
        OVREN_TRY(bool more, fill());
        if (!more) {
            // Input may end cleanly only before the first byte of a message; after a complete
            // header line, or inside one, the end is an error.
            if (first && line.empty()) return std::optional<std::string>();
            return framing_error("malformed header: input ended inside a message header");
        }
        const char* start = buffer_.data() + pos_;
        std::size_t avail = buffer_.size() - pos_;
        const void* nl = std::memchr(start, '\n', avail);
        std::size_t take = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - start) + 1
                              : avail;
        // The extra 2 leave room for CR LF, so a line may have 8192 bytes of its own. Testing
        // before the append keeps a line without an end from growing past that.
        if (line.size() + take > kMaxHeaderLine + 2)
            return framing_error("malformed header: header line longer than " +
                                 std::to_string(kMaxHeaderLine) + " bytes");
        line.append(start, take);
        pos_ += take;
        if (nl) break;
    }
    // The loop ends only after a line feed, so the last byte is known and the one before it is
    // tested. A lone line feed is refused; CR LF alone gives the empty line that ends the headers.
    if (line.size() < 2 || line[line.size() - 2] != '\r')
        return framing_error("malformed header: a header line does not end with CR LF");
    line.resize(line.size() - 2);
    return std::optional<std::string>(std::move(line));
}

Result<std::optional<std::string>> FrameReader::next_body() {
    std::optional<std::size_t> length;
    bool first = true;
    while (true) {
        OVREN_TRY(std::optional<std::string> line, header_line(first));
        if (!line) return std::optional<std::string>();
        first = false;
        if (line->empty()) break;
        std::string_view text = *line;
        std::size_t colon = text.find(':');
        if (colon == std::string_view::npos)
            return framing_error("malformed header: `" + std::string(text) + "`");
        std::string_view name = trim_spaces(text.substr(0, colon));
        std::string_view value = trim_spaces(text.substr(colon + 1));
        // Other headers are skipped, but they have already had to contain a colon.
        if (!equals_ignoring_case(name, "Content-Length")) continue;
        // A repeated header is refused even when both values agree.
        if (length) return framing_error("malformed header: Content-Length given twice");
        if (value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos)
            return framing_error("malformed header: invalid Content-Length `" +
                                 std::string(value) + "`");
        std::size_t n = 0;
        for (char c : value) {
            n = n * 10 + static_cast<std::size_t>(c - '0');
            // Tested after each digit, so a long run of digits is refused before `n` can overflow
            // a 64-bit size. 1073741824 is the largest length accepted.
            if (n > kMaxContentLength)
                return framing_error("message body larger than " +
                                     std::to_string(kMaxContentLength) + " bytes");
        }
        length = n;
    }
    if (!length) return framing_error("malformed header: no Content-Length");

    // The body grows as its bytes arrive: a large announced length reserves nothing.
    std::string body;
    while (body.size() < *length) {
        OVREN_TRY(bool more, fill());
        if (!more) return framing_error("input ended inside a message body");
        // Takes no more than the body still needs, leaving the next message's bytes in the buffer.
        // For a length of 100000 with a 26-byte header and full reads, the first pass takes 65510
        // bytes and the second 34490. A length of 0 skips the loop and gives an empty body, which
        // differs from the nothing returned at the end of input.
        std::size_t take = std::min(*length - body.size(), buffer_.size() - pos_);
        body.append(buffer_.data() + pos_, take);
        pos_ += take;
    }
    return std::optional<std::string>(std::move(body));
}

}  // namespace ovren::lsp
