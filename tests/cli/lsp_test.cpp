// `ovren-lsp` driven over its standard streams with framed JSON-RPC messages.
#include <gtest/gtest.h>

#include <map>

#include <nlohmann/json.hpp>
#include <uriparser/Uri.h>

#include "cli_harness.hpp"

namespace ovren::test {
namespace {

using Json = nlohmann::json;

// Content-Length counts bytes, not characters, and size() gives that for the UTF-8 text from
// dump(). An empty object becomes "Content-Length: 2", a blank line and {}. dump() throws on
// invalid UTF-8, so tests of broken bodies build their frames by hand.
std::string frame(const Json& message) {
    std::string body = message.dump();
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The id ties a reply to its request. The handshake already uses 1, so requests sent after it take
// other numbers.
Json request(int id, const std::string& method, Json params = Json::object()) {
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
}
// Without an id the server owes no reply, so a notification adds to the output only what the
// server sends by itself, such as diagnostics.
Json notification(const std::string& method, Json params = Json::object()) {
    return Json{{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

// Produces exactly one message, the reply to initialize, so in sessions that begin with it index 0
// is that reply and the test's own results start at index 1.
const std::string kHandshake =
    frame(request(1, "initialize", {{"processId", nullptr}, {"capabilities", Json::object()}})) +
    frame(notification("initialized"));

// The file URI of a path, as an editor writes it.
std::string file_uri(const std::string& path) {
    std::string out(7 + 3 * path.size() + 1, '\0');
    EXPECT_EQ(uriUnixFilenameToUriStringA(path.c_str(), out.data()), URI_SUCCESS);
    // Cuts the unused zero bytes, which would otherwise travel inside the URI and break
    // comparisons.
    out.resize(std::strlen(out.c_str()));
    return out;
}

// The messages the server wrote, in order.
std::vector<Json> messages_of(const std::string& out) {
    std::vector<Json> messages;
    std::size_t pos = 0;
    while (pos < out.size()) {
        std::size_t header_end = out.find("\r\n\r\n", pos);
        // Output without a complete header is a non-fatal failure. The loop must stop there, as no
        // next position is known, and the messages read so far are returned.
        if (header_end == std::string::npos) {
            ADD_FAILURE() << "unframed output: " << out.substr(pos);
            break;
        }
        // 16 is the length of "Content-Length: ", so this header must come first and stand alone.
        // For a frame holding {}, header_end is 17, the digits are the one character at 16, the
        // body starts at 21 and the next frame at 23.
        std::size_t length = std::stoul(out.substr(pos + 16, header_end - pos - 16));
        EXPECT_EQ(out.substr(pos, 16), "Content-Length: ");
        messages.push_back(Json::parse(out.substr(header_end + 4, length)));
        pos = header_end + 4 + length;
    }
    return messages;
}

// The whole conversation is prepared in advance and passed as standard input, so tests can only
// examine replies after the server has ended. They leave cwd at its default, so a dialektos beside
// a document has to be found through the document's URI.
RunResult run_lsp(const std::string& input, const std::string& cwd = ".") {
    return run_program(OVREN_LSP_BINARY, {}, cwd, input);
}

TEST(LspServer, SessionOverADocumentBesideItsDialektos) {
    ScratchDir dir;
    dir.write("mini.dia", "@@@!ovren\n\n@=== note\n@%\ngrammata\n%@\n@\"a note\"@\n===@\n");
    const std::string text = "@@@!mini\n\n@%\nInside.\n%@(n1)\n";
    // The space in the name makes the URI differ from the path: it is escaped here, but must
    // appear decoded in the diagnostic message.
    const std::string uri = file_uri(dir.path() + "/my doc.ovd");
    Json doc{{"uri", uri}};
    // The order fixes the indexes checked below. The queries must come before didChange, whose
    // change has no range and therefore replaces the whole text.
    std::string input =
        kHandshake +
        frame(notification("textDocument/didOpen",
                           {{"textDocument", {{"uri", uri}, {"languageId", "ovren"}, {"version", 1}, {"text", text}}}})) +
        frame(request(2, "textDocument/hover", {{"textDocument", doc}, {"position", {{"line", 4}, {"character", 0}}}})) +
        frame(request(3, "textDocument/semanticTokens/full", {{"textDocument", doc}})) +
        frame(request(4, "textDocument/documentSymbol", {{"textDocument", doc}})) +
        frame(request(5, "textDocument/foldingRange", {{"textDocument", doc}})) +
        frame(notification("textDocument/didChange",
                           {{"textDocument", {{"uri", uri}, {"version", 2}}},
                            {"contentChanges", {{{"text", "@@@!mini\n\n@~x~@\n"}}}}})) +
        frame(notification("textDocument/didClose", {{"textDocument", doc}})) +
        frame(request(6, "shutdown")) + frame(notification("exit"));
    RunResult r = run_lsp(input);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::vector<Json> m = messages_of(r.out);
    // The initialize reply, diagnostics for didOpen, four query replies, diagnostics for didChange
    // and for didClose, and the shutdown reply.
    ASSERT_EQ(m.size(), 9u) << r.out;
    EXPECT_EQ(m[0]["id"], 1);
    EXPECT_TRUE(m[0]["result"]["capabilities"]["hoverProvider"]);
    EXPECT_EQ(m[1]["method"], "textDocument/publishDiagnostics");
    // The extra parentheses keep the preprocessor from splitting the braced value at its commas.
    EXPECT_EQ(m[1]["params"], (Json{{"uri", uri}, {"diagnostics", Json::array()}}));
    EXPECT_EQ(m[2]["result"]["contents"]["value"],
              "**note** \u2014 para-simmere  \n`@% \u2026 %@`\n\na note\n\n*mini*");
    // Declaration, dialektos name, then the sim and its closing.
    EXPECT_EQ(m[3]["result"]["data"],
              (Json{0, 0, 4, 5, 0, 0, 4, 4, 0, 0, 2, 0, 2, 1, 0, 2, 0, 2, 1, 0}));
    EXPECT_EQ(m[4]["result"][0]["name"], "note");
    EXPECT_EQ(m[4]["result"][0]["detail"], "@% (n1)");
    EXPECT_EQ(m[5]["result"], (Json::array({{{"startLine", 2}, {"endLine", 4}}})));
    ASSERT_EQ(m[6]["params"]["diagnostics"].size(), 1u);
    EXPECT_EQ(m[6]["params"]["diagnostics"][0]["message"],
              dir.path() + "/my doc.ovd:3:1: undefined sim `@~`");
    // Closing publishes an empty list, which clears the diagnostic left by the edit.
    EXPECT_EQ(m[7]["params"]["diagnostics"], Json::array());
    EXPECT_EQ(m[8], (Json{{"jsonrpc", "2.0"}, {"id", 6}, {"result", nullptr}}));
}

TEST(LspServer, ShortRepliesAfterLongOnesHoldOnlyTheirOwnText) {
    // Long replies and short ones in turn: each reply is what the same request gets alone.
    std::string marks = "@@@!koine\n\n";
    // Each round adds two marks, one plain and one quoted, which gives the 2000 symbols expected
    // from the long reply.
    for (int i = 0; i < 1000; ++i) marks += "@(a" + std::to_string(i) + ") @(\"v:" + std::to_string(i) + "\") ";
    const std::string small = "@@@!koine\n\n@#(1) S\n@(b) y\n#@\n";
    auto open = [](const std::string& uri, const std::string& text) {
        return frame(notification("textDocument/didOpen",
                                  {{"textDocument", {{"uri", uri}, {"languageId", "ovren"}, {"version", 1}, {"text", text}}}}));
    };
    auto ask = [](int id, const char* method, const std::string& uri) {
        return frame(request(id, std::string("textDocument/") + method, {{"textDocument", {{"uri", uri}}}}));
    };
    // The text travels in didOpen, so these paths need no file on disk.
    const std::string big_uri = "file:///lsp-test/big.ovd", small_uri = "file:///lsp-test/small.ovd";
    const std::string end = frame(request(99, "shutdown")) + frame(notification("exit"));
    std::string input = kHandshake + open(big_uri, marks) + open(small_uri, small);
    // The tens digit of an id tells the kind of request and the units digit the round: 10 and 30
    // are the big document, 20 and 40 the small one. Big and small alternate, so each short reply
    // follows a long one.
    for (int round = 0; round < 3; ++round)
        input += ask(10 + round, "documentSymbol", big_uri) + ask(20 + round, "documentSymbol", small_uri) +
                 ask(30 + round, "semanticTokens/full", big_uri) + ask(40 + round, "semanticTokens/full", small_uri);
    RunResult mixed = run_lsp(input + end);
    // The reference session never opens the big document. It reuses ids 20 and 40 so that its
    // results can be looked up under the same keys.
    RunResult alone = run_lsp(kHandshake + open(small_uri, small) + ask(20, "documentSymbol", small_uri) +
                              ask(40, "semanticTokens/full", small_uri) + end);
    ASSERT_EQ(mixed.status, 0) << mixed.err;
    ASSERT_EQ(alone.status, 0) << alone.err;
    // Replies are keyed by id; published diagnostics have none and are left out.
    std::map<int, Json> replies, single;
    for (const Json& m : messages_of(mixed.out))
        if (m.contains("id")) replies[m["id"].get<int>()] = m["result"];
    for (const Json& m : messages_of(alone.out))
        if (m.contains("id")) single[m["id"].get<int>()] = m["result"];
    // Twelve queries plus the replies to initialize and shutdown.
    ASSERT_EQ(replies.size(), 14u);
    EXPECT_EQ(replies[10].size(), 2000u);
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(replies[20 + round], single[20]) << round;
        EXPECT_EQ(replies[40 + round], single[40]) << round;
        EXPECT_EQ(replies[10 + round], replies[10]) << round;
        EXPECT_EQ(replies[30 + round], replies[30]) << round;
    }
}

TEST(LspServer, EndsWithStatusZeroWhenTheClientStops) {
    // Input closed after the handshake; an exit without shutdown.
    for (const std::string& tail : {std::string(), frame(notification("exit"))}) {
        // Neither tail sends shutdown, yet the server must end normally and write nothing beyond
        // its initialize reply.
        RunResult r = run_lsp(kHandshake + tail);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(messages_of(r.out).size(), 1u);
    }
}

TEST(LspServer, FailuresEndWithAnErrorLine) {
    // The announced length is far larger than the two bytes that follow, so the size has to be
    // refused from the header, before the body is read. Otherwise the error would be the one for
    // input that ends early.
    const std::string big_body = "Content-Length: 99999999999\r\n\r\n{}";
    // Each input is paired with the start of its error line. Where the input breaks off matters:
    // cut inside the initialized notification, it reports a disconnected channel, while a short
    // body after the handshake is an I/O error.
    const std::pair<std::string, std::string> cases[] = {
        {kHandshake + frame(request(2, "shutdown")) + frame(request(3, "textDocument/hover")),
         "Error: unexpected message during shutdown"},
        {kHandshake + frame(request(2, "shutdown")), "Error: channel disconnected waiting for exit"},
        {kHandshake + "Content-Length: x\r\n\r\n{}", "Error: I/O error: malformed header"},
        {kHandshake + big_body, "Error: I/O error: message body larger than"},
        {frame(request(7, "textDocument/hover")), "Error: disconnected channel"},
        {kHandshake.substr(0, kHandshake.size() - 5), "Error: disconnected channel"},
        {kHandshake + "Content-Length: 10\r\n\r\n{}", "Error: I/O error: input ended inside"},
    };
    for (const auto& [input, prefix] : cases) {
        RunResult r = run_lsp(input);
        EXPECT_EQ(r.status, 1) << prefix;
        EXPECT_TRUE(r.err.starts_with(prefix)) << r.err;
        EXPECT_EQ(r.err.back(), '\n');
    }
    // The reply to shutdown, and the refusal before initialize, still reach the client.
    RunResult r = run_lsp(kHandshake + frame(request(2, "shutdown")) + frame(request(3, "x")));
    std::vector<Json> m = messages_of(r.out);
    // The request sent after shutdown ends the server without a reply of its own, so only the
    // initialize and shutdown replies remain.
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[1]["id"], 2);
    r = run_lsp(frame(request(7, "textDocument/hover")));
    m = messages_of(r.out);
    ASSERT_EQ(m.size(), 1u);
    // -32002 is the protocol's code for a server that is not yet initialized. The client gets it
    // even though the process then ends with status 1.
    EXPECT_EQ(m[0]["error"]["code"], -32002);
}

TEST(LspServer, MalformedNotificationIsReportedAndSkipped) {
    // didOpen needs a textDocument object, but here the uri stands directly in params. The request
    // after it shows that the server is still answering.
    RunResult r = run_lsp(kHandshake + frame(notification("textDocument/didOpen", {{"uri", "file:///x"}})) +
                          frame(request(2, "textDocument/completion")));
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.err.starts_with("ovren-lsp: ignoring malformed notification: Invalid notification\n"
                                  "Method: textDocument/didOpen\n error: "))
        << r.err;
    std::vector<Json> m = messages_of(r.out);
    // The initialize reply, a message shown to the user about the bad notification, and the error
    // for the unsupported request. The problem thus reaches both standard error and the client.
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[1]["method"], "window/showMessage");
    EXPECT_EQ(m[2]["error"]["message"], "unhandled method: textDocument/completion");
}

TEST(LspServer, MalformedBodiesAreAnsweredAndServingGoesOn) {
    // Code -32700 stands for a body that cannot be parsed, including invalid UTF-8, a lone
    // surrogate and nesting 100000 deep. Code -32600 stands for readable JSON that is no valid
    // message, such as a batch, a fractional or null id, or a bare string.
    const std::pair<std::string, int> cases[] = {
        {"{oops", -32700},
        {"", -32700},
        {"{\"jsonrpc\":\"2.0\",\"method\":\"x\xC3\"}", -32700},
        {R"({"jsonrpc":"2.0","id":9,"method":"m","params":{"t":"\udfff"}})", -32700},
        {std::string(100000, '[') + std::string(100000, ']'), -32700},
        {R"([{"jsonrpc":"2.0","id":9,"method":"shutdown"}])", -32600},
        {R"({"jsonrpc":"2.0","id":2.5,"method":"shutdown"})", -32600},
        {R"({"jsonrpc":"2.0","id":null,"method":"shutdown"})", -32600},
        {R"({"jsonrpc":"2.0","method":{}})", -32600},
        {R"("initialized")", -32600},
    };
    std::string input = kHandshake;
    int id = 100;
    // A well-formed request for an unsupported method follows each bad body. Its answer proves
    // that the reader found the next frame correctly.
    for (const auto& [body, code] : cases)
        input += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body +
                 frame(request(id++, "textDocument/completion"));
    input += frame(request(id, "shutdown")) + frame(notification("exit"));
    RunResult r = run_lsp(input);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::vector<Json> m = messages_of(r.out);
    // Ten cases give two replies each; with initialize and shutdown that makes 22.
    ASSERT_EQ(m.size(), 2 * std::size(cases) + 2);
    // Case i has its error at 1 + 2i and its probe at 2 + 2i. The last case, 9, uses 19 and 20,
    // leaving 21 for shutdown.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Json& error = m[1 + 2 * i];
        EXPECT_EQ(error["error"]["code"], cases[i].second) << cases[i].first.substr(0, 80);
        // The id is null even where the body holds a readable one, as in the batch with id 9.
        EXPECT_TRUE(error["id"].is_null());
        EXPECT_EQ(m[2 + 2 * i]["id"], 100 + static_cast<int>(i));
        EXPECT_EQ(m[2 + 2 * i]["error"]["code"], -32601);
    }
    EXPECT_EQ(m.back()["id"], id);
}

TEST(LspServer, DocumentUnderAUriWithRawBracketsAndLetters) {
    ScratchDir dir;
    dir.write("mini.dia", "@@@!ovren\n\n@=== note\n@%\ngrammata\n%@\n===@\n");
    // As clients that escape only what they must write it; the file name is "n\u00f6tes[1].ovd".
    const std::string uri = file_uri(dir.path()) + "/n\xC3\xB6tes[1].ovd";
    Json doc{{"uri", uri}};
    std::string input =
        kHandshake +
        frame(notification("textDocument/didOpen",
                           {{"textDocument", {{"uri", uri}, {"languageId", "ovren"}, {"version", 1},
                                              {"text", "@@@!mini\n\n@~x~@\n"}}}})) +
        frame(request(2, "textDocument/semanticTokens/full", {{"textDocument", doc}}));
    RunResult r = run_lsp(input);
    std::vector<Json> m = messages_of(r.out);
    ASSERT_EQ(m.size(), 3u) << r.out;
    // The URI must come back exactly as the client spelled it, not normalized, so that the client
    // can match it to its open document.
    EXPECT_EQ(m[1]["params"]["uri"], uri);
    ASSERT_EQ(m[1]["params"]["diagnostics"].size(), 1u);
    // The dialektos beside the decoded path is found: only its sims are undefined.
    EXPECT_EQ(m[1]["params"]["diagnostics"][0]["message"],
              dir.path() + "/n\xC3\xB6tes[1].ovd:3:1: undefined sim `@~`");
    // A non-empty token list shows that a later request with the same raw URI reaches the opened
    // document.
    EXPECT_FALSE(m[2]["result"]["data"].empty());
}

}  // namespace
}  // namespace ovren::test
