/*
 * Serves the Language Server Protocol over a Connection, one message at a time. run_loop completes
 * the handshake, then keeps one DocumentStore for the session: notifications change it and publish
 * diagnostics from it, requests read it. handle_request turns a method name into a Method, decodes
 * the params, and answers either through serve, which builds a Json tree, or through two senders
 * that write long replies directly as text. A Status error travels up and ends the session,
 * whereas undecodable params or an allocation failure inside a handler cost only that message.
 * Pointers from the store must not be kept past its next change.
 */
#include "server.hpp"

#include <charconv>
#include <iostream>
#include <new>

#include "params.hpp"
#include "unicode/unicode.hpp"
#include "structure.hpp"
#include "transport.hpp"

namespace ovren::lsp {
namespace {

using namespace std::string_view_literals;

// These overloads stand above array_of because the template finds them by ordinary lookup where it
// is defined; one added further down this unnamed namespace would not be found.
Json to_json(const Position& p) { return Json{{"line", p.line}, {"character", p.character}}; }
Json to_json(const Range& r) { return Json{{"start", to_json(r.start)}, {"end", to_json(r.end)}}; }

Json to_json(const Location& l) { return Json{{"uri", l.uri}, {"range", to_json(l.range)}}; }

Json to_json(const Diagnostic& d) {
    // Severity 1 is Error in the protocol, so every diagnostic is shown as an error.
    return Json{{"range", to_json(d.range)},
                {"severity", 1},
                {"source", "ovren"},
                {"message", d.message}};
}

Json to_json(const Hover& h) {
    return Json{{"contents", {{"kind", "markdown"}, {"value", h.markdown}}},
                {"range", to_json(h.range)}};
}

Json to_json(const FoldingRange& f) {
    return Json{{"startLine", f.start_line}, {"endLine", f.end_line}};
}

// Nested from the outermost range inwards: each range holds its parent.
Json to_json(const SelectionRange& s) {
    Json out;
    for (auto it = s.ranges.rbegin(); it != s.ranges.rend(); ++it) {
        Json inner{{"range", to_json(*it)}};
        if (!out.is_null()) inner["parent"] = std::move(out);
        out = std::move(inner);
    }
    return out;
}

template <typename T>
Json array_of(const std::vector<T>& items) {
    // An explicit array, so that no items encode as [] and not as null.
    Json out = Json::array();
    for (const T& item : items) out.push_back(to_json(item));
    return out;
}

Error protocol_error(std::string text) { return Error::message(std::move(text)); }

// Runs one message's handling; none when an allocation failed inside it, so that the
// message fails instead of the process.
template <typename F>
std::optional<Status> within_memory(F&& handle) {
    // An error Status returned by the handler passes through as a value, so the caller can tell it
    // from the empty result of a failed allocation. Exceptions other than bad_alloc are not held
    // back.
    try {
        return handle();
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// The next message that is not malformed; each malformed one on the way is answered with its
// error. Nothing when the input closes or the timeout passes first.
Result<Incoming> receive_wellformed(Connection& connection,
                                    std::optional<std::chrono::milliseconds> timeout) {
    while (true) {
        // The timeout bounds each receive on its own, so a malformed message starts the wait
        // afresh.
        Incoming in = connection.receive(timeout);
        // This test must come before the message is dereferenced: callers get TimedOut and Closed
        // unchanged and have to check the kind themselves.
        if (in.kind != Incoming::Kind::Received) return in;
        const auto* bad = std::get_if<Malformed>(&*in.message);
        if (!bad) return in;
        OVREN_TRY_STATUS(connection.send(malformed_response(*bad)));
    }
}

// Runs in two phases: a loop that lasts until "initialize" has been answered, then a single read
// that must yield "initialized". Closed input is an error in both, while in run_loop it is an
// ordinary end.
Status handshake(Connection& connection) {
    while (true) {
        OVREN_TRY(Incoming in, receive_wellformed(connection, std::nullopt));
        if (in.kind != Incoming::Kind::Received) return protocol_error("disconnected channel");
        Message& message = *in.message;
        if (auto* request = std::get_if<Request>(&message)) {
            if (request->method == "initialize") {
                Json result{{"capabilities", server_capabilities()}};
                OVREN_TRY_STATUS(connection.send(result_response(request->id, std::move(result))));
                break;
            }
            // A request must have an answer, so an early one is refused and the wait goes on.
            OVREN_TRY_STATUS(connection.send(error_response(
                request->id, kServerNotInitialized,
                "expected initialize request, got " + describe_message(message))));
            continue;
        }
        // Early notifications have no id to answer and are dropped. "exit" falls through to the
        // error below, as does a response.
        if (std::holds_alternative<Notification>(message) && !is_exit_notification(message))
            continue;
        return protocol_error("expected initialize request, got " + describe_message(message));
    }
    // Just one message is read here: a request in place of "initialized" ends the session with an
    // error and is not answered.
    OVREN_TRY(Incoming in, receive_wellformed(connection, std::nullopt));
    if (in.kind != Incoming::Kind::Received) return protocol_error("disconnected channel");
    const auto* note = std::get_if<Notification>(&*in.message);
    if (!note || note->method != "initialized")
        return protocol_error("expected initialized notification, got: " +
                              describe_message(*in.message));
    return {};
}

// A notification whose params do not decode: noted on standard error and shown to the user,
// since the document it names is not opened, changed or closed.
Status notice_malformed(Connection& connection, const ServerOptions& options,
                        const std::string& method, const Error& error) {
    // The method name and the error may carry bytes that are not UTF-8. They go to the notice
    // stream as they are, but pass through utf8_lossy for the client, since JSON text must be
    // valid UTF-8.
    std::string text = "Invalid notification\nMethod: " + method + "\n error: " + error.text();
    if (options.notices) {
        *options.notices << "ovren-lsp: ignoring malformed notification: " << text << "\n";
        options.notices->flush();
    }
    constexpr int kMessageTypeError = 1;
    return connection.send(Notification{
        "window/showMessage",
        Json{{"type", kMessageTypeError}, {"message", "ovren-lsp: " + utf8_lossy(text)}}});
}

// Each branch updates the store first and sends diagnostics second, because the analysis is made
// from the stored text. The URI is moved only in the last call that uses it.
Status handle_notification(Connection& connection, DocumentStore& store, Notification& note,
                           const ServerOptions& options) {
    if (note.method == "textDocument/didOpen") {
        Result<DidOpenParams> params = decode_did_open(note.params);
        if (!params) return notice_malformed(connection, options, note.method, params.error());
        store.insert_or_replace(params->uri, std::move(params->text));
        return publish_diagnostics_for(connection, store, std::move(params->uri));
    }
    if (note.method == "textDocument/didChange") {
        Result<DidChangeParams> params = decode_did_change(note.params);
        if (!params) return notice_malformed(connection, options, note.method, params.error());
        // Only the last text matters, since every change carries the whole document. When there is
        // none, the stored text stays and its diagnostics are sent again.
        if (params->last_text) store.insert_or_replace(params->uri, std::move(*params->last_text));
        return publish_diagnostics_for(connection, store, std::move(params->uri));
    }
    if (note.method == "textDocument/didClose") {
        Result<TextDocumentParams> params = decode_did_close(note.params);
        if (!params) return notice_malformed(connection, options, note.method, params.error());
        store.remove(params->uri);
        // The document has just left the store, so publish_diagnostics_for would send nothing. The
        // empty list is sent directly to clear what the client still shows.
        return send_diagnostics(connection, std::move(params->uri), {});
    }
    return {};
}

// After "shutdown" has been answered: only "exit" may follow.
Status await_exit(Connection& connection, const ServerOptions& options) {
    // Unlike the main loop, this wait has a limit, 30 seconds by default, so a client that never
    // sends "exit" cannot keep the server running.
    OVREN_TRY(Incoming in, receive_wellformed(connection, options.exit_timeout));
    if (in.kind == Incoming::Kind::TimedOut)
        return protocol_error("timed out waiting for exit notification");
    if (in.kind == Incoming::Kind::Closed)
        return protocol_error("channel disconnected waiting for exit notification");
    if (is_exit_notification(*in.message)) return {};
    return protocol_error("unexpected message during shutdown: " + describe_message(*in.message));
}

// The requests served. A new one needs its name in method_of, a case in decode_for, an answer in
// serve or a sender of its own, and an entry in server_capabilities.
enum class Method : std::uint8_t {
    Hover,
    Definition,
    References,
    FoldingRange,
    DocumentSymbol,
    SelectionRange,
    SemanticTokens,
};

// Names must match exactly. Of the semantic token requests only "full" is known, in line with the
// capabilities; other forms are answered as unhandled.
std::optional<Method> method_of(std::string_view name) {
    if (name == "textDocument/hover") return Method::Hover;
    if (name == "textDocument/definition") return Method::Definition;
    if (name == "textDocument/references") return Method::References;
    if (name == "textDocument/foldingRange") return Method::FoldingRange;
    if (name == "textDocument/documentSymbol") return Method::DocumentSymbol;
    if (name == "textDocument/selectionRange") return Method::SelectionRange;
    if (name == "textDocument/semanticTokens/full") return Method::SemanticTokens;
    return std::nullopt;
}

// What a request's params say, once decoded.
struct RequestParams {
    std::string uri;
    // Filled for hover, definition and references.
    Position position;
    bool include_declaration = false;
    // Filled for selection ranges alone, which may ask about several positions at once.
    std::vector<Position> positions;
};

// Decodes the params into the method's record.
Result<RequestParams> decode_for(Method method, const Json& params) {
    RequestParams out;
    // There is no default case, so compilers that check switches over enums can point out a Method
    // added without a decoder. A failed decode returns from inside OVREN_TRY.
    switch (method) {
        case Method::Hover:
        case Method::Definition: {
            OVREN_TRY(PositionParams p,
                      decode_position_params(
                          params, method == Method::Hover ? "HoverParams" : "DefinitionParams"));
            out.uri = std::move(p.uri);
            out.position = p.position;
            break;
        }
        case Method::References: {
            OVREN_TRY(ReferenceParams p, decode_reference_params(params));
            out.uri = std::move(p.uri);
            out.position = p.position;
            out.include_declaration = p.include_declaration;
            break;
        }
        case Method::SelectionRange: {
            OVREN_TRY(SelectionRangeParams p, decode_selection_range_params(params));
            out.uri = std::move(p.uri);
            out.positions = std::move(p.positions);
            break;
        }
        case Method::FoldingRange:
        case Method::DocumentSymbol:
        case Method::SemanticTokens: {
            const char* record = method == Method::FoldingRange     ? "FoldingRangeParams"
                                 : method == Method::DocumentSymbol ? "DocumentSymbolParams"
                                                                    : "SemanticTokensParams";
            OVREN_TRY(TextDocumentParams p, decode_text_document_params(params, record));
            out.uri = std::move(p.uri);
            break;
        }
    }
    return out;
}

// The result of a request; null when it cannot be served.
Json serve(Method method, const RequestParams& params, const DocumentStore& store) {
    // References come first because references_at looks up the model itself. A document without a
    // model gives null, whereas one with no references at the position gives an empty array.
    if (method == Method::References) {
        auto locations =
            references_at(store, params.uri, params.position, params.include_declaration);
        return locations ? array_of(*locations) : Json();
    }
    const std::string* text = store.find(params.uri);
    const DocumentModel* model = store.model(params.uri);
    // This check covers text too: the store has a model only for a URI it holds, so a model that
    // is not null means text can be dereferenced.
    if (!model) return nullptr;
    switch (method) {
        case Method::Hover: {
            std::optional<Hover> hover = hover_at(*model, *text, params.position);
            return hover ? to_json(*hover) : Json();
        }
        case Method::Definition: {
            std::optional<Range> range = definition_at(*model, params.position);
            // A definition is looked for in the same document, so the location reuses the
            // request's URI.
            return range ? to_json(Location{params.uri, *range}) : Json();
        }
        case Method::FoldingRange: return array_of(folding_ranges(model->outline.blocks));
        case Method::SelectionRange:
            return array_of(selection_ranges(params.positions, *model));
        // Semantic tokens and document symbols have their own senders in handle_request, and
        // references returned above, so none of them is served from here.
        default: return nullptr;
    }
}

// The tokens' integers are written straight into the response text: for a long document
// they are most of what the server sends.
Status send_semantic_tokens(Connection& connection, const Json& id, const std::string& uri,
                            const DocumentStore& store) {
    // Works from the text and not from the model, so a stored document without a model still gets
    // its tokens.
    const std::string* text = store.find(uri);
    if (!text) return connection.send(result_response(id, nullptr));
    // When no dialektos results, scan_lines is given null and scans without one.
    std::optional<Dialektos> dialektos = prepare_semantic_scan(*text, uri_to_path(uri));
    std::vector<std::uint32_t> data =
        encode_semantic_tokens(scan_lines(*text, dialektos ? &*dialektos : nullptr));
    std::string body = connection.reply_buffer();
    body += response_head(id);  // the id came from valid JSON: it encodes
    // Eleven characters per integer: ten digits for the largest, 4294967295, and a comma. The 16
    // cover the 12 characters of the opening and closing text.
    body.reserve(body.size() + data.size() * 11 + 16);
    body += "{\"data\":[";
    char digits[16];
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i > 0) body += ',';
        auto end = std::to_chars(digits, digits + sizeof digits, data[i]).ptr;
        body.append(digits, end);
    }
    // Closes the array, the result object and the response object, which response_head leaves open
    // at its result.
    body += "]}}";
    return connection.send_text(std::move(body));
}

void append_number(std::string& out, std::uint64_t n) {
    // The largest 64-bit value has 20 digits, so to_chars always has room and its error code need
    // not be read.
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

// A text as the JSON library writes it: quotes, backslashes and control characters escaped,
// everything else as it is. A text that is not UTF-8 goes to the library, which refuses it.
void append_json_text(std::string& out, std::string_view text) {
    if (!is_valid_utf8(text)) {
        append_json(out, Json(std::string(text)));
        return;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    // Start of the stretch not yet copied. Plain characters are only passed over, then copied in
    // one piece at the next escape or at the end. For a"b, the quote at index 1 copies a, adds the
    // escape and sets run to 2; b follows after the loop.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, because where char is signed the bytes of a multi-byte character would be
        // negative and count as control characters.
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.substr(run, i - run));
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 15];
        }
    }
    // After a final escape run equals the size, for which substr gives an empty view and does not
    // throw.
    out.append(text.substr(run));
    out += '"';
}

// Members in the order the JSON library writes them (by name), as to_json above would.
// The literal parts go in with their lengths known (string_view literals).
void append_range(std::string& out, const Range& r) {
    out += "{\"end\":{\"character\":"sv;
    append_number(out, r.end.character);
    out += ",\"line\":"sv;
    append_number(out, r.end.line);
    out += "},\"start\":{\"character\":"sv;
    append_number(out, r.start.character);
    out += ",\"line\":"sv;
    append_number(out, r.start.line);
    out += "}}"sv;
}

// A symbol's members after its children, and its closing brace.
void append_symbol_rest(std::string& out, const std::optional<std::string>& detail,
                        SymbolKind kind, std::string_view name, const Range& range,
                        const Range& selection_range) {
    // The caller has written the opening brace and, if there are children, their array with a
    // trailing comma, so no comma goes before the first member here. An absent detail is left out
    // altogether.
    if (detail) {
        out += "\"detail\":"sv;
        append_json_text(out, *detail);
        out += ',';
    }
    out += "\"kind\":"sv;
    append_number(out, static_cast<std::uint64_t>(kind));
    out += ",\"name\":"sv;
    append_json_text(out, name);
    out += ",\"range\":"sv;
    append_range(out, range);
    out += ",\"selectionRange\":"sv;
    append_range(out, selection_range);
    out += '}';
}

// Writes the symbols as they come into a JSON array, as the JSON library would write the
// tree of them: a block's members wait for its children, which are written first.
class SymbolWriter : public SymbolSink {
public:
    // Opens the outermost array, which finish closes; call finish once, after every open block has
    // been closed.
    explicit SymbolWriter(std::string& out) : out_(out) { out_ += '['; }
    void open(DocumentSymbol block, bool has_children) override {
        item();
        out_ += '{';
        // Whether children follow must be known now, because a block without any gets no
        // "children" member. After has_children is false, nothing may be written until the
        // matching close, or it would land inside the unfinished object.
        if (has_children) {
            out_ += "\"children\":["sv;
            first_.push_back(true);
        }
        // The block is kept until close, since its own members come after those of its children.
        open_.push_back({std::move(block), has_children});
    }
    void mark(const std::string& key, SymbolKind kind, const Range& range) override {
        item();
        out_ += '{';
        append_symbol_rest(out_, std::nullopt, kind, key, range, range);
    }
    void close() override {
        // These are references into the last element of open_, so it may be popped only after the
        // rest has been written.
        const auto& [s, has_children] = open_.back();
        if (has_children) {
            out_ += "],"sv;
            // Brings back the parent array's flag, already false by now, so the next sibling gets
            // its comma.
            first_.pop_back();
        }
        append_symbol_rest(out_, s.detail, s.kind, s.name, s.range, s.selection_range);
        open_.pop_back();
    }
    void finish() { out_ += ']'; }

private:
    // Called before each element: puts a comma before all but the first of the innermost open
    // array.
    void item() {
        if (!first_.back()) out_ += ',';
        first_.back() = false;
    }
    std::string& out_;
    std::vector<bool> first_{true};  // whether each open array is still empty
    std::vector<std::pair<DocumentSymbol, bool>> open_;
};

// At least the length of the symbols' text: members' names and punctuation, numbers of ten
// digits, every character of a text escaped to six. Reserving it once spares the growing
// reply its copies.
std::size_t encoded_size_bound(const DocumentOutline& outline) {
    // Covers what does not depend on the texts. One range takes at most 101 characters, 40 of them
    // digits, and each symbol has two; the rest is for member names and punctuation.
    constexpr std::size_t kFixed = 320;
    std::size_t n = 0;
    // Entries that the walk skips or shows in a block's detail are counted as well, which can only
    // raise the bound.
    for (const auto* entries : {&outline.milestones, &outline.onyms})
        for (const OutlineEntry& e : *entries) n += kFixed + 6 * e.key.size();
    for (const OutlineBlock& b : outline.blocks) {
        std::size_t text = b.kind.size() + b.lemma.size() + (b.symbol ? b.symbol->size() : 0) +
                           (b.name ? b.name->size() : 0) + (b.onym ? b.onym->size() : 0);
        for (const std::string& g : b.genoses) text += g.size() + 1;
        // Twice the text, because a part such as the symbol can appear in both name and detail;
        // the 8 cover the added spaces, @ and parentheses. Kind "para" with symbol "x" alone gives
        // 320 + 6 * (2 * 5 + 8) = 428.
        n += kFixed + 6 * (2 * text + 8);
    }
    return n;
}

// The symbols are written straight into the response text, with no JSON tree between.
Status send_document_symbols(Connection& connection, const Json& id, const std::string& uri,
                             const DocumentStore& store) {
    const DocumentModel* model = store.model(uri);
    if (!model) return connection.send(result_response(id, nullptr));
    std::string body = connection.reply_buffer();
    body += response_head(id);
    // The 4 leave room for the outer brackets and the response's closing brace.
    body.reserve(body.size() + encoded_size_bound(model->outline) + 4);
    try {
        SymbolWriter writer(body);
        walk_document_symbols(*model, writer);
        writer.finish();
        body += '}';
    } catch (const Json::exception& e) {
        // Reached when a name or detail is not valid UTF-8. The half-written body is discarded,
        // and the error ends the session through run_loop. A bad_alloc is not caught here and goes
        // on to within_memory.
        return Error::message(std::string("cannot encode message as JSON: ") + e.what());
    }
    return connection.send_text(std::move(body));
}

}  // namespace

Json server_capabilities() {
    Json types = Json::array();
    // Tokens name their type by its index in this list, so the order must stay that of the array.
    for (std::string_view t : SEMANTIC_TOKEN_TYPES) types.push_back(t);
    // Sync kind 1 makes the client send the full text with each change, which handle_notification
    // relies on when it replaces the stored text.
    return Json{
        {"textDocumentSync", 1},
        {"hoverProvider", true},
        {"definitionProvider", true},
        {"referencesProvider", true},
        {"documentSymbolProvider", true},
        {"foldingRangeProvider", true},
        {"selectionRangeProvider", true},
        {"semanticTokensProvider",
         {{"legend", {{"tokenTypes", std::move(types)}, {"tokenModifiers", Json::array()}}},
          {"full", true}}},
    };
}

Status handle_request(Connection& connection, const DocumentStore& store, Request request) {
    // Taken out first, since every path below needs the id for its answer. An unknown method is
    // refused before its params are decoded, and bad params before the store is consulted.
    Json id = std::move(request.id);
    std::optional<Method> method = method_of(request.method);
    if (!method)
        return connection.send(
            error_response(std::move(id), kMethodNotFound, "unhandled method: " + request.method));
    Result<RequestParams> params = decode_for(*method, request.params);
    if (!params)
        return connection.send(error_response(std::move(id), kInvalidParams,
                                              "Invalid request\nMethod: " + request.method +
                                                  "\n error: " + params.error().text()));
    if (*method == Method::SemanticTokens)
        return send_semantic_tokens(connection, id, params->uri, store);
    if (*method == Method::DocumentSymbol)
        return send_document_symbols(connection, id, params->uri, store);
    Json result = serve(*method, *params, store);
    return connection.send(result_response(std::move(id), std::move(result)));
}

Status publish_diagnostics_for(Connection& connection, const DocumentStore& store,
                               std::string uri) {
    // The first call after a change makes the analysis, and later requests on the same version
    // reuse it.
    const DocumentAnalysis* analysis = store.analysis(uri);
    if (!analysis) return {};
    return send_diagnostics(connection, std::move(uri), analysis->diagnostics());
}

Status send_diagnostics(Connection& connection, std::string uri,
                        const std::vector<Diagnostic>& diagnostics) {
    Json params{{"uri", std::move(uri)}, {"diagnostics", array_of(diagnostics)}};
    return connection.send(Notification{"textDocument/publishDiagnostics", std::move(params)});
}

Status run_loop(Connection& connection, const ServerOptions& options) {
    OVREN_TRY_STATUS(handshake(connection));
    // Made only after the handshake, so no document can be opened before it is complete.
    DocumentStore store;
    while (true) {
        OVREN_TRY(Incoming in, receive_wellformed(connection, std::nullopt));
        // Input that closes without "shutdown" is a normal end, not an error.
        if (in.kind != Incoming::Kind::Received) return {};
        Message& message = *in.message;
        if (auto* request = std::get_if<Request>(&message)) {
            if (request->method == "shutdown") {
                OVREN_TRY_STATUS(connection.send(result_response(request->id, nullptr)));
                return await_exit(connection, options);
            }
            // Copied because the request is moved into the handler; the out-of-memory answer below
            // still needs the id.
            Json id = request->id;
            std::optional<Status> handled = within_memory(
                [&] { return handle_request(connection, store, std::move(*request)); });
            if (!handled) {
                // The request could not be served in memory: it fails, the session goes on.
                constexpr int kInternalErrorCode = -32603;
                handled = connection.send(
                    error_response(std::move(id), kInternalErrorCode, "out of memory"));
            }
            // Error responses sent to the client count as success here. Only a failure to encode
            // or send leaves the loop.
            OVREN_TRY_STATUS(std::move(*handled));
        } else if (auto* note = std::get_if<Notification>(&message)) {
            // A notification that does not fit in memory is dropped.
            std::optional<Status> handled = within_memory(
                [&] { return handle_notification(connection, store, *note, options); });
            // Without a value there is nothing to report: a notification has no id to answer.
            if (handled) OVREN_TRY_STATUS(std::move(*handled));
        }
        // A response from the client needs nothing.
    }
}

Incoming ScriptedConnection::receive(std::optional<std::chrono::milliseconds>) {
    // Once set, stopped_ stays set, so later calls return at once without touching the reader. The
    // timeout is ignored, as the input never has to be waited for.
    if (stopped_) return {};
    Result<std::optional<std::string>> body = reader_.next_body();
    // Two ends look alike to the caller: a read error, which is kept in input_error_, and the end
    // of the input, which leaves it untouched.
    if (!body || !*body) {
        stopped_ = true;
        if (!body) input_error_ = std::move(body).error();
        return {};
    }
    Message message = parse_message(**body);
    // The exit message itself is still delivered; only input after it is left unread.
    if (is_exit_notification(message)) stopped_ = true;
    return Incoming{Incoming::Kind::Received, std::move(message)};
}

Status ScriptedConnection::send_text(std::string body) {
    // Bodies are kept in the order they were sent, and sending never reports an error.
    sent_.push_back(std::move(body));
    return {};
}

Status run_server() {
    std::unique_ptr<StdioTransport> transport = StdioTransport::open();
    ServerOptions options;
    // Notices go to standard error because standard output carries the protocol messages.
    options.notices = &std::cerr;
    Status status = run_loop(*transport, options);
    // After a failure the transport is abandoned without a join, and the loop's own error is
    // returned. Otherwise the result is that of join, which follows close.
    if (!status) {
        transport->abandon();
        return status;
    }
    transport->close();
    return transport->join();
}

}  // namespace ovren::lsp
