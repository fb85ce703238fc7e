// The HTTP client over libcurl and the retry loop.
#include "fetch.hpp"

#include <curl/curl.h>

#include <chrono>
#include <climits>
#include <limits>
#include <mutex>
#include <new>
#include <thread>

#include "io/run_time_library.hpp"

namespace ovren {
namespace {

// Fetches a URL over a reused curl handle and sorts failures into two error kinds that decide
// whether another try is made. fetch_with_retries drives a fetcher; HttpAgent::fetch leads to
// http_get, which sets up one transfer and lets the two callbacks fill a Transfer on its stack
// with the body, the content type or a failure. A failure noted by a callback outranks the code
// curl returns. Calls into curl go through the function table from curl_api, which is filled at
// most once per process.
constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

// libcurl is loaded the first time a transfer is wanted: linked in, it and the TLS, Kerberos and
// LDAP libraries it needs would be mapped and relocated by every run, which costs each command
// megabytes of memory and time at start for a feature few runs use.
struct CurlApi {
    // The types come from curl's own header, so each pointer has the signature declared there. The
    // pointers are usable only after curl_api has returned the table.
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_reset) easy_reset = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
};

// The loaded and initialised library, or nullptr when it cannot be loaded.
const CurlApi* curl_api() {
    // A static initialiser runs once even when several threads arrive together. A failed load is
    // remembered too: later calls return nullptr without trying again.
    static const CurlApi* api = []() -> const CurlApi* {
        void* library = open_run_time_library({"libcurl.so.4", "libcurl.so"});
        if (!library) return nullptr;
        static CurlApi loaded;
        // The chain stops at the first missing symbol, and a partly filled table is never handed
        // out.
        bool ok = load_symbol(library, "curl_global_init", loaded.global_init) &&
                  load_symbol(library, "curl_easy_init", loaded.easy_init) &&
                  load_symbol(library, "curl_easy_cleanup", loaded.easy_cleanup) &&
                  load_symbol(library, "curl_easy_reset", loaded.easy_reset) &&
                  load_symbol(library, "curl_easy_setopt", loaded.easy_setopt) &&
                  load_symbol(library, "curl_easy_perform", loaded.easy_perform) &&
                  load_symbol(library, "curl_easy_getinfo", loaded.easy_getinfo) &&
                  load_symbol(library, "curl_easy_strerror", loaded.easy_strerror);
        // The global set-up has to succeed before a handle is made; doing it here ties it to the
        // single load.
        if (!ok || loaded.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
        return &loaded;
    }();
    return api;
}

// Folds only `text`, and only ASCII letters, so the result does not depend on the locale.
// `lower_prefix` must already be in lower case, or it can never match.
bool ascii_iequals_prefix(std::string_view text, std::string_view lower_prefix) {
    if (text.size() < lower_prefix.size()) return false;
    for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower_prefix[i]) return false;
    }
    return true;
}

// What one transfer collects through the callbacks.
struct Transfer {
    // Lets on_body ask for the status while the transfer is still running.
    CURL* curl = nullptr;
    std::uint64_t limit = 0;
    std::string body;
    // Kept apart from `content_type` so that a header whose value was rejected still counts as
    // seen, and a second one in the same response does not replace it.
    bool content_type_seen = false;
    std::optional<std::string> content_type;
    bool status_checked = false;
    // Set just before a callback aborts, because curl itself reports such an abort only as a write
    // error.
    std::optional<FetchFailure> failure;
};

// Curl takes a return value other than the number of bytes offered as an order to stop, so
// returning 0 for a non-empty chunk ends the transfer.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::size_t n = size * count;
    if (!t->status_checked) {
        t->status_checked = true;
        long status = 0;
        curl_api()->easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 400) {
            t->failure = FetchFailure{FetchFailure::Kind::HttpStatus, status,
                                      "status code " + std::to_string(status)};
            return 0;  // aborts the transfer; the body of a failed answer is not wanted
        }
    }
    // Written as a subtraction because adding n to the size could overflow; the body never exceeds
    // the limit, so the difference cannot wrap. With limit 10 and 8 bytes held, 2 more are
    // accepted and 3 are refused.
    if (n > t->limit - t->body.size()) {
        t->failure = FetchFailure{FetchFailure::Kind::BodyTooLarge, 0,
                                  "response body exceeds the limit of " +
                                      std::to_string(t->limit) + " bytes"};
        return 0;
    }
    try {
        t->body.append(data, n);
    } catch (const std::bad_alloc&) {
        // Never thrown through libcurl: the transfer stops as one too large to hold.
        t->failure = FetchFailure{FetchFailure::Kind::BodyTooLarge, 0, "out of memory"};
        return 0;
    }
    return n;
}

// Each call is one header line. A status line starts the headers of a new response
// (after a redirect or a proxy's answer), so what earlier responses said is forgotten.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::size_t n = size * count;
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        t->content_type_seen = false;
        t->content_type.reset();
        return n;
    }
    constexpr std::string_view kName = "content-type:";
    // The first content type of a response wins. Header names are matched without regard to case,
    // as HTTP requires.
    if (t->content_type_seen || !ascii_iequals_prefix(line, kName)) return n;
    t->content_type_seen = true;
    std::string_view value = line.substr(kName.size());
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' ||
                              value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    for (char c : value) {
        auto b = static_cast<unsigned char>(c);
        // Returning n drops the value but lets the transfer go on; returning 0 would abort a
        // usable answer over its header.
        if (b != '\t' && (b < 0x20 || b > 0x7E)) return n;  // not shown: no content type
    }
    t->content_type = std::string(value);
    return n;
}

void pause_for(FetchDuration d) {
    // Saturate rather than overflow the clock's representation.
    constexpr std::uint64_t kMaxSeconds = std::uint64_t{1} << 40;
    auto secs = static_cast<std::int64_t>(d.seconds > kMaxSeconds ? kMaxSeconds : d.seconds);
    std::this_thread::sleep_for(std::chrono::seconds(secs) + std::chrono::nanoseconds(d.nanos));
}

}  // namespace

// Rounds up, so a timeout of one nanosecond becomes 1 ms and not 0, which curl reads as no time
// limit. 2 seconds and 500001 nanoseconds give 2001.
std::uint64_t FetchDuration::to_millis() const {
    std::uint64_t extra = (static_cast<std::uint64_t>(nanos) + 999'999) / 1'000'000;
    // Tests by division before multiplying, so the product and the added part cannot overflow; a
    // larger duration yields the maximum.
    if (seconds > (kMaxU64 - extra) / 1000) return kMaxU64;
    return seconds * 1000 + extra;
}

// The library is loaded and the handle made by the first transfer, so that a run that
// fetches nothing never loads it.
HttpAgent::HttpAgent(FetchDuration timeout) : timeout_(timeout) {}

HttpAgent::~HttpAgent() {
    // A handle exists only if the table was loaded, so the pointer from curl_api is not null here.
    if (handle_) curl_api()->easy_cleanup(static_cast<CURL*>(handle_));
}

Result<FetchedResource> HttpAgent::fetch(const std::string& url) { return http_get(*this, url); }

std::unique_ptr<HttpAgent> build_http_agent(const FetchSettings& settings) {
    return std::make_unique<HttpAgent>(settings.timeout);
}

// The kind chosen here steers fetch_with_retries: MissingResource ends the attempts, Io allows
// another. A 404 or an oversized body is therefore final, while a 503 or a transport failure is
// tried again.
Error classify_fetch_error(const std::string& url, const FetchFailure& failure) {
    std::string payload = url + ": " + failure.description;
    bool permanent =
        failure.kind == FetchFailure::Kind::BodyTooLarge ||
        (failure.kind == FetchFailure::Kind::HttpStatus && failure.status >= 400 && failure.status < 500);
    if (permanent) return Error(ErrorKind::MissingResource, std::move(payload));
    return Error::io(std::make_error_code(std::errc::io_error), std::move(payload));
}

Result<FetchedResource> http_get(HttpAgent& agent, const std::string& url) {
    // Made on first use and then kept by the agent. If making it fails, the handle stays null and
    // the next request tries again.
    if (!agent.handle_)
        if (const CurlApi* api = curl_api()) agent.handle_ = api->easy_init();
    auto* curl = static_cast<CURL*>(agent.handle_);
    if (!curl)
        return classify_fetch_error(
            url, FetchFailure{FetchFailure::Kind::Transport, 0, "the HTTP client could not start"});
    // A handle exists only once the library is loaded.
    const CurlApi& api = *curl_api();
    // Reset clears the options of the previous request and keeps its connections.
    api.easy_reset(curl);

    Transfer t;
    t.curl = curl;
    t.limit = agent.body_limit_;
    // Zeroed so that an empty string afterwards means curl gave no further detail.
    char errbuf[CURL_ERROR_SIZE] = {};

    std::uint64_t millis = agent.timeout_.to_millis();
    long timeout_ms = millis > static_cast<std::uint64_t>(LONG_MAX) ? LONG_MAX
                                                                    : static_cast<long>(millis);
    api.easy_setopt(curl, CURLOPT_URL, url.c_str());
    api.easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    // Both the first address and those reached through redirects are held to HTTP and HTTPS; curl
    // would otherwise accept other schemes it was built with.
    api.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    api.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    api.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    api.easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    api.easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
    // Keeps curl from using signals for its timeouts, which would affect the whole process and do
    // not mix with threads.
    api.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Lets curl refuse early when the server announces too large a size. A body of unannounced
    // length is held to the limit by on_body.
    api.easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(t.limit > static_cast<std::uint64_t>(LLONG_MAX)
                                                 ? LLONG_MAX
                                                 : static_cast<long long>(t.limit)));
    api.easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
    api.easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    api.easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
    api.easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    api.easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);

    CURLcode rc = api.easy_perform(curl);
    // The buffer is a local while the handle lives on in the agent, so curl must not keep a
    // pointer to it after this call.
    api.easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);

    // Checked before rc: an abort by on_body also sets rc to a write error, which would be classed
    // as a transport failure and make a 404 worth retrying.
    if (t.failure) return classify_fetch_error(url, *t.failure);
    if (rc == CURLE_FILESIZE_EXCEEDED)
        return classify_fetch_error(
            url, FetchFailure{FetchFailure::Kind::BodyTooLarge, 0,
                              "response body exceeds the limit of " + std::to_string(t.limit) +
                                  " bytes"});
    if (rc != CURLE_OK) {
        std::string description = api.easy_strerror(rc);
        if (errbuf[0] != '\0') description += std::string(" (") + errbuf + ")";
        return classify_fetch_error(url,
                                    FetchFailure{FetchFailure::Kind::Transport, 0, description});
    }
    long status = 0;
    // An answer without a body never reaches on_body, so its status has to be tested here as well.
    api.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400)
        return classify_fetch_error(url, FetchFailure{FetchFailure::Kind::HttpStatus, status,
                                                      "status code " + std::to_string(status)});
    return FetchedResource{std::move(t.body), std::move(t.content_type)};
}

Result<FetchedResource> fetch_with_retries(RemoteFetcher& fetcher, const FetchSettings& settings,
                                           const std::string& url) {
    std::optional<Error> last;
    // `retries` counts the extra tries: 2 means up to three attempts. The sum is formed in 64 bits
    // so that a narrower value at its maximum does not wrap to no attempts.
    const std::uint64_t attempts = std::uint64_t{settings.retries} + 1;
    for (std::uint64_t attempt = 0; attempt < attempts; ++attempt) {
        // Waits only between attempts, neither before the first nor after the last.
        if (attempt > 0 && !settings.retry_pause.is_zero()) pause_for(settings.retry_pause);
        Result<FetchedResource> got = fetcher.fetch(url);
        if (got.ok()) return got;
        if (got.error().kind() != ErrorKind::Io) return got;
        last = std::move(got).error();
    }
    // Reached only when each attempt ended in an Io error, so `last` holds the error of the final
    // one.
    return std::move(*last);
}

}  // namespace ovren
