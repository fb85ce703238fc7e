// Remote fetching: the retry loop over a scripted fetcher, and the HTTP client against a
// small server on 127.0.0.1 run by the test itself.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include "kanonizo_test_util.hpp"

namespace ovren::test {
namespace {

// Pins down which failures earn another attempt, how failures map to error kinds, and what
// http_get makes of real responses. The scripted tests load a FakeFetcher with answers and count
// its requests, while the HttpGet tests hand a reply function to a TinyServer and fetch from its
// url(). The server works on its own thread, so its stop flag is atomic and the request heads it
// records are guarded by a mutex. The last test joins both halves by running fetch_with_retries
// over an HttpAgent.
Error io(const std::string& text) { return Error::io({}, text); }

TEST(FetchWithRetries, OnlyTransientFailuresAreRetried) {
    struct Case {
        const char* name;
        // Retries come on top of the first attempt, so 2 allows at most three requests.
        std::uint32_t retries;
        std::vector<Result<FetchedResource>> answers;
        // Requests the fetcher must have seen; counted separately because a wrong number of
        // attempts could still end in the right outcome.
        std::size_t attempts;
        std::string outcome;  // the body, or the error's display
    };
    const Case cases[] = {
        {"success at once", 2, {FetchedResource{"body", {}}}, 1, "body"},
        {"two transient failures, then success", 2,
         {io("u: 503 a"), io("u: 503 b"), FetchedResource{"body", {}}}, 3, "body"},
        {"transient failures exhaust the attempts", 2, {io("u: 1"), io("u: 2"), io("u: 3")}, 3,
         "I/O error: u: 3"},
        {"a permanent failure ends at once", 5,
         {Error(ErrorKind::MissingResource, "u: status code 404")}, 1,
         "missing or unreadable resource: u: status code 404"},
        {"another kind ends at once", 5, {io("u: 1"), Error::message("odd")}, 2, "odd"},
        {"no retries, one attempt", 0, {io("u: 1"), FetchedResource{"late", {}}}, 1,
         "I/O error: u: 1"},
    };
    for (const Case& c : cases) {
        FakeFetcher fetcher;
        // Only the body or the error of an answer is handed to the fake, so the rows cannot test
        // content types.
        for (const auto& answer : c.answers) {
            if (answer.ok()) fetcher.serve("u", answer->body);
            else fetcher.fail("u", answer.error());
        }
        Result<FetchedResource> got = fetch_with_retries(fetcher, no_pause(c.retries), "u");
        EXPECT_EQ(fetcher.requests.size(), c.attempts) << c.name;
        // When the attempts run out the last error is the one returned: three failures end in "u:
        // 3", not "u: 1".
        EXPECT_EQ(got.ok() ? got->body : got.error().display(), c.outcome) << c.name;
    }
}

// An attempt count computed as retries + 1 in 32 bits would wrap from UINT32_MAX to 0, and no
// request would go out at all.
TEST(FetchWithRetries, LargestRetryCountDoesNotOverflow) {
    FakeFetcher fetcher;
    fetcher.serve("u", "fine");
    EXPECT_TRUE(fetch_with_retries(fetcher, no_pause(UINT32_MAX), "u").ok());
    EXPECT_EQ(fetcher.requests.size(), 1u);
}

TEST(FetchWithRetries, PausesBeforeEveryRetry) {
    FakeFetcher fetcher;
    // One scripted failure has to serve all three attempts, so the fake must go on failing once
    // its script is used up.
    fetcher.fail("u", io("u: down"));
    FetchSettings settings;
    settings.retries = 2;
    // The second field is in nanoseconds: 30'000'000 is 30 ms, and two retries must therefore take
    // at least 60 ms.
    settings.retry_pause = FetchDuration{0, 30'000'000};
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(fetch_with_retries(fetcher, settings, "u").ok());
    // Only a lower bound is checked, since a busy machine may take longer; the steady clock cannot
    // be moved by a change of the system time.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
    EXPECT_EQ(fetcher.requests.size(), 3u);
}

TEST(FetchErrors, Classification) {
    using K = FetchFailure::Kind;
    // The rows 499 and 500 stand on both sides of the border: below it a status is permanent, from
    // 500 on it is Io, the kind that the retry loop tries again.
    const std::tuple<FetchFailure, ErrorKind, std::string> cases[] = {
        {{K::HttpStatus, 404, "status code 404"}, ErrorKind::MissingResource,
         "missing or unreadable resource: http://h/x: status code 404"},
        {{K::HttpStatus, 499, "status code 499"}, ErrorKind::MissingResource,
         "missing or unreadable resource: http://h/x: status code 499"},
        {{K::HttpStatus, 500, "status code 500"}, ErrorKind::Io,
         "I/O error: http://h/x: status code 500"},
        {{K::BodyTooLarge, 0, "too big"}, ErrorKind::MissingResource,
         "missing or unreadable resource: http://h/x: too big"},
        {{K::Transport, 0, "Timeout was reached"}, ErrorKind::Io,
         "I/O error: http://h/x: Timeout was reached"},
    };
    for (const auto& [failure, kind, display] : cases) {
        Error e = classify_fetch_error("http://h/x", failure);
        EXPECT_EQ(e.kind(), kind) << display;
        EXPECT_EQ(e.display(), display);
        // The URL in the text is all that tells where the error arose; no location or chain is
        // attached.
        EXPECT_FALSE(e.location().has_value());
        EXPECT_TRUE(e.chain().empty());
    }
}

TEST(FetchSettingsDefaults, Values) {
    FetchSettings settings;
    EXPECT_EQ(settings.timeout, (FetchDuration{30, 0}));
    EXPECT_EQ(settings.retry_pause, (FetchDuration{0, 250'000'000}));
    EXPECT_EQ(settings.retries, 2u);
    EXPECT_EQ(MAX_FETCH_BODY_BYTES, 1'073'741'824u);
    // Milliseconds are rounded up: 1 s and 1 ns give 1001, so a short limit does not shrink to
    // nothing.
    EXPECT_EQ((FetchDuration{1, 1}).to_millis(), 1001u);
    // Seconds times 1000 would overflow here; the result stays at the largest value instead of
    // wrapping to a small one.
    EXPECT_EQ((FetchDuration{UINT64_MAX, 0}).to_millis(), UINT64_MAX);
    EXPECT_EQ(build_http_agent(settings)->timeout(), (FetchDuration{30, 0}));
}

// --- The HTTP client against a local server --------------------------------------------------

// Answers each connection with the reply its request path selects; records request heads.
class TinyServer {
public:
    using Reply = std::function<std::string(const std::string& path)>;

    // The socket is already listening when the constructor returns, so a client may connect at
    // once and wait in the backlog until the thread accepts it.
    explicit TinyServer(Reply reply) : reply_(std::move(reply)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free port, which getsockname reads back below; test runs
        // side by side do not collide.
        addr.sin_port = 0;
        // EXPECT and not ASSERT, because a fatal GoogleTest assertion returns from its function
        // and cannot be used in a constructor.
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(listener_, 16), 0);
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Started in the body, not in the initialiser list: thread_ is declared before mutex_ and
        // heads_, so an earlier start could let run() touch members that do not exist yet.
        thread_ = std::thread([this] { run(); });
    }
    ~TinyServer() {
        // The flag must be set before the join, or run() would never end. The listener is closed
        // after it, so the thread never polls a closed descriptor.
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Returns a copy made under the lock, as the server thread may be appending meanwhile.
    std::vector<std::string> heads() {
        std::lock_guard<std::mutex> lock(mutex_);
        return heads_;
    }

private:
    // Connections are served one after another, so a client that is left hanging holds up those
    // behind it.
    void run() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            // The 50 ms limit lets the loop look at stop_ regularly; a bare accept would block the
            // destructor's join when no client comes.
            if (::poll(&p, 1, 50) <= 0) continue;
            int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) continue;
            serve(client);
            ::close(client);
        }
    }

    void serve(int client) {
        std::string request;
        char buf[4096];
        // TCP keeps no message borders, so the head may come in pieces. The whole text is searched
        // each time because the blank line may be split between two reads.
        while (request.find("\r\n\r\n") == std::string::npos) {
            pollfd p{client, POLLIN, 0};
            // A client that sends nothing for two seconds is dropped without its head being
            // recorded.
            if (::poll(&p, 1, 2000) <= 0) return;
            ssize_t n = ::read(client, buf, sizeof buf);
            if (n <= 0) return;
            request.append(buf, static_cast<std::size_t>(n));
        }
        std::string head = request.substr(0, request.find("\r\n\r\n"));
        {
            // The lock ends with this block, before the reply is made, so that heads() is not
            // blocked while a client is left hanging.
            std::lock_guard<std::mutex> lock(mutex_);
            heads_.push_back(head);
        }
        std::size_t sp = head.find(' ');
        // For "GET /ok HTTP/1.1" the spaces are at 3 and 7, so this takes 7 - 3 - 1 = 3 characters
        // from 4: "/ok".
        std::string path = head.substr(sp + 1, head.find(' ', sp + 1) - sp - 1);
        // Runs on the server thread, so whatever the function captures must bear use from there.
        std::string reply = reply_(path);
        if (reply.empty()) {
            // Say nothing until the client gives up.
            while (!stop_) {
                pollfd p{client, POLLIN, 0};
                // Further input is thrown away; a read of 0 or less means that the client has
                // closed or failed.
                if (::poll(&p, 1, 50) > 0 && ::read(client, buf, sizeof buf) <= 0) return;
            }
            return;
        }
        std::size_t done = 0;
        while (done < reply.size()) {
            // A write may take only part of the reply, so the loop goes on from what was accepted.
            ssize_t n = ::write(client, reply.data() + done, reply.size() - done);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }

    Reply reply_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> heads_;
};

// Each line in headers must bring its own "\r\n", since Content-Length follows directly.
// "Connection: close" matches a server that answers one request per connection.
std::string response(const std::string& status, const std::string& headers, const std::string& body) {
    return "HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

std::string replies(const std::string& path) {
    if (path == "/ok") return response("200 OK", "Content-Type: text/plain; charset=utf-8\r\n", "hello");
    if (path == "/no-type") return response("200 OK", "", "x");
    // E9 opens a three-byte UTF-8 sequence, but 'n' follows, so the value is not valid UTF-8 and
    // is expected to count as no type.
    if (path == "/odd-type") return response("200 OK", "Content-Type: image/p\xE9ng\r\n", "x");
    if (path == "/empty-type") return response("200 OK", "Content-Type:\r\n", "x");
    if (path == "/two-types")
        return response("200 OK", "content-type: a/b\r\nContent-Type: c/d\r\n", "x");
    if (path == "/missing") return response("404 Not Found", "", "nope");
    if (path == "/busy") return response("503 Service Unavailable", "", "later");
    if (path == "/moved") return response("302 Found", "Location: /ok\r\n", "see elsewhere");
    if (path == "/moved-away") return response("302 Found", "Location: file:///etc/passwd\r\n", "");
    // 100 and 101 bytes lie on both sides of the limit that FailuresAreClassified sets.
    if (path == "/exact") return response("200 OK", "", std::string(100, 'e'));
    if (path == "/over") return response("200 OK", "", std::string(101, 'o'));
    // The chunk size c8 is hexadecimal for 200. Without a Content-Length the excess shows only as
    // the body arrives.
    if (path == "/over-chunked")
        return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
               "c8\r\n" + std::string(200, 'c') + "\r\n0\r\n\r\n";
    if (path == "/hang") return "";
    return response("500 Internal Server Error", "", "");
}

class HttpGet : public ::testing::Test {
protected:
    void SetUp() override {
        // The test talks to 127.0.0.1 directly, whatever proxy the environment names.
        ::setenv("no_proxy", "*", 1);
        ::setenv("NO_PROXY", "*", 1);
    }
};

TEST_F(HttpGet, BodiesAndContentTypes) {
    TinyServer server(replies);
    HttpAgent agent(FetchDuration{10, 0});
    // An absent header gives nullopt and an empty one "", and of two headers the first wins. The
    // redirect must yield the body of /ok, not its own.
    const std::tuple<const char*, const char*, std::optional<std::string>> cases[] = {
        {"/ok", "hello", "text/plain; charset=utf-8"},
        {"/no-type", "x", std::nullopt},
        {"/odd-type", "x", std::nullopt},
        {"/empty-type", "x", ""},
        {"/two-types", "x", "a/b"},
        {"/moved", "hello", "text/plain; charset=utf-8"},
    };
    for (const auto& [path, body, type] : cases) {
        Result<FetchedResource> got = http_get(agent, server.url(path));
        ASSERT_TRUE(got.ok()) << path << ": " << got.error().display();
        EXPECT_EQ(got->body, body) << path;
        EXPECT_EQ(got->content_type, type) << path;
    }
    // The request carries no header of the system's own.
    for (const std::string& head : server.heads())
        EXPECT_EQ(head.find("User-Agent"), std::string::npos) << head;
}

TEST_F(HttpGet, FailuresAreClassified) {
    TinyServer server(replies);
    HttpAgent agent(FetchDuration{10, 0});
    // A small limit spares the test a body of more than MAX_FETCH_BODY_BYTES.
    agent.set_body_limit_for_testing(100);
    EXPECT_TRUE(http_get(agent, server.url("/exact")).ok());
    const std::tuple<const char*, ErrorKind, const char*> cases[] = {
        {"/missing", ErrorKind::MissingResource, ": status code 404"},
        {"/busy", ErrorKind::Io, ": status code 503"},
        {"/over", ErrorKind::MissingResource, ": response body exceeds the limit of 100 bytes"},
        {"/over-chunked", ErrorKind::MissingResource,
         ": response body exceeds the limit of 100 bytes"},
    };
    for (const auto& [path, kind, suffix] : cases) {
        Result<FetchedResource> got = http_get(agent, server.url(path));
        ASSERT_FALSE(got.ok()) << path;
        EXPECT_EQ(got.error().kind(), kind) << path;
        // text() leaves out the prefix that display() puts before it for the kind, so it begins
        // with the URL.
        EXPECT_EQ(got.error().text(), server.url(path) + suffix) << path;
    }
    // A redirect may not leave HTTP and HTTPS.
    Result<FetchedResource> away = http_get(agent, server.url("/moved-away"));
    ASSERT_FALSE(away.ok());
    EXPECT_EQ(away.error().kind(), ErrorKind::Io);
}

TEST_F(HttpGet, TimeLimitAndRefusedConnections) {
    TinyServer server(replies);
    // 300 ms, as /hang never answers and this limit alone ends the request.
    HttpAgent agent(FetchDuration{0, 300'000'000});
    Result<FetchedResource> slow = http_get(agent, server.url("/hang"));
    ASSERT_FALSE(slow.ok());
    EXPECT_EQ(slow.error().kind(), ErrorKind::Io);
    // rfind from position 0 tests for a prefix; the wording of the reason is left open.
    EXPECT_EQ(slow.error().text().rfind(server.url("/hang") + ": ", 0), 0u);

    // A port nobody listens on.
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The zeroed port makes the kernel choose a free one; once the socket is closed, a connection
    // to it is refused.
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(s);
    std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x";
    Result<FetchedResource> refused = http_get(agent, url);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::Io);
}

TEST_F(HttpGet, RetriesThroughTheAgent) {
    // Counted on the server thread and read by the test, hence atomic. Declared before the server,
    // it also outlives the thread that uses it.
    std::atomic<int> calls{0};
    TinyServer server([&](const std::string&) {
        return ++calls < 3 ? response("503 Service Unavailable", "", "")
                           : response("200 OK", "", "third time");
    });
    HttpAgent agent(FetchDuration{10, 0});
    // Two retries make three attempts, just enough: calls 1 and 2 get a 503, call 3 the body.
    Result<FetchedResource> got = fetch_with_retries(agent, no_pause(2), server.url("/doc"));
    ASSERT_TRUE(got.ok()) << got.error().display();
    EXPECT_EQ(got->body, "third time");
    EXPECT_EQ(calls.load(), 3);
}

}  // namespace
}  // namespace ovren::test
