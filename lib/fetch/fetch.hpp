// Remote fetching: the settings of one run, the one interface through which every URL is
// fetched, the HTTP client behind it (libcurl), and the retry loop that every fetch of
// canonicalization goes through. Failures are classed once: a permanent one (a 4xx status,
// a body over the limit) is MissingResource, a transient one Io; only Io is retried.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "error.hpp"

namespace ovren {

// A duration as whole seconds and nanoseconds.
struct FetchDuration {
    std::uint64_t seconds = 0;
    std::uint32_t nanos = 0;

    bool is_zero() const { return seconds == 0 && nanos == 0; }
    // Milliseconds, rounded up and saturating at the largest value.
    std::uint64_t to_millis() const;
    friend bool operator==(const FetchDuration&, const FetchDuration&) = default;
};

inline constexpr std::uint64_t DEFAULT_FETCH_TIMEOUT_SECS = 30;
inline constexpr std::uint32_t DEFAULT_FETCH_RETRIES = 2;
inline constexpr FetchDuration RETRY_PAUSE{0, 250'000'000};
inline constexpr std::uint64_t MAX_FETCH_BODY_BYTES = 1'073'741'824;

struct FetchSettings {
    FetchDuration timeout{DEFAULT_FETCH_TIMEOUT_SECS, 0};  // overall limit of one request
    FetchDuration retry_pause = RETRY_PAUSE;               // before every attempt but the first
    std::uint32_t retries = DEFAULT_FETCH_RETRIES;         // further attempts after the first
};

struct FetchedResource {
    std::string body;
    // The first content-type header, only when it holds nothing but TAB and 0x20..0x7E.
    std::optional<std::string> content_type;
};

// Fetches one URL.
class RemoteFetcher {
public:
    virtual ~RemoteFetcher() = default;
    virtual Result<FetchedResource> fetch(const std::string& url) = 0;
};

// The HTTP client: GET over HTTP or HTTPS with the settings' time limit per request,
// redirects followed (HTTP and HTTPS only), proxies from the environment and the system's
// root certificates. All fetches through one agent share its connections.
class HttpAgent final : public RemoteFetcher {
public:
    explicit HttpAgent(FetchDuration timeout);
    ~HttpAgent() override;
    HttpAgent(const HttpAgent&) = delete;
    HttpAgent& operator=(const HttpAgent&) = delete;

    Result<FetchedResource> fetch(const std::string& url) override;

    FetchDuration timeout() const { return timeout_; }
    std::uint64_t body_limit() const { return body_limit_; }
    // Lowers the body limit; lets tests reach the limit without a gigabyte of data.
    void set_body_limit_for_testing(std::uint64_t limit) { body_limit_ = limit; }

private:
    friend Result<FetchedResource> http_get(HttpAgent& agent, const std::string& url);
    FetchDuration timeout_;
    std::uint64_t body_limit_ = MAX_FETCH_BODY_BYTES;
    void* handle_ = nullptr;  // the reused curl easy handle
};

// The agent for a run: its per-request time limit is the settings' timeout.
std::unique_ptr<HttpAgent> build_http_agent(const FetchSettings& settings);

// One GET: the body (at most the agent's limit) and the content type, or the classified
// failure "{url}: {description}".
Result<FetchedResource> http_get(HttpAgent& agent, const std::string& url);

// How a failure of the client is reported: a permanent one (status 400..499, body over
// the limit) as MissingResource, everything else as Io; both "{url}: {description}".
struct FetchFailure {
    enum class Kind : std::uint8_t { HttpStatus, BodyTooLarge, Transport };
    Kind kind = Kind::Transport;
    long status = 0;
    std::string description;
};
Error classify_fetch_error(const std::string& url, const FetchFailure& failure);

// At most settings.retries + 1 attempts, pausing before each but the first; any failure
// other than Io ends the attempts at once; after the last Io failure that one is returned.
Result<FetchedResource> fetch_with_retries(RemoteFetcher& fetcher, const FetchSettings& settings,
                                           const std::string& url);

}  // namespace ovren
