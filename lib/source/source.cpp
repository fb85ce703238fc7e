// The file-source interface: a directory of plain files, or a map held in memory.
#include "source.hpp"

#include <algorithm>
#include <filesystem>

#include "io/io.hpp"
#include "unicode/unicode.hpp"

namespace ovren {
namespace {

// True when the path names a regular file, symbolic links followed. Anything else
// (missing, a directory, a dangling link, metadata that cannot be read) is not a file.
bool names_file(const std::string& path) {
    std::error_code ec;
    auto status = std::filesystem::status(path, ec);
    return !ec && std::filesystem::is_regular_file(status);
}

}  // namespace

std::string join_path(const std::string& directory, const std::string& name) {
    if (directory.empty() || (!name.empty() && name.front() == '/')) return name;
    if (directory.back() == '/') return directory + name;
    return directory + "/" + name;
}

SourceRead FileSystemSource::read(const std::string& name) const {
    std::string path = join_path(directory_, name);
    if (!names_file(path)) return std::optional<std::string>();
    OVREN_TRY(std::string bytes, read_file_bytes(path));
    if (!is_valid_utf8(bytes)) return Error(ErrorKind::InvalidUtf8);
    return std::optional<std::string>(std::move(bytes));
}

std::vector<std::string> FileSystemSource::list() const {
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::directory_iterator it(directory_, ec);
    if (ec) return names;
    for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::string name = it->path().filename().native();
        if (!is_valid_utf8(name)) continue;
        // The entry's type comes with the listing; only links and entries of unknown type
        // are looked up, so a directory of thousands of files costs no call per file.
        std::error_code type_error;
        if (!it->is_regular_file(type_error) || type_error) continue;
        names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

SourceRead MemorySource::read(const std::string& name) const {
    auto it = texts_.find(name);
    if (it == texts_.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
}

std::vector<std::string> MemorySource::list() const {
    std::vector<std::string> names;
    names.reserve(texts_.size());
    for (const auto& [name, text] : texts_) names.push_back(name);
    return names;
}

SourceRead read_source_text(const SourceProvider& source, const std::string& name) {
    OVREN_TRY(std::optional<std::string> text, source.read(name));
    if (text) *text = to_nfc(std::move(*text));
    return text;
}

}  // namespace ovren
