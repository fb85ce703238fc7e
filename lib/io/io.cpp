#include "io.hpp"

#include <fcntl.h>
// The low-level digest calls are deprecated in favour of EVP, whose first use loads the
// configuration and providers; they remain part of the library's interface.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <random>
#include <utility>
#include <vector>

#include "unicode/unicode.hpp"

namespace ovren {

// The digest calls of libcrypto's own SHA-256, linked from its archive: only these few
// functions go into the program, with no library to load and no configuration or provider to
// set up at the first digest (about 4 ms and 200 page faults of every run that hashes).
namespace {
SHA256_CTX* sha256_context(unsigned char* state) { return std::launder(reinterpret_cast<SHA256_CTX*>(state)); }
}  // namespace

Sha256::Sha256() {
    static_assert(sizeof(SHA256_CTX) <= sizeof state_ && alignof(SHA256_CTX) <= 8);
    SHA256_Init(::new (state_) SHA256_CTX);
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
    if (!bytes.empty()) SHA256_Update(sha256_context(state_), bytes.data(), bytes.size());
}

std::string Sha256::digest() {
    unsigned char out[SHA256_DIGEST_LENGTH];
    SHA256_Final(out, sha256_context(state_));
    return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

int base64_encode_block(unsigned char* out, const unsigned char* in, int size) {
    return EVP_EncodeBlock(out, in, size);
}

int base64_decode_block(unsigned char* out, const unsigned char* in, int size) {
    return EVP_DecodeBlock(out, in, size);
}

std::string Sha256::hex_digest() {
    std::string out;
    append_lower_hex(digest(), out);
    return out;
}

std::string sha256_hex(std::string_view bytes) {
    Sha256 hash;
    hash.update(bytes);
    return hash.hex_digest();
}

void append_lower_hex(std::string_view bytes, std::string& out) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out.reserve(out.size() + bytes.size() * 2);
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
    }
}

std::string system_reason(std::error_code code) {
    return code.message();
}

namespace {

// Opens a file for reading when it is a regular file (symbolic links followed). Anything
// else is refused before it is opened, since a FIFO blocks the open and a device may never
// end; a file swapped for one between the check and the open is opened without blocking
// and refused the same way. A failure gives its errno, or 0 for "not a regular file".
int open_regular_file(const std::string& path, int& err, struct stat& st) {
    err = 0;
    if (::stat(path.c_str(), &st) != 0) {
        err = errno;
        return -1;
    }
    if (S_ISDIR(st.st_mode)) {
        err = EISDIR;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) return -1;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        err = errno;
        return -1;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        err = S_ISDIR(st.st_mode) ? EISDIR : 0;
        ::close(fd);
        return -1;
    }
    return fd;
}

Error read_failure(const std::string& path, int err, std::error_code* code_out) {
    if (err == 0)
        return Error(ErrorKind::MissingResource, display_path(path) + ": not a regular file");
    std::error_code code(err, std::generic_category());
    if (code_out) *code_out = code;
    return Error(ErrorKind::MissingResource, display_path(path) + ": " + system_reason(code));
}

// Reads the open file to its end and closes it. The bytes are read straight into the string,
// sized to the file and one byte more, so that the end is seen without a second buffer; a
// file that grows, or whose size was not known, doubles the room as it fills.
Result<std::string> read_to_end(const std::string& path, int fd, std::size_t size_hint,
                                std::error_code* code_out) {
    std::string data;
    data.resize(size_hint == 0 ? 4096 : size_hint + 1);
    std::size_t used = 0;
    while (true) {
        if (used == data.size()) data.resize(2 * data.size());
        ssize_t n = ::read(fd, data.data() + used, data.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return read_failure(path, err, code_out);
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    ::close(fd);
    data.resize(used);
    return data;
}

}  // namespace

Result<std::string> read_file_bytes(const std::string& path, std::error_code* code_out) {
    int err = 0;
    struct stat st {};
    int fd = open_regular_file(path, err, st);
    if (fd < 0) return read_failure(path, err, code_out);
    return read_to_end(path, fd, static_cast<std::size_t>(st.st_size), code_out);
}

FileBytes::FileBytes(FileBytes&& other) noexcept
    : map_(std::exchange(other.map_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      released_(std::exchange(other.released_, 0)),
      buffer_(std::move(other.buffer_)) {}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
    if (this != &other) {
        if (map_) ::munmap(map_, size_);
        map_ = std::exchange(other.map_, nullptr);
        size_ = std::exchange(other.size_, 0);
        released_ = std::exchange(other.released_, 0);
        buffer_ = std::move(other.buffer_);
    }
    return *this;
}

FileBytes::~FileBytes() {
    if (map_) ::munmap(map_, size_);
}

void FileBytes::release_before(const char* p) noexcept {
    if (!map_) return;
    const auto* start = static_cast<const char*>(map_);
    if (p < start || p > start + size_) return;
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // Only in steps of many pages: each call costs a system call.
    constexpr std::size_t kStep = std::size_t{2} << 20;
    const std::size_t end = static_cast<std::size_t>(p - start) / page * page;
    if (end < released_ + kStep) return;
    // The mapping is only read, so dropping its pages loses nothing.
    if (::madvise(static_cast<char*>(map_) + released_, end - released_, MADV_DONTNEED) == 0)
        released_ = end;
}

Result<FileBytes> map_file_bytes(const std::string& path) {
    int err = 0;
    struct stat st {};
    int fd = open_regular_file(path, err, st);
    if (fd < 0) return read_failure(path, err, nullptr);
    const auto size = static_cast<std::size_t>(st.st_size);
    // A small file is read: mapping it costs more system calls than copying it, and its
    // unmapping stops every other thread of the process to flush their address caches.
    constexpr std::size_t kSmallFile = 64 * 1024;
    if (size >= kSmallFile) {
        void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (map != MAP_FAILED) {
            // Mapped page by page, never a huge page at once, so that `release_before` gives
            // back exactly the pages it names: dropping part of a huge page's mapping drops it
            // whole, and the rest is mapped again, whole, as soon as it is read.
            ::madvise(map, size, MADV_NOHUGEPAGE);
#ifdef MADV_POPULATE_READ
            // The pages are mapped all at once rather than faulted in one by one.
            ::madvise(map, size, MADV_POPULATE_READ);
#endif
            ::close(fd);
            FileBytes bytes;
            bytes.map_ = map;
            bytes.size_ = size;
            return bytes;
        }
    }
    // Small, or not mappable: read it.
    OVREN_TRY(std::string data, read_to_end(path, fd, size, nullptr));
    FileBytes bytes;
    bytes.buffer_ = std::move(data);
    return bytes;
}

namespace {

Error invalid_input_text(const std::string& path) {
    return Error(ErrorKind::MissingResource, display_path(path) + ": stream did not contain valid UTF-8");
}

}  // namespace

Result<std::string> read_input_text(const std::string& path) {
    OVREN_TRY(std::string data, read_file_bytes(path));
    if (!is_valid_utf8(data)) return invalid_input_text(path);
    return data;
}

Result<FileBytes> map_input_text(const std::string& path) {
    OVREN_TRY(FileBytes data, map_file_bytes(path));
    if (!is_valid_utf8(data.view())) return invalid_input_text(path);
    return data;
}

Error io_error_at_path(std::string_view path, std::error_code code, std::string_view reason) {
    return Error::io(code, display_path(path) + ": " + std::string(reason));
}

Error with_path_context(std::string_view path, Error error) {
    if (error.kind() != ErrorKind::Io) return error;
    return io_error_at_path(path, error.io_category(), error.text());
}

namespace {

Error system_failure(int err) {
    std::error_code code(err, std::generic_category());
    return Error::io(code, system_reason(code));
}

// A name for a temporary file that no other run is likely to pick at the same moment.
std::string random_suffix() {
    static std::mt19937_64 engine = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), static_cast<unsigned>(::getpid())};
        return std::mt19937_64(seed);
    }();
    static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string out(8, 'x');
    for (char& c : out) c = kDigits[engine() % (sizeof kDigits - 1)];
    return out;
}

// Flushes a directory's entries to disk, so that a rename in it survives a crash. File
// systems that cannot do this are left as they are.
void sync_directory(const std::string& directory) {
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

std::string directory_of(const std::string& path) {
    std::string dir = parent_dir_of(path);
    return dir.empty() ? std::string(".") : dir;
}

// The start of a temporary name beside the target: the folder, a dot and the target's name
// cut to leave room for the dot, the suffix and ".tmp" within the usual 255-byte limit.
std::string temporary_prefix(const std::string& target) {
    std::string prefix = directory_of(target);
    if (prefix.back() != '/') prefix += '/';
    prefix += '.';
    prefix += file_name_of(target).substr(0, 200);
    prefix += '.';
    return prefix;
}

// Gives an unnamed (O_TMPFILE) file a name; the errno of the failure, or 0. The
// descriptor itself is linked where the process may (AT_EMPTY_PATH needs a capability),
// else its /proc entry; an existing name is never replaced.
int link_unnamed(int fd, const std::string& name) {
    if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno == EEXIST) return EEXIST;
    std::string entry = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, entry.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    return errno;
}

// The replacement keeps the permissions (and, where allowed, the owner) of the file it
// replaces; where that is refused, the new file keeps the defaults.
void keep_mode(int fd, const struct stat& st) {
    if (st.st_uid != ::geteuid() || st.st_gid != ::getegid())
        (void)::fchown(fd, st.st_uid, st.st_gid);
    (void)::fchmod(fd, st.st_mode & 07777);
}

}  // namespace

Result<AtomicFile> AtomicFile::create(const std::string& path) {
    AtomicFile file;
    file.target_ = path;
    struct stat st {};
    bool exists = ::lstat(path.c_str(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode)) {
        // A link is followed to the file it names; a dangling one is replaced itself.
        std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                            &std::free);
        if (resolved) file.target_ = resolved.get();
        exists = ::stat(file.target_.c_str(), &st) == 0;
    }
    if (exists && S_ISDIR(st.st_mode)) return system_failure(EISDIR);
    if (exists && !S_ISREG(st.st_mode)) {
        // A device, FIFO or socket is written as it is; there is nothing to replace.
        file.fd_ = ::open(file.target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (file.fd_ < 0) return system_failure(errno);
        return file;
    }
    if (file_name_of(file.target_).empty()) return system_failure(ENOENT);
    // An unnamed file in the target's folder: a kill before the commit leaves nothing. File
    // systems without them (or kernels before 3.11) fail the open and get a named file.
    int unnamed = ::open(directory_of(file.target_).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    // Without the descriptor's /proc entry the file could only be named with a capability
    // the process may lack; a named temporary is used then, so the commit cannot fail late.
    if (unnamed >= 0 && ::access(("/proc/self/fd/" + std::to_string(unnamed)).c_str(), F_OK) != 0) {
        ::close(unnamed);
        unnamed = -1;
    }
    if (unnamed >= 0) {
        file.fd_ = unnamed;
        file.unnamed_ = true;
        if (exists) keep_mode(unnamed, st);
        return file;
    }
    const std::string prefix = temporary_prefix(file.target_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = prefix + random_suffix() + ".tmp";
        int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST || errno == EINTR) continue;
            return system_failure(errno);
        }
        file.fd_ = fd;
        file.temp_ = std::move(temp);
        if (exists) keep_mode(fd, st);
        return file;
    }
    return system_failure(EEXIST);
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::exchange(other.temp_, std::string())),
      fd_(std::exchange(other.fd_, -1)),
      finished_(std::exchange(other.finished_, false)),
      unnamed_(std::exchange(other.unnamed_, false)) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
    if (this != &other) {
        discard();
        target_ = std::move(other.target_);
        temp_ = std::exchange(other.temp_, std::string());
        fd_ = std::exchange(other.fd_, -1);
        finished_ = std::exchange(other.finished_, false);
        unnamed_ = std::exchange(other.unnamed_, false);
    }
    return *this;
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    finished_ = false;
    unnamed_ = false;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

Status AtomicFile::write(std::string_view bytes) {
    if (fd_ < 0 || finished_) return system_failure(EBADF);
    while (!bytes.empty()) {
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return system_failure(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Result<FileBytes> AtomicFile::map_written() const {
    if (!can_read_back()) return system_failure(EBADF);
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return system_failure(errno);
    FileBytes bytes;
    const auto size = static_cast<std::size_t>(st.st_size);
    if (size == 0) return bytes;
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd_, 0);
    if (map == MAP_FAILED) return system_failure(errno);
    bytes.map_ = map;
    bytes.size_ = size;
    return bytes;
}

Result<FileBytes> AtomicFile::map_growing(std::size_t capacity) const {
    if (!can_read_back() || capacity == 0) return system_failure(EBADF);
    // Shared, so that the pages are those the writes fill; only written bytes are read.
    void* map = ::mmap(nullptr, capacity, PROT_READ, MAP_SHARED | MAP_NORESERVE, fd_, 0);
    if (map == MAP_FAILED) return system_failure(errno);
    FileBytes bytes;
    bytes.map_ = map;
    bytes.size_ = capacity;
    return bytes;
}

Status AtomicFile::finish() {
    if (fd_ < 0 || finished_) return finished_ ? Status{} : system_failure(EBADF);
    int err = 0;
    // The bytes reach the disk before the name does, so a crash never leaves a short file
    // under the target's name.
    if ((unnamed_ || !temp_.empty()) && ::fsync(fd_) != 0 && errno != EINVAL) err = errno;
    if (!unnamed_ && ::close(std::exchange(fd_, -1)) != 0 && err == 0) err = errno;
    if (err != 0) {
        discard();
        return system_failure(err);
    }
    finished_ = true;
    return {};
}

Status AtomicFile::commit(bool replace) {
    OVREN_TRY_STATUS(finish());
    if (unnamed_) return commit_unnamed(replace);
    if (temp_.empty()) return {};  // a direct write, or committed already
    int err = 0;
    if (replace) {
        if (::rename(temp_.c_str(), target_.c_str()) != 0) err = errno;
    } else if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(),
                           RENAME_NOREPLACE) != 0) {
        err = errno;
        // File systems without the flag: a hard link is made only where no name is.
        if (err == EINVAL || err == ENOSYS || err == ENOTSUP)
            err = ::link(temp_.c_str(), target_.c_str()) == 0 ? 0 : errno;
        if (err == 0) ::unlink(temp_.c_str());
    }
    if (err != 0) {
        discard();
        return system_failure(err);
    }
    temp_.clear();
    sync_directory(directory_of(target_));
    return {};
}

// The unnamed file gets its name only now: the target's itself when nothing may be replaced
// (the link fails where a name is), else a fresh temporary name that is at once renamed
// over the target.
Status AtomicFile::commit_unnamed(bool replace) {
    int err = 0;
    if (!replace) {
        err = link_unnamed(fd_, target_);
    } else {
        const std::string prefix = temporary_prefix(target_);
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string temp = prefix + random_suffix() + ".tmp";
            err = link_unnamed(fd_, temp);
            if (err == EEXIST) continue;
            if (err == 0) temp_ = std::move(temp);
            break;
        }
        if (err == 0 && ::rename(temp_.c_str(), target_.c_str()) != 0) err = errno;
    }
    if (err != 0) {
        discard();
        return system_failure(err);
    }
    temp_.clear();
    ::close(std::exchange(fd_, -1));
    unnamed_ = false;
    sync_directory(directory_of(target_));
    return {};
}

Status write_file_atomically(const std::string& path, std::string_view bytes) {
    Status written = [&]() -> Status {
        OVREN_TRY(AtomicFile file, AtomicFile::create(path));
        OVREN_TRY_STATUS(file.write(bytes));
        return file.commit();
    }();
    if (!written.ok()) return with_path_context(path, std::move(written).error());
    return {};
}

Status write_bytes_output(const std::string& path, std::string_view bytes) {
    return write_file_atomically(path, bytes);
}

Status write_text_output(const std::string& path, std::string text) {
    return write_file_atomically(path, text);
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

std::string_view extension_of(std::string_view path) {
    std::string_view name = file_name_of(path);
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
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

bool names_same_file(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    std::error_code code;
    return fs::path(a).lexically_normal() == fs::path(b).lexically_normal() ||
           fs::equivalent(a, b, code);
}

std::vector<std::string> paths_in_directory(const std::vector<std::string>& inputs,
                                            const std::string& directory) {
    std::vector<std::string> targets;
    targets.reserve(inputs.size());
    for (const std::string& input : inputs) {
        std::string_view name = file_name_of(input);
        std::filesystem::path target(directory);
        target /= name.empty() ? std::string_view(input) : name;
        targets.push_back(target.string());
    }
    return targets;
}

Status check_distinct_targets(const std::vector<std::string>& inputs,
                              const std::vector<std::string>& targets) {
    for (std::size_t a = 0; a < targets.size(); ++a) {
        for (std::size_t b = a + 1; b < targets.size(); ++b) {
            if (!names_same_file(targets[a], targets[b])) continue;
            return Error::message("`" + display_path(inputs[a]) + "` and `" +
                                  display_path(inputs[b]) + "` would both be written to `" +
                                  display_path(targets[b]) + "`");
        }
    }
    return {};
}

}  // namespace ovren
