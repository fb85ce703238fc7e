// The file-source interface through which every definition, glossa, morphism and
// exomorphosis text is found by name.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "error.hpp"

namespace ovren {

// Absent (no text of that name), present with the text, or an Error.
using SourceRead = Result<std::optional<std::string>>;

class SourceProvider {
public:
    virtual ~SourceProvider() = default;
    virtual SourceRead read(const std::string& name) const = 0;
    // The names the source holds, ascending by bytes. Never fails.
    virtual std::vector<std::string> list() const = 0;
};

// The plain files of one directory (symbolic links followed), read as stored.
class FileSystemSource final : public SourceProvider {
public:
    explicit FileSystemSource(std::string directory) : directory_(std::move(directory)) {}
    SourceRead read(const std::string& name) const override;
    std::vector<std::string> list() const override;
    const std::string& directory() const { return directory_; }

private:
    std::string directory_;
};

class MemorySource final : public SourceProvider {
public:
    MemorySource() = default;
    explicit MemorySource(std::map<std::string, std::string> texts) : texts_(std::move(texts)) {}
    SourceRead read(const std::string& name) const override;
    std::vector<std::string> list() const override;

private:
    std::map<std::string, std::string> texts_;
};

// `read`, with a present text normalised to NFC.
SourceRead read_source_text(const SourceProvider& source, const std::string& name);

// Joins a directory and a name the way the platform does (an absolute name wins).
std::string join_path(const std::string& directory, const std::string& name);

}  // namespace ovren
