// Helpers shared by the dialektos tests: a source that records what is read from it.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "source/source.hpp"

namespace ovren::test {

// An in-memory source that records every name read, and fails reading the names in
// `failing` with a MissingResource error.
class RecordingSource final : public SourceProvider {
public:
    explicit RecordingSource(std::map<std::string, std::string> texts,
                             std::vector<std::string> failing = {})
        : inner_(std::move(texts)), failing_(std::move(failing)) {}
    SourceRead read(const std::string& name) const override {
        reads.push_back(name);
        for (const std::string& f : failing_)
            if (f == name) return Error(ErrorKind::MissingResource, name + ": refused");
        return inner_.read(name);
    }
    std::vector<std::string> list() const override {
        std::vector<std::string> names = inner_.list();
        for (const std::string& f : failing_) names.push_back(f);
        std::sort(names.begin(), names.end());
        return names;
    }
    int count(const std::string& name) const {
        return static_cast<int>(std::count(reads.begin(), reads.end(), name));
    }
    mutable std::vector<std::string> reads;

private:
    MemorySource inner_;
    std::vector<std::string> failing_;
};

}  // namespace ovren::test
