// Helpers for the canonicalization tests: documents of the probe dialektos parsed from text,
// scratch directories, and a fetcher that serves canned answers.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "dialektos/dialektos.hpp"
#include "fetch/fetch.hpp"
#include "kanonizo/kanonizo.hpp"
#include "parser/parser.hpp"
#include "temp_dir.hpp"
#include "writer/writer.hpp"

namespace ovren::test {

inline std::string kanonizo_data() { return std::string(OVREN_TEST_DATA) + "/kanonizo"; }

// Parses a document written in the probe dialektos (or a built-in one) from text.
inline Document parse_probe(const std::string& text) {
    Result<Document> doc = parse_document(text, kanonizo_data() + "/inline.ovd");
    EXPECT_TRUE(doc.ok()) << (doc.ok() ? "" : doc.error().display()) << "\n" << text;
    return doc.ok() ? std::move(doc).value() : Document{};
}

inline Dialektos probe_dialektos() {
    Result<Dialektos> d = resolve_dialektos_near(kanonizo_data(), "probe");
    EXPECT_TRUE(d.ok()) << (d.ok() ? "" : d.error().display());
    return d.ok() ? std::move(d).value() : Dialektos{};
}

// The body of a probe document ("@@@!probe" and a blank line are put in front).
inline Blocks probe_blocks(const std::string& body) {
    return parse_probe("@@@!probe\n\n" + body).blocks;
}

inline std::string error_text(const Status& status) {
    return status.ok() ? std::string("(ok)") : status.error().display();
}
template <typename T>
std::string error_text(const Result<T>& result) {
    return result.ok() ? std::string("(ok)") : result.error().display();
}

// Runs a test body with the working directory switched to `dir`.
class WorkingDir {
public:
    explicit WorkingDir(const std::string& dir) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~WorkingDir() { std::filesystem::current_path(old_); }

private:
    std::filesystem::path old_;
};

// Serves canned answers per URL, in order; the last answer repeats. Unknown URLs fail
// permanently. Records every request.
class FakeFetcher final : public RemoteFetcher {
public:
    void serve(const std::string& url, std::string body,
               std::optional<std::string> content_type = std::nullopt) {
        answers_[url].push_back(FetchedResource{std::move(body), std::move(content_type)});
    }
    void fail(const std::string& url, Error error) { answers_[url].push_back(std::move(error)); }

    Result<FetchedResource> fetch(const std::string& url) override {
        requests.push_back(url);
        auto it = answers_.find(url);
        if (it == answers_.end() || it->second.empty())
            return Error(ErrorKind::MissingResource, url + ": status code 404");
        Result<FetchedResource> answer = it->second.front();
        if (it->second.size() > 1) it->second.pop_front();
        return answer;
    }

    std::vector<std::string> requests;

private:
    std::map<std::string, std::deque<Result<FetchedResource>>> answers_;
};

inline FetchSettings no_pause(std::uint32_t retries = 2) {
    FetchSettings settings;
    settings.retry_pause = FetchDuration{0, 0};
    settings.retries = retries;
    return settings;
}

}  // namespace ovren::test
