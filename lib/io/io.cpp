#include "io.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "unicode/unicode.hpp"

namespace ovren {

std::string system_reason(std::error_code code) {
    return code.message();
}

Result<std::string> read_file_bytes(const std::string& path, std::error_code* code_out) {
    auto fail = [&](int err) -> Result<std::string> {
        std::error_code code(err, std::generic_category());
        if (code_out) *code_out = code;
        return Error(ErrorKind::MissingResource, display_path(path) + ": " + system_reason(code));
    };
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        return fail(err);
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return fail(EISDIR);
    }
    std::string data;
    if (S_ISREG(st.st_mode) && st.st_size > 0) data.reserve(static_cast<std::size_t>(st.st_size));
    std::vector<char> buf(1 << 16);
    while (true) {
        ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return fail(err);
        }
        if (n == 0) break;
        data.append(buf.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    return data;
}

FileBytes::FileBytes(FileBytes&& other) noexcept
    : map_(std::exchange(other.map_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      buffer_(std::move(other.buffer_)) {}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
    if (this != &other) {
        if (map_) ::munmap(map_, size_);
        map_ = std::exchange(other.map_, nullptr);
        size_ = std::exchange(other.size_, 0);
        buffer_ = std::move(other.buffer_);
    }
    return *this;
}

FileBytes::~FileBytes() {
    if (map_) ::munmap(map_, size_);
}

Result<FileBytes> map_file_bytes(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            const auto size = static_cast<std::size_t>(st.st_size);
            // The pages are mapped all at once rather than faulted in one by one.
            void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
            ::close(fd);
            if (map != MAP_FAILED) {
                FileBytes bytes;
                bytes.map_ = map;
                bytes.size_ = size;
                return bytes;
            }
        } else {
            ::close(fd);
        }
    }
    // Not a regular file, empty, or not mappable: read it, which also reports the failure.
    OVREN_TRY(std::string data, read_file_bytes(path));
    FileBytes bytes;
    bytes.buffer_ = std::move(data);
    return bytes;
}

Result<std::string> read_input_text(const std::string& path) {
    OVREN_TRY(std::string data, read_file_bytes(path));
    if (!is_valid_utf8(data))
        return Error(ErrorKind::MissingResource,
                     display_path(path) + ": stream did not contain valid UTF-8");
    return data;
}

Error io_error_at_path(std::string_view path, std::error_code code, std::string_view reason) {
    return Error::io(code, display_path(path) + ": " + std::string(reason));
}

Error with_path_context(std::string_view path, Error error) {
    if (error.kind() != ErrorKind::Io) return error;
    return io_error_at_path(path, error.io_category(), error.text());
}

Status write_bytes_output(const std::string& path, std::string_view bytes) {
    auto fail = [&](int err) {
        std::error_code code(err, std::generic_category());
        return io_error_at_path(path, code, system_reason(code));
    };
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return fail(errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return fail(err);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) return fail(errno);
    return {};
}

Status write_text_output(const std::string& path, std::string text) {
    return write_bytes_output(path, text);
}

Status write_file_atomically(const std::string& path, std::string_view bytes) {
    std::string tmp = path + ".tmp";
    Status st = write_bytes_output(tmp, bytes);
    if (!st.ok()) {
        ::unlink(tmp.c_str());
        return st;
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        std::error_code code(errno, std::generic_category());
        ::unlink(tmp.c_str());
        return io_error_at_path(path, code, system_reason(code));
    }
    return {};
}

namespace {

// The byte range of the path's file name: its last component, ignoring trailing separators
// and "." components after the first. False when there is none (an empty path, a root, a
// path ending in "..", or "." alone).
bool locate_file_name(std::string_view path, std::size_t& start, std::size_t& end) {
    end = path.size();
    while (true) {
        while (end > 0 && path[end - 1] == '/') --end;
        if (end == 0) return false;
        std::size_t slash = path.rfind('/', end - 1);
        start = slash == std::string_view::npos ? 0 : slash + 1;
        std::string_view name = path.substr(start, end - start);
        if (name == "." && start > 0) {
            end = start;
            continue;
        }
        return name != "." && name != "..";
    }
}

}  // namespace

std::string_view file_name_of(std::string_view path) {
    std::size_t start = 0, end = 0;
    if (!locate_file_name(path, start, end)) return {};
    return path.substr(start, end - start);
}

std::string parent_dir_of(std::string_view path) {
    std::size_t start = 0, end = 0;
    if (!locate_file_name(path, start, end)) return {};
    std::string_view dir = path.substr(0, start);
    while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
    return std::string(dir);
}

std::string replace_extension(std::string_view path, std::string_view extension) {
    std::size_t start = 0, end = 0;
    if (!locate_file_name(path, start, end)) return std::string(path);
    std::string_view name = path.substr(start, end - start);
    // The extension follows the last "."; a name whose only "." leads it has none.
    std::size_t dot = name.rfind('.');
    std::size_t stem_len = (dot == std::string_view::npos || dot == 0) ? name.size() : dot;
    std::string out(path.substr(0, start + stem_len));
    out += '.';
    out += extension;
    return out;
}

namespace {

// Path components compared textually: repeated and trailing separators ignored, "." only
// counting at the start.
std::vector<std::string_view> components(std::string_view p) {
    std::vector<std::string_view> out;
    bool absolute = !p.empty() && p.front() == '/';
    if (absolute) out.push_back("/");
    std::size_t i = 0;
    bool first = true;
    while (i < p.size()) {
        while (i < p.size() && p[i] == '/') ++i;
        if (i >= p.size()) break;
        std::size_t j = p.find('/', i);
        if (j == std::string_view::npos) j = p.size();
        std::string_view c = p.substr(i, j - i);
        if (c != "." || (first && !absolute)) out.push_back(c);
        first = false;
        i = j;
    }
    return out;
}

bool same_path_text(std::string_view a, std::string_view b) { return components(a) == components(b); }

}  // namespace

Result<std::string> resolve_output_path(const std::string& input,
                                        const std::optional<std::string>& explicit_output,
                                        const std::string& default_output) {
    if (explicit_output) return *explicit_output;
    bool same = same_path_text(default_output, input);
    if (!same) {
        std::error_code e1, e2;
        auto c1 = std::filesystem::canonical(default_output, e1);
        auto c2 = std::filesystem::canonical(input, e2);
        same = !e1 && !e2 && same_path_text(c1.native(), c2.native());
    }
    if (same)
        return Error::message(display_path(input) +
                              ": the default output path is the input itself; pass --output");
    return default_output;
}

}  // namespace ovren
