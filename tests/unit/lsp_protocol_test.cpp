// Framing, JSON-RPC messages and the channels of the language server's transport.
#include <gtest/gtest.h>

#include <thread>

#include "lsp/channel.hpp"
#include "lsp/protocol.hpp"

namespace ovren::lsp {
namespace {

// All bodies of a byte stream, and the error that ended it (empty at a clean end).
std::pair<std::vector<std::string>, std::string> read_all(const std::string& bytes) {
    StringSource source(bytes);
    FrameReader reader(source);
    std::vector<std::string> bodies;
    while (true) {
        auto body = reader.next_body();
        if (!body) return {bodies, body.error().display()};
        if (!*body) return {bodies, ""};
        bodies.push_back(std::move(**body));
    }
}

TEST(LspFraming, ReadsBodiesAcrossHeaders) {
    std::string big(200000, 'x');
    auto [bodies, error] = read_all(
        "Content-Length: 2\r\n\r\n{}"
        "Content-Type: application/vscode-jsonrpc; charset=utf-8\r\ncontent-length:  3 \r\n\r\n[1]" +
        frame_body(big));
    EXPECT_EQ(error, "");
    EXPECT_EQ(bodies, (std::vector<std::string>{"{}", "[1]", big}));
}

TEST(LspFraming, BrokenFramingIsAnIoError) {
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
        EXPECT_TRUE(bodies.empty());
        EXPECT_TRUE(error.starts_with("I/O error: ")) << error;
        EXPECT_NE(error.find(fragment), std::string::npos) << error;
    }
    EXPECT_EQ(read_all("").second, "");
}

TEST(LspMessages, KindsOfMessages) {
    auto request = parse_message(R"({"jsonrpc":"2.0","id":"a","method":"m","params":[1]})");
    ASSERT_TRUE(request);
    ASSERT_TRUE(std::holds_alternative<Request>(*request));
    EXPECT_EQ(std::get<Request>(*request).id, "a");
    EXPECT_EQ(std::get<Request>(*request).params, Json::array({1}));

    auto note = parse_message(R"({"jsonrpc":"2.0","method":"exit"})");
    ASSERT_TRUE(note);
    EXPECT_TRUE(is_exit_notification(*note));
    EXPECT_TRUE(std::get<Notification>(*note).params.is_null());

    auto response = parse_message(R"({"jsonrpc":"2.0","id":4,"error":{"code":-1,"message":"no"}})");
    ASSERT_TRUE(response);
    ASSERT_TRUE(std::holds_alternative<Response>(*response));
    EXPECT_EQ(std::get<Response>(*response).error->message, "no");

    const std::string bad[] = {
        "{", "[]", R"({"jsonrpc":"2.0"})", R"({"id":1.5,"method":"m"})", R"({"id":null,"method":"m"})",
        R"({"method":3})", "{\"method\":\"\xFF\"}", std::string(300, '[') + std::string(300, ']'),
    };
    for (const std::string& body : bad) {
        auto m = parse_message(body);
        ASSERT_FALSE(m) << body;
        EXPECT_EQ(m.error().kind(), ErrorKind::Io);
    }
    // Brackets inside strings do not count as nesting.
    EXPECT_TRUE(parse_message(R"({"method":"m","params":")" + std::string(1000, '[') + "\"}"));
}

TEST(LspMessages, EncodedResponses) {
    EXPECT_EQ(*encode_message(result_response(1, nullptr)), R"({"id":1,"jsonrpc":"2.0","result":null})");
    EXPECT_EQ(*encode_message(error_response("x", -32601, "unhandled method: m")),
              R"({"error":{"code":-32601,"message":"unhandled method: m"},"id":"x","jsonrpc":"2.0"})");
    // A text that is not UTF-8 cannot be encoded.
    EXPECT_FALSE(encode_message(result_response(1, "\xFF")));
}

TEST(LspChannel, SendWaitsForTheReceiverAndFailsWhenItIsGone) {
    Channel<int> channel;
    int got = 0;
    EXPECT_EQ(channel.receive(got, std::chrono::milliseconds(1)), Channel<int>::Received::TimedOut);
    std::thread sender([&] {
        EXPECT_TRUE(channel.send(1));
        EXPECT_TRUE(channel.send(2));
        channel.close_sender();
    });
    EXPECT_EQ(channel.receive(got), Channel<int>::Received::Value);
    EXPECT_EQ(got, 1);
    EXPECT_EQ(channel.receive(got), Channel<int>::Received::Value);
    EXPECT_EQ(got, 2);
    EXPECT_EQ(channel.receive(got), Channel<int>::Received::Closed);
    sender.join();

    Channel<int> orphan;
    std::thread blocked([&] { EXPECT_FALSE(orphan.send(3)); });
    orphan.close_receiver();
    blocked.join();
}

}  // namespace
}  // namespace ovren::lsp
