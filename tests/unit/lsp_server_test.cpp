// The server loop over scripted message streams: handshake, document store notifications,
// request dispatch and the shutdown sequence.
#include <gtest/gtest.h>

#include <deque>
#include <sstream>

#include "lsp/server.hpp"
#include "lsp/structure.hpp"

namespace ovren::lsp {
namespace {

const std::string kUri = "file:///ovren-lsp-test/doc.ovd";
const std::string kGood = "@@@!koine@1.0\n\n@#(1) Intro\nText @^(n).\n#@(top)\n";
const std::string kBad = "@@@!koine@1.0\n\nhello @~x~@\n";

// The id is Json so that tests can use numbers and strings alike; the server has to send it back
// unchanged.
Json request(Json id, const std::string& method, Json params = Json::object()) {
    return Json{{"jsonrpc", "2.0"}, {"id", std::move(id)}, {"method", method}, {"params", std::move(params)}};
}
Json notification(const std::string& method, Json params = Json::object()) {
    return Json{{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}
Json doc(const std::string& uri = kUri) { return Json{{"uri", uri}}; }
Json did_open(const std::string& text, const std::string& uri = kUri) {
    return notification("textDocument/didOpen",
                        {{"textDocument", {{"uri", uri}, {"languageId", "ovren"}, {"version", 1}, {"text", text}}}});
}
// Each change carries an empty range at the start of the document. The server announces full
// synchronisation, so the tests expect the range to be ignored and the text to replace the whole
// document. An empty list gives a notification without any change.
Json did_change(std::vector<std::string> texts, const std::string& uri = kUri) {
    Json changes = Json::array();
    for (auto& t : texts)
        changes.push_back({{"range", {{"start", {{"line", 0}, {"character", 0}}},
                                      {"end", {{"line", 0}, {"character", 0}}}}},
                           {"text", t}});
    return notification("textDocument/didChange",
                        {{"textDocument", {{"uri", uri}, {"version", 2}}}, {"contentChanges", changes}});
}
Json did_close(const std::string& uri = kUri) {
    return notification("textDocument/didClose", {{"textDocument", doc(uri)}});
}
// Builds a request about one position. Line and character count from 0, as the protocol has it.
Json at(const std::string& method, Json id, std::uint32_t line, std::uint32_t ch,
        const std::string& uri = kUri) {
    return request(std::move(id), method,
                   {{"textDocument", doc(uri)}, {"position", {{"line", line}, {"character", ch}}}});
}

std::string frames(const std::vector<Json>& messages) {
    std::string out;
    for (const Json& m : messages) out += frame_body(m.dump());
    return out;
}

// What one run of the server loop left behind: its final status, the bodies it sent, parsed and in
// sending order, and the text it wrote to the notices stream.
struct Session {
    Status status;
    std::vector<Json> sent;
    std::string notices;

    // The responses to requests, by id, and the published diagnostics, in order.
    const Json& response(const Json& id) const {
        for (const Json& m : sent)
            if (m.contains("id") && m["id"] == id) return m;
        // The function returns a reference, so the null for a missing response needs static
        // storage; the recorded failure is what makes the test fail.
        static const Json none;
        ADD_FAILURE() << "no response to " << id;
        return none;
    }
    // Responses have no method member, so the lookup falls back to an empty string and passes over
    // them.
    std::vector<Json> published() const {
        std::vector<Json> out;
        for (const Json& m : sent)
            if (m.value("method", "") == "textDocument/publishDiagnostics") out.push_back(m["params"]);
        return out;
    }
};

Session run_bytes(const std::string& bytes) {
    ScriptedConnection connection(bytes);
    // The options hold a pointer to this stream, so it has to live until the loop has returned.
    std::ostringstream notices;
    ServerOptions options;
    options.notices = &notices;
    // The loop runs to its end inside this initializer; only afterwards are the sent bodies and
    // the notices complete and ready to collect. Parsing also checks that each body is valid JSON.
    Session r{run_loop(connection, options), {}, {}};
    for (const std::string& body : connection.sent()) r.sent.push_back(Json::parse(body));
    r.notices = notices.str();
    return r;
}

// A session after the handshake.
Session run_session(const std::vector<Json>& messages) {
    // The handshake takes id 0, which leaves the ids from 1 up to the tests.
    std::vector<Json> all = {request(0, "initialize"), notification("initialized")};
    all.insert(all.end(), messages.begin(), messages.end());
    Session r = run_bytes(frames(all));
    // Dropping this reply lets tests count and index from their own first message. The check
    // covers a run that ended before anything was sent.
    if (!r.sent.empty()) r.sent.erase(r.sent.begin());  // the initialize result
    return r;
}

std::string error_text(const Status& s) { return s ? "" : s.error().display(); }

TEST(LspHandshake, RequestsBeforeInitializeAreRefused) {
    // Before initialize, a request gets an error reply while a didOpen notification is dropped
    // without one, so these four messages lead to two replies. The string id of initialize must
    // come back as a string.
    Session r = run_bytes(frames({request(7, "textDocument/hover"), notification("textDocument/didOpen"),
                              request("s", "initialize", {{"capabilities", Json::object()}}),
                              notification("initialized")}));
    // The input ends right after the handshake, and that counts as success. The same end during
    // the handshake is an error, as the next test shows.
    EXPECT_TRUE(r.status);
    ASSERT_EQ(r.sent.size(), 2u);
    EXPECT_EQ(r.sent[0]["id"], 7);
    EXPECT_EQ(r.sent[0]["error"]["code"], -32002);
    EXPECT_TRUE(r.sent[0]["error"]["message"].get<std::string>().starts_with(
        "expected initialize request, got "));
    EXPECT_EQ(r.sent[1]["id"], "s");
    // Semantic token data refers to a type by its index in this list, so the order matters as much
    // as the names.
    Json legend = {{"tokenTypes", {"namespace", "keyword", "comment", "number", "variable", "macro", "operator"}},
                   {"tokenModifiers", Json::array()}};
    // The whole result is compared, so a capability added to or removed from the server has to be
    // changed here as well.
    EXPECT_EQ(r.sent[1]["result"],
              (Json{{"capabilities",
                     {{"textDocumentSync", 1},
                      {"hoverProvider", true},
                      {"definitionProvider", true},
                      {"referencesProvider", true},
                      {"documentSymbolProvider", true},
                      {"foldingRangeProvider", true},
                      {"selectionRangeProvider", true},
                      {"semanticTokensProvider", {{"legend", legend}, {"full", true}}}}}}));
}

TEST(LspHandshake, ProtocolErrors) {
    const Json init = request(1, "initialize");
    // Each script ends the loop with an error that starts with the given text. Exit before
    // initialize is fatal, unlike the didOpen dropped above. A request that arrives between
    // initialize and initialized is fatal too, where one before initialize would just be refused.
    const std::pair<std::vector<Json>, std::string> cases[] = {
        {{notification("exit")}, "expected initialize request, got notification"},
        {{Json{{"jsonrpc", "2.0"}, {"id", 3}, {"result", nullptr}}}, "expected initialize request, got response"},
        {{}, "disconnected channel"},
        {{init, request(2, "textDocument/hover")}, "expected initialized notification, got: request"},
        {{init}, "disconnected channel"},
    };
    for (const auto& [messages, prefix] : cases) {
        Session r = run_bytes(frames(messages));
        ASSERT_FALSE(r.status) << prefix;
        EXPECT_TRUE(error_text(r.status).starts_with(prefix)) << error_text(r.status);
    }
}

TEST(LspNotifications, OpenChangeCloseKeepTheStoreAndPublish) {
    // Each step builds on the store the earlier ones left, so the order matters. The change to
    // new.ovd has to store its text without an open, which the last request relies on.
    Session r = run_session({
        did_open(kBad),
        did_open(kGood),                          // replaces the text
        did_change({kBad, kBad, kGood}),          // the last change wins
        did_change({}),                           // republishes the stored text
        did_change({kBad}, "file:///ovren-lsp-test/new.ovd"),  // never opened: stored
        did_change({}, "file:///ovren-lsp-test/none.ovd"),   // nothing stored, nothing sent
        did_close("file:///ovren-lsp-test/never.ovd"),       // still an empty list
        did_close(),
        at("textDocument/documentSymbol", 1, 0, 0),
        at("textDocument/documentSymbol", 2, 0, 0, "file:///ovren-lsp-test/new.ovd"),
    });
    EXPECT_TRUE(r.status);
    std::vector<Json> p = r.published();
    // Eight notifications give seven publications: the empty change to none.ovd has no stored text
    // to report on. The indexes below follow the order of the other seven.
    ASSERT_EQ(p.size(), 7u);
    auto count = [](const Json& params) { return params["diagnostics"].size(); };
    EXPECT_EQ(p[0]["uri"], kUri);
    EXPECT_EQ(count(p[0]), 1u);
    EXPECT_EQ(p[0]["diagnostics"][0],
              (Json{{"range", {{"start", {{"line", 2}, {"character", 6}}}, {"end", {{"line", 2}, {"character", 11}}}}},
                    {"severity", 1},
                    {"source", "ovren"},
                    {"message", "/ovren-lsp-test/doc.ovd:3:7: undefined sim `@~`"}}));
    EXPECT_EQ(count(p[1]), 0u);
    EXPECT_EQ(count(p[2]), 0u);
    EXPECT_EQ(count(p[3]), 0u);
    EXPECT_EQ(p[4]["uri"], "file:///ovren-lsp-test/new.ovd");
    // This text was stored by a change alone, and its one diagnostic shows that it was analysed
    // like an opened one.
    EXPECT_EQ(count(p[4]), 1u);
    EXPECT_EQ(p[5]["uri"], "file:///ovren-lsp-test/never.ovd");
    EXPECT_EQ(count(p[5]), 0u);
    EXPECT_EQ(p[6]["uri"], kUri);
    // Closing publishes an empty list, which clears what the client still shows for the document.
    EXPECT_EQ(count(p[6]), 0u);
    EXPECT_TRUE(r.response(1)["result"].is_null());  // closed
    EXPECT_TRUE(r.response(2)["result"].is_null());  // stored, does not parse
}

TEST(LspNotifications, UrisAreKeysAsWritten) {
    // The first request differs from an opened document only in the case of one letter and must
    // not find it. The third repeats the escaped spelling exactly and must.
    Session r = run_session({did_open(kGood, "file:///ovren-lsp-test/Doc.ovd"), did_open(kGood, "file:///ovren-lsp-test/a%20b.ovd"),
                         at("textDocument/foldingRange", 1, 0, 0, "file:///ovren-lsp-test/doc.ovd"),
                         at("textDocument/foldingRange", 2, 0, 0, "file:///ovren-lsp-test/a b.ovd"),
                         at("textDocument/foldingRange", 3, 0, 0, "file:///ovren-lsp-test/a%20b.ovd")});
    EXPECT_TRUE(r.response(1)["result"].is_null());
    // A space is not a URI character: the params do not decode.
    EXPECT_EQ(r.response(2)["error"]["code"], -32602);
    EXPECT_EQ(r.response(3)["result"], (Json::array({{{"startLine", 2}, {"endLine", 4}}})));
}

TEST(LspNotifications, MalformedNotificationIsNotedAndSkipped) {
    // The three bad notifications fail in different ways: a missing member, a number in place of
    // the URI, and a string that is not a URI. The good didOpen at the end shows that the loop
    // went on after them.
    Session r = run_session({notification("textDocument/didOpen", {{"uri", kUri}}),
                         notification("textDocument/didClose", {{"textDocument", {{"uri", 5}}}}),
                         notification("textDocument/didChange", {{"textDocument", {{"uri", "no uri"}, {"version", 1}}},
                                                                 {"contentChanges", Json::array()}}),
                         did_open(kGood)});
    EXPECT_TRUE(r.status);
    // This counts publications and not everything sent, because a didOpen that cannot be decoded
    // may also put a message before the user, as a later test checks.
    EXPECT_EQ(r.published().size(), 1u);
    std::istringstream lines(r.notices);
    std::string first;
    std::getline(lines, first);
    // The error text has several lines; the prefix and the kind of message share the first, and
    // the method and the cause follow on their own.
    EXPECT_EQ(first, "ovren-lsp: ignoring malformed notification: Invalid notification");
    EXPECT_TRUE(r.notices.starts_with(
        "ovren-lsp: ignoring malformed notification: Invalid notification\n"
        "Method: textDocument/didOpen\n error: missing field `textDocument`\n"))
        << r.notices;
    EXPECT_NE(r.notices.find("Method: textDocument/didClose\n error: invalid type: integer `5`"),
              std::string::npos);
    EXPECT_NE(r.notices.find("Method: textDocument/didChange\n error: invalid URI"), std::string::npos);
}

TEST(LspRequests, UnhandledMethodsAndBadParams) {
    // No document is open here. Requests 4 and 5 still fail on their missing members, so params
    // are decoded before the document is looked up. Request 6 decodes and gets null, since an
    // unknown document is not an error.
    Session r = run_session({
        request(1, "textDocument/completion"),
        request(2, "initialize"),
        request(3, "textDocument/Hover"),
        request(4, "textDocument/hover", {{"textDocument", doc()}}),
        request(5, "textDocument/references", {{"textDocument", doc()}, {"position", {{"line", 0}, {"character", 0}}}}),
        at("textDocument/hover", 6, 0, 0) /* not open */,
        request(7, "textDocument/selectionRange", {{"textDocument", doc()}, {"positions", {{{"line", -1}, {"character", 0}}}}}),
        Json{{"jsonrpc", "2.0"}, {"id", 99}, {"result", 1}},  // a response from the client
    });
    EXPECT_TRUE(r.status);
    // Eight messages bring seven replies, because a response from the client is not answered.
    ASSERT_EQ(r.sent.size(), 7u);
    EXPECT_EQ(r.response(1)["error"], (Json{{"code", -32601}, {"message", "unhandled method: textDocument/completion"}}));
    // Initialize has no handler once the handshake is over, so a second one is treated like an
    // unknown method.
    EXPECT_EQ(r.response(2)["error"]["message"], "unhandled method: initialize");
    // Method names are case-sensitive: Hover is not hover.
    EXPECT_EQ(r.response(3)["error"]["code"], -32601);
    EXPECT_EQ(r.response(4)["error"]["code"], -32602);
    EXPECT_EQ(r.response(4)["error"]["message"],
              "Invalid request\nMethod: textDocument/hover\n error: missing field `position`");
    EXPECT_EQ(r.response(5)["error"]["message"],
              "Invalid request\nMethod: textDocument/references\n error: missing field `context`");
    // The member has to be present although its value is null; a response without a result or an
    // error would not be valid JSON-RPC.
    EXPECT_TRUE(r.response(6).contains("result"));
    EXPECT_TRUE(r.response(6)["result"].is_null());
    EXPECT_EQ(r.response(7)["error"]["code"], -32602);
}

TEST(LspRequests, AnswersForOpenDocuments) {
    // The three extra texts separate cases that are easily confused: one parses but has no blocks,
    // one (kBad) does not parse, and one names a dialektos that cannot be found.
    const std::string blockless = "@@@!koine@1.0\n\nJust text.\n";
    const std::string unresolved = "@@@!no-such-dialektos\n\n@#x#@\n";
    Session r = run_session({
        did_open(kGood),
        did_open(blockless, "file:///ovren-lsp-test/plain.ovd"),
        did_open(kBad, "file:///ovren-lsp-test/bad.ovd"),
        did_open(unresolved, "file:///ovren-lsp-test/unresolved.ovd"),
        at("textDocument/definition", "def", 4, 4),
        at("textDocument/definition", 2, 3, 0),
        at("textDocument/hover", 3, 2, 0),
        request(4, "textDocument/documentSymbol", {{"textDocument", doc("file:///ovren-lsp-test/plain.ovd")}}),
        request(5, "textDocument/documentSymbol", {{"textDocument", doc("file:///ovren-lsp-test/bad.ovd")}}),
        request(6, "textDocument/semanticTokens/full", {{"textDocument", doc("file:///ovren-lsp-test/bad.ovd")}}),
        request(7, "textDocument/semanticTokens/full", {{"textDocument", doc("file:///ovren-lsp-test/unresolved.ovd")}}),
        request(8, "textDocument/semanticTokens/full", {{"textDocument", doc("file:///ovren-lsp-test/closed.ovd")}}),
        request(9, "textDocument/references", {{"textDocument", doc()}, {"position", {{"line", 4}, {"character", 4}}},
                                               {"context", {{"includeDeclaration", true}}}}),
        request(10, "textDocument/selectionRange", {{"textDocument", doc()}, {"positions", {{{"line", 3}, {"character", 0}}}}}),
        request(11, "textDocument/documentSymbol", {{"textDocument", doc()}}),
    });
    EXPECT_TRUE(r.status);
    EXPECT_EQ(r.response("def")["result"],
              (Json{{"uri", kUri}, {"range", {{"start", {{"line", 4}, {"character", 2}}}, {"end", {{"line", 4}, {"character", 7}}}}}}));
    EXPECT_TRUE(r.response(2)["result"].is_null());
    EXPECT_EQ(r.response(3)["result"]["contents"]["kind"], "markdown");
    EXPECT_EQ(r.response(3)["result"]["range"], (Json{{"start", {{"line", 2}, {"character", 0}}}, {"end", {{"line", 2}, {"character", 2}}}}));
    // An empty list means that the document was analysed and has no symbols; null, as in the next
    // reply, means that there was no analysis to answer from.
    EXPECT_EQ(r.response(4)["result"], Json::array());
    EXPECT_TRUE(r.response(5)["result"].is_null());
    // Tokens come from a scan of the lines and need no successful parse, so highlighting goes on
    // in a document with errors and in one whose dialektos is unknown.
    EXPECT_FALSE(r.response(6)["result"]["data"].empty());
    EXPECT_FALSE(r.response(7)["result"]["data"].empty());
    EXPECT_EQ(r.response(7)["result"].size(), 1u);  // no resultId
    EXPECT_TRUE(r.response(8)["result"].is_null());
    // The label top stands in the text just once, so the single range is the declaration itself,
    // asked for by includeDeclaration.
    EXPECT_EQ(r.response(9)["result"].size(), 1u);
    EXPECT_EQ(r.response(10)["result"][0]["parent"]["range"],
              (Json{{"start", {{"line", 2}, {"character", 0}}}, {"end", {{"line", 4}, {"character", 7}}}}));
    EXPECT_FALSE(r.response(10)["result"][0]["parent"].contains("parent"));
    const Json& section = r.response(11)["result"][0];
    EXPECT_EQ(section["name"], "section Intro");
    // The detail joins the opening mark to the label, which stands only on the closing line.
    EXPECT_EQ(section["detail"], "@# (top)");
    // A symbol without children leaves the member out and does not send an empty list.
    EXPECT_FALSE(section.contains("children"));
}

TEST(LspRequests, DocumentSymbolsAreWrittenAsTheJsonLibraryWouldWriteThem) {
    // Names with quotes, a backslash, a tab and non-ASCII letters, nested symbols, details
    // and milestones: the text sent is the library's own encoding of the value it holds.
    const std::string text =
        "@@@!koine@1.0\n\n@#(1) Caf\xC3\xA9 \"q\" \\ \t x\n@(\"v:1\") a\n\n@#(2) Inner\nb @(\"v:2\")\n#@(in)\n#@(top)\n";
    std::vector<Json> all = {request(0, "initialize"), notification("initialized"), did_open(text),
                             request(1, "textDocument/documentSymbol", {{"textDocument", doc()}})};
    // The loop is run by hand here because run_bytes keeps only parsed messages, and this test
    // needs the bytes as they were sent.
    const std::string bytes = frames(all);
    ScriptedConnection connection(bytes);
    ServerOptions options;
    std::ostringstream notices;
    options.notices = &notices;
    ASSERT_TRUE(run_loop(connection, options));
    const std::string* body = nullptr;
    for (const std::string& sent : connection.sent())
        if (sent.starts_with("{\"id\":1,")) body = &sent;
    ASSERT_NE(body, nullptr);
    Json reply = Json::parse(*body);
    // Parsing and writing again gives the same bytes only if the escapes, the key order and the
    // spacing already match the library's.
    EXPECT_EQ(*body, reply.dump());
    const Json& outer = reply["result"][0];
    EXPECT_EQ(outer["name"], "section Caf\xC3\xA9 \"q\" \\ x");  // white space collapsed
    ASSERT_TRUE(outer.contains("children"));
    EXPECT_GE(outer["children"].size(), 2u);
}

// The library's encoding of what the features compute afresh from a text, to hold the
// server's replies against: a reply written by hand must be the same bytes.
Json library_range(const Range& r) {
    return Json{{"start", {{"line", r.start.line}, {"character", r.start.character}}},
                {"end", {{"line", r.end.line}, {"character", r.end.character}}}};
}
// Mirrors what a reply should hold, calling itself for the children. Detail and children are added
// only when there are any, because an empty member would make the comparison fail. The order of
// insertion does not matter, since the library sorts the keys.
Json library_symbol(const DocumentSymbol& s) {
    Json out{{"name", s.name}, {"kind", static_cast<int>(s.kind)},
             {"range", library_range(s.range)}, {"selectionRange", library_range(s.selection_range)}};
    if (s.detail) out["detail"] = *s.detail;
    if (!s.children.empty()) {
        out["children"] = Json::array();
        for (const DocumentSymbol& c : s.children) out["children"].push_back(library_symbol(c));
    }
    return out;
}

TEST(LspRequests, RepliesAfterAnEditAreThoseOfAFreshAnalysisAsTheLibraryWritesThem) {
    // Each text replaces another one by a change, then every request is answered from the
    // analysis the change made: the bytes sent must be the library's encoding of what the
    // features compute from the text itself.
    const std::string many_marks = [] {
        std::string line;
        for (int i = 0; i < 300; ++i)
            line += i % 2 ? "@(\"v:" + std::to_string(i % 7) + "\") " : "@(a" + std::to_string(i % 11) + ") ";
        return "@@@!koine@1.0\n\n" + line + "\n";
    }();
    // The bytes EF BB BF are the UTF-8 byte order mark, which one text has once and another twice.
    // The character beyond the BMP takes four bytes in UTF-8 but two units in UTF-16, so a column
    // after it shows which unit was counted.
    const std::vector<std::string> texts = {
        kGood,
        kBad,
        "@@@!koine@1.0\n\nJust text.\n",
        "",
        "@@@!no-such-dialektos\n\n@#x#@\n",
        "@@@!ovren\n",
        "@@@!ovren\n\n@=== foo\n@~ grammata ~@\n",
        "\xEF\xBB\xBF@@@!koine@1.0\n\n@#(1) Intro\nText @(a).\n#@\n",
        "\xEF\xBB\xBF\xEF\xBB\xBF@@@!koine@1.0\n\nText.\n",
        // Not in NFC: a combining accent, before an error and in a heading.
        "@@@!koine@1.0\n\nCafe\xCC\x81 @~x~@\n",
        "@@@!koine@1.0\r\n\r\n@#(1) Cafe\xCC\x81 \"q\" \\ \t x\r\n@(\"v:1\") a @(on)\r\n#@(top)\r\n",
        // Marks before, inside and after blocks; nested blocks; a mark beyond the BMP.
        "@@@!koine@1.0\n\n@(a) \xF0\x9D\x84\x9E @(\"v:0\")\n\n@#(1) S\n@(b) in\n\n@-\nI @(\"v:2\")\n-@\n#@(s)\n\n"
        "@(\"v:1\") after @#(s)\n",
        many_marks,
    };
    const std::string uri = kUri;
    // Diagnostic messages contain the path, so the fresh analysis must be given the one that
    // belongs to the URI the server sees.
    const std::string path = uri_to_path(uri);
    for (const std::string& text : texts) {
        // Every text gets a session of its own. It opens kGood first, so an analysis left over
        // from before the change would show up in the replies for any other text.
        std::vector<Json> all = {request(0, "initialize"), notification("initialized"),
                                 did_open(kGood), did_change({text})};
        const char* methods[] = {"textDocument/documentSymbol", "textDocument/semanticTokens/full",
                                 "textDocument/foldingRange"};
        // Ids follow the order of the methods: 1 is symbols, 2 tokens and 3 folds. Hover,
        // definition and references take 4 to 6 below.
        for (int i = 0; i < 3; ++i) all.push_back(request(i + 1, methods[i], {{"textDocument", doc()}}));
        all.push_back(at("textDocument/hover", 4, 2, 0));
        all.push_back(at("textDocument/definition", 5, 2, 2));
        all.push_back(request(6, "textDocument/references",
                              {{"textDocument", doc()}, {"position", {{"line", 2}, {"character", 2}}},
                               {"context", {{"includeDeclaration", true}}}}));
        const std::string bytes = frames(all);
        ScriptedConnection connection(bytes);
        ServerOptions options;
        std::ostringstream notices;
        options.notices = &notices;
        ASSERT_TRUE(run_loop(connection, options)) << text;
        // Replies are stored by id, with slot 0 for initialize. An id above 6 makes at() throw.
        std::vector<Json> replies(7), published;
        for (const std::string& body : connection.sent()) {
            Json m = Json::parse(body);
            // This holds for every body, publications and the initialize result included, not just
            // for the replies compared below.
            EXPECT_EQ(body, m.dump()) << text;
            if (m.contains("id")) replies.at(m["id"].get<std::size_t>()) = m["result"];
            if (m.value("method", "") == "textDocument/publishDiagnostics") published.push_back(m["params"]);
        }

        // One publication comes from the open and one from the change; the second belongs to the
        // text under test.
        ASSERT_EQ(published.size(), 2u) << text;
        Json diagnostics = Json::array();
        for (const Diagnostic& d : compute_diagnostics(text, path))
            diagnostics.push_back({{"range", library_range(d.range)}, {"severity", 1},
                                   {"source", "ovren"}, {"message", d.message}});
        EXPECT_EQ(published[1]["diagnostics"], diagnostics) << text;

        std::optional<DocumentModel> model = analyze_document(text, path);
        std::optional<Dialektos> dialektos = prepare_semantic_scan(text, path);
        // A text whose dialektos cannot be prepared is scanned with a null pointer and still gives
        // tokens. The pointer leads into the optional, which therefore has to outlive the scan.
        Json tokens{{"data", encode_semantic_tokens(scan_lines(text, dialektos ? &*dialektos : nullptr))}};
        EXPECT_EQ(replies[2], tokens) << text;
        if (!model) {
            // Without a model these five replies are null. Id 2 is missing from the list because
            // tokens do not depend on the model and were compared above.
            for (int id : {1, 3, 4, 5, 6}) EXPECT_TRUE(replies[id].is_null()) << id << text;
            continue;
        }
        Json symbols = Json::array();
        for (const DocumentSymbol& s : document_symbols(*model)) symbols.push_back(library_symbol(s));
        EXPECT_EQ(replies[1], symbols) << text;
        Json folds = Json::array();
        // Folds are computed from the blocks of the outline alone, so they need neither the text
        // nor a position.
        for (const FoldingRange& f : folding_ranges(model->outline.blocks))
            folds.push_back({{"startLine", f.start_line}, {"endLine", f.end_line}});
        EXPECT_EQ(replies[3], folds) << text;
        std::optional<Hover> hover = hover_at(*model, text, {2, 0});
        // Whether there is a hover has to agree before its range can be compared; reading a range
        // from a null reply would prove nothing.
        EXPECT_EQ(replies[4].is_null(), !hover) << text;
        if (hover) {
            EXPECT_EQ(replies[4]["range"], library_range(hover->range)) << text;
        }
        std::optional<Range> definition = definition_at(*model, {2, 2});
        EXPECT_EQ(replies[5].is_null(), !definition) << text;
        if (definition) {
            EXPECT_EQ(replies[5]["range"], library_range(*definition)) << text;
        }
        // Only the number of ranges is compared. The library gives null a size of 0, so a null
        // reply and an empty list both match a text without references at this position.
        EXPECT_EQ(replies[6].size(), reference_ranges(*model, {2, 2}, true).size()) << text;
    }
}

TEST(LspMalformed, AnsweredInEveryStateAndTheSessionGoesOn) {
    // Before initialize, between initialize and initialized, while running, after shutdown.
    const std::string bad = frame_body("{oops");
    Session r = run_bytes(bad + frames({request(1, "initialize")}) + bad +
                          frames({notification("initialized")}) + bad +
                          frames({request(2, "textDocument/completion"), request(3, "shutdown")}) + bad +
                          frames({notification("exit")}));
    EXPECT_TRUE(r.status) << error_text(r.status);
    ASSERT_EQ(r.sent.size(), 7u);
    // The replies keep the order of the input: 0 answers the bad body before initialize, 2 the one
    // before initialized, 3 the one while running and 6 the one after shutdown. Between them, 1, 4
    // and 5 answer the three requests, while the two notifications get no reply.
    for (std::size_t i : {0u, 2u, 3u, 6u}) {
        EXPECT_EQ(r.sent[i]["error"]["code"], kParseError) << i;
        EXPECT_TRUE(r.sent[i]["id"].is_null());
    }
    EXPECT_EQ(r.sent[1]["id"], 1);
    EXPECT_EQ(r.sent[4]["id"], 2);
    EXPECT_EQ(r.sent[5]["id"], 3);
    EXPECT_TRUE(r.sent[5]["result"].is_null());
}

TEST(LspNotifications, UndecodableDocumentIsShownToTheUser) {
    // The first URI does not decode. The second has square brackets in its path and is accepted,
    // unlike the space in an earlier test, and a later request must find it under the same
    // spelling.
    Session r = run_session({did_open(kGood, "no uri"), did_open(kGood, "file:///ovren-lsp-test/notes[1].ovd"),
                             at("textDocument/foldingRange", 1, 0, 0, "file:///ovren-lsp-test/notes[1].ovd")});
    // The three messages are the notice about the first document, the diagnostics of the second
    // and the folding reply.
    ASSERT_EQ(r.sent.size(), 3u);
    EXPECT_EQ(r.sent[0]["method"], "window/showMessage");
    // Type 1 is the protocol's number for an error message.
    EXPECT_EQ(r.sent[0]["params"]["type"], 1);
    EXPECT_EQ(r.sent[0]["params"]["message"],
              "ovren-lsp: Invalid notification\nMethod: textDocument/didOpen\n error: invalid URI `no uri`");
    EXPECT_EQ(r.published().size(), 1u);
    EXPECT_EQ(r.response(1)["result"], (Json::array({{{"startLine", 2}, {"endLine", 4}}})));
}

TEST(LspShutdown, ExitSequence) {
    // The request behind exit must stay unanswered: the one message sent is the reply to shutdown.
    Session ok = run_session({request(1, "shutdown"), notification("exit"), request(2, "textDocument/completion")});
    EXPECT_TRUE(ok.status);
    ASSERT_EQ(ok.sent.size(), 1u);
    EXPECT_TRUE(ok.sent[0]["result"].is_null());
    EXPECT_TRUE(ok.sent[0].contains("result"));

    // An exit without shutdown is dropped; the reader stops after it.
    Session early = run_session({notification("exit"), request(2, "textDocument/completion")});
    EXPECT_TRUE(early.status);
    EXPECT_TRUE(early.sent.empty());

    Session other = run_session({request(1, "shutdown"), request(2, "textDocument/completion")});
    // After shutdown the loop accepts exit and nothing else that is well formed. A malformed body
    // in the same place is answered and does not end it, as the test above shows.
    EXPECT_TRUE(error_text(other.status).starts_with("unexpected message during shutdown: request"));
    EXPECT_EQ(other.sent.size(), 1u);  // the request after shutdown is not answered

    Session closed = run_session({request(1, "shutdown")});
    // The end of the input is an error while the loop waits for exit, although it is a normal end
    // before shutdown.
    EXPECT_EQ(error_text(closed.status), "channel disconnected waiting for exit notification");
}

// Messages from a list; once it is used up, a receive with a timeout times out.
class QueueConnection : public Connection {
public:
    explicit QueueConnection(std::vector<Json> messages) {
        // The messages are written out and parsed again, so the loop receives the same kinds of
        // message as from a real stream, malformed ones included.
        for (const Json& m : messages) queue_.push_back(parse_message(m.dump()));
    }
    Incoming receive(std::optional<std::chrono::milliseconds> timeout) override {
        // Nothing waits here: an empty queue answers at once, and the presence of a timeout alone
        // decides between timed out and closed. The loop can thus be tested for silence without
        // real delays.
        if (queue_.empty()) return {timeout ? Incoming::Kind::TimedOut : Incoming::Kind::Closed, {}};
        // The message has to be moved out before the pop, which destroys the front element.
        Message m = std::move(queue_.front());
        queue_.pop_front();
        return {Incoming::Kind::Received, std::move(m)};
    }
    Status send_text(std::string body) override {
        // A refused body is not recorded, so sent_ lists only what was sent with success.
        if (fail_sends_) return Error::message("writer gone");
        sent_.push_back(std::move(body));
        return {};
    }
    // Set by a test before the loop starts; from then on each send fails.
    bool fail_sends_ = false;
    std::vector<std::string> sent_;

private:
    std::deque<Message> queue_;
};

TEST(LspShutdown, SilenceAfterShutdownTimesOut) {
    // A scripted byte stream would end here and count as a disconnect, so this test needs the
    // queue, which can report a timeout.
    QueueConnection c({request(1, "initialize"), notification("initialized"), request(2, "shutdown")});
    ServerOptions options;
    options.exit_timeout = std::chrono::milliseconds(1);
    EXPECT_EQ(error_text(run_loop(c, options)), "timed out waiting for exit notification");
    // The replies to initialize and shutdown both went out before the loop began to wait.
    EXPECT_EQ(c.sent_.size(), 2u);
}

TEST(LspShutdown, FailedSendEndsTheLoop) {
    QueueConnection c({request(1, "initialize"), notification("initialized")});
    // The first send is the reply to initialize, so the loop already fails in the handshake, and
    // the error of the connection must come back unchanged.
    c.fail_sends_ = true;
    EXPECT_EQ(error_text(run_loop(c, {})), "writer gone");
}

}  // namespace
}  // namespace ovren::lsp
