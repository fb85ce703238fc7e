// Framing, JSON-RPC messages and the channels of the language server's transport.
#include <gtest/gtest.h>

#include <thread>

#include "lsp/channel.hpp"
#include "lsp/protocol.hpp"
#include "unicode/unicode.hpp"

namespace ovren::lsp {
namespace {

// All bodies of a byte stream, and the error that ended it (empty at a clean end).
std::pair<std::vector<std::string>, std::string> read_all(const std::string& bytes) {
    StringSource source(bytes);
    FrameReader reader(source);
    std::vector<std::string> bodies;
    while (true) {
        auto body = reader.next_body();
        // The result has two levels: it is false on an error, and true with an empty optional when
        // the input ends between messages. Both ends return the bodies read so far, so a caller
        // can check what came before a failure.
        if (!body) return {bodies, body.error().display()};
        if (!*body) return {bodies, ""};
        bodies.push_back(std::move(**body));
    }
}

TEST(LspFraming, ReadsBodiesAcrossHeaders) {
    // The three frames stand back to back in one stream, so taking one byte too many or too few
    // from a body would spoil the header after it. The second frame puts another header first,
    // spells the length header in lower case and has extra spaces around the number; none of this
    // may matter.
    std::string big(200000, 'x');
    auto [bodies, error] = read_all(
        "Content-Length: 2\r\n\r\n{}"
        "Content-Type: application/vscode-jsonrpc; charset=utf-8\r\ncontent-length:  3 \r\n\r\n[1]" +
        frame_body(big));
    EXPECT_EQ(error, "");
    EXPECT_EQ(bodies, (std::vector<std::string>{"{}", "[1]", big}));
}

TEST(LspFraming, BrokenFramingIsAnIoError) {
    // Each case pairs a stream with a fragment of the expected error. Repeating Content-Length is
    // refused even when both values agree. The last header has 10002 characters and no colon, yet
    // the error is about its length and not about a malformed header.
    const std::pair<std::string, std::string> cases[] = {
        {"Content-Length 5\r\n\r\nhello", "malformed header"},
        {"Content-Type: x\r\n\r\n{}", "no Content-Length"},
        {"Content-Length: -1\r\n\r\n", "invalid Content-Length"},
        {"Content-Length: 99999999999999999999999\r\n\r\n", "larger than"},
        {"Content-Length: 1000000\r\n\r\n{}", "input ended inside a message body"},
        {"Content-Length: 2\n\n{}", "does not end with CR LF"},
        {"Content-Length: 2\r\n", "input ended inside a message header"},
        {"Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}", "given twice"},
        {"X-" + std::string(10000, 'a') + "\r\n\r\n", "header line longer"},
    };
    for (const auto& [bytes, fragment] : cases) {
        auto [bodies, error] = read_all(bytes);
        // Each stream breaks in its first frame, so no body may come out, not even the two bytes
        // that are there when 1000000 are announced.
        EXPECT_TRUE(bodies.empty());
        EXPECT_TRUE(error.starts_with("I/O error: ")) << error;
        EXPECT_NE(error.find(fragment), std::string::npos) << error;
    }
    // No input at all is a clean end, unlike input that stops inside a header.
    EXPECT_EQ(read_all("").second, "");
}

TEST(LspMessages, KindsOfMessages) {
    // An id together with a method makes a request, and the id keeps its JSON type: here it is a
    // string, elsewhere a number.
    Message request = parse_message(R"({"jsonrpc":"2.0","id":"a","method":"m","params":[1]})");
    ASSERT_TRUE(std::holds_alternative<Request>(request));
    EXPECT_EQ(std::get<Request>(request).id, "a");
    EXPECT_EQ(std::get<Request>(request).params, Json::array({1}));

    // A method without an id makes a notification. An explicit null for params is accepted,
    // although true or a string there makes the message malformed, as the next test shows.
    Message note = parse_message(R"({"jsonrpc":"2.0","method":"exit","params":null})");
    EXPECT_TRUE(is_exit_notification(note));
    EXPECT_TRUE(std::get<Notification>(note).params.is_null());

    Message response = parse_message(R"({"jsonrpc":"2.0","id":4,"error":{"code":-1,"message":"no"}})");
    ASSERT_TRUE(std::holds_alternative<Response>(response));
    EXPECT_EQ(std::get<Response>(response).error->message, "no");
    // The client's answer to one of our own parse errors.
    EXPECT_TRUE(std::holds_alternative<Response>(parse_message(R"({"id":null,"result":1})")));
}

TEST(LspMessages, MalformedBodiesCarryTheirErrorCode) {
    // A null id stands for a request that cannot be identified. Where the message has a usable id,
    // such as 7 or "x", the answer must carry it even though another member is wrong.
    const Json none;
    // The 257 nested arrays are one level too deep. The limit shows further down: 255 arrays
    // inside the message object make 256 levels and still parse.
    const std::tuple<std::string, int, Json> cases[] = {
        {"", kParseError, none},
        {"{", kParseError, none},
        {"{\"method\":\"\xFF\"}", kParseError, none},                    // invalid UTF-8
        {R"({"method":"m","params":{"t":"\ud800"}})", kParseError, none},   // lone surrogates
        {R"({"method":"m","params":{"t":"\udc00x"}})", kParseError, none},
        {std::string(257, '[') + std::string(257, ']'), kParseError, none},
        {"[]", kInvalidRequest, none},
        {R"([{"jsonrpc":"2.0","id":1,"method":"m"}])", kInvalidRequest, none},
        {"5", kInvalidRequest, none},
        {R"({"jsonrpc":"2.0"})", kInvalidRequest, none},
        {R"({"id":2.5,"method":"m"})", kInvalidRequest, none},
        {R"({"id":null,"method":"m"})", kInvalidRequest, none},
        {R"({"id":[1],"method":"m"})", kInvalidRequest, none},
        {R"({"id":7,"method":3})", kInvalidRequest, 7},
        {R"({"id":"x","method":"m","params":"p"})", kInvalidRequest, "x"},
        {R"({"method":"m","params":true})", kInvalidRequest, none},
    };
    for (const auto& [body, code, id] : cases) {
        Message m = parse_message(body);
        ASSERT_TRUE(std::holds_alternative<Malformed>(m)) << body;
        const Malformed& bad = std::get<Malformed>(m);
        EXPECT_EQ(bad.code, code) << body;
        EXPECT_EQ(bad.id, id) << body;
        // The answer can always be sent, whatever bytes the body held.
        Result<std::string> encoded = encode_message(m);
        ASSERT_TRUE(encoded) << body;
        EXPECT_EQ(Json::parse(*encoded)["error"]["code"], code);
    }
    // Exactly as deep as allowed; brackets inside strings do not count as nesting.
    EXPECT_TRUE(std::holds_alternative<Request>(parse_message(
        R"({"id":1,"method":"m","params":)" + std::string(255, '[') + std::string(255, ']') + "}")));
    EXPECT_TRUE(std::holds_alternative<Notification>(
        parse_message(R"({"method":"m","params":{"t":")" + std::string(1000, '[') + "\"}}")));
}

TEST(LspMessages, ParamsReadAsTheJsonLibraryReadsThem) {
    // Values of every kind, nested both ways, repeated keys, escapes and numbers at their
    // limits, and texts that are not JSON: the params are the library's value of the text,
    // and a text it refuses is refused with the library's own account of why.
    const std::string values[] = {
        R"(null)", R"(true)", R"([false, 0, -0, -1, 1.5, -2.5e-3, 1E2, 0.0])",
        R"([9223372036854775807, -9223372036854775808, 18446744073709551615, 18446744073709551616])",
        R"({"a": 1, "a": [2], "b": {"a": {"a": [[], {}, [{}], [[3]]]}}})",
        R"([{"k": "v"}, {"k": ["w", {"x": null}]}, "s"])",
        R"("line\nnext\ttab \"q\" \\ \/ \b\f\r \u00e9 \ud834\udd1e \u0000")",
        "\"caf\xC3\xA9 \xF0\x9D\x84\x9E\"", R"({"": "", "text": ""})",
        R"(1e400)", R"([1,])", R"({"a" 1})", R"("unterminated)", "\"ctl \x01\"", R"([1] 2)",
        R"(01)", R"(tru)", R"("\x")", "\"\xC0\xAF\"", "\"\xED\xA0\x80\"", R"({"a":1}})",
    };
    for (const std::string& value : values) {
        // The value is pasted in as raw text, so a bad one can break the message around it: the
        // surplus brace of the last value closes params early and leaves one brace after the end
        // of the message.
        const std::string body = R"({"jsonrpc":"2.0","method":"m","params":{"v":)" + value + "}}";
        Message m = parse_message(body);
        Json expected;
        try {
            expected = Json::parse(body);
        } catch (const Json::exception& e) {
            ASSERT_TRUE(std::holds_alternative<Malformed>(m)) << value;
            std::string what = e.what();
            // The library starts its text with a bracketed exception name and number; everything
            // up to the first "] " is dropped.
            what = what.substr(what.find("] ") + 2);
            // The cut is made at 200 bytes and may split a character, so the UTF-8 repair has to
            // come after it. The dots depend on the length before the cut.
            std::string detail = utf8_lossy(what.substr(0, 200)) + (what.size() > 200 ? "..." : "");
            EXPECT_EQ(std::get<Malformed>(m).message, "Parse error: " + detail) << value;
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<Notification>(m)) << value;
        EXPECT_EQ(std::get<Notification>(m).params, expected["params"]) << value;
        // The library holds numbers of different kinds equal, such as 0 and 0.0, so the written
        // text is compared too.
        EXPECT_EQ(std::get<Notification>(m).params.dump(), expected["params"].dump()) << value;
    }
}

TEST(LspMessages, EncodedResponses) {
    // The members come out sorted by key, and a null result is written out, not left off.
    EXPECT_EQ(*encode_message(result_response(1, nullptr)), R"({"id":1,"jsonrpc":"2.0","result":null})");
    EXPECT_EQ(*encode_message(error_response("x", -32601, "unhandled method: m")),
              R"({"error":{"code":-32601,"message":"unhandled method: m"},"id":"x","jsonrpc":"2.0"})");
    // A text that is not UTF-8 cannot be encoded.
    EXPECT_FALSE(encode_message(result_response(1, "\xFF")));
}

TEST(LspChannel, SendWaitsForTheReceiverAndFailsWhenItIsGone) {
    Channel<int> channel;
    int got = 0;
    // The sender thread does not exist yet, so this timeout cannot race with a value.
    EXPECT_EQ(channel.receive(got, std::chrono::milliseconds(1)), Channel<int>::Received::TimedOut);
    std::thread sender([&] {
        EXPECT_TRUE(channel.send(1));
        EXPECT_TRUE(channel.send(2));
        // Closing after the second send must not overtake it: the receiver sees 1, then 2, and
        // only then Closed.
        channel.close_sender();
    });
    EXPECT_EQ(channel.receive(got), Channel<int>::Received::Value);
    EXPECT_EQ(got, 1);
    EXPECT_EQ(channel.receive(got), Channel<int>::Received::Value);
    EXPECT_EQ(got, 2);
    EXPECT_EQ(channel.receive(got), Channel<int>::Received::Closed);
    sender.join();

    Channel<int> orphan;
    // The send may start before or after the receiver closes. In both orders it has to return
    // false, so a send that merely queued the value and reported success would fail here.
    std::thread blocked([&] { EXPECT_FALSE(orphan.send(3)); });
    orphan.close_receiver();
    blocked.join();
}

}  // namespace
}  // namespace ovren::lsp
