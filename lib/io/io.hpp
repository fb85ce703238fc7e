// Reading inputs, writing outputs, relabelling I/O failures and choosing default output paths.
// Paths are used and shown exactly as typed; nothing is made absolute or normalised.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "error.hpp"

namespace ovren {

// SHA-256 over bytes handed in pieces.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    // The digest of everything handed in, as 32 raw bytes or as 64 lower-case hexadecimal
    // digits; either ends the stream.
    std::string digest();
    std::string hex_digest();

private:
    // libcrypto's SHA256_CTX, kept in the object (its size is checked where it is used).
    alignas(8) unsigned char state_[112];
};

// Base64 by whole blocks, as OpenSSL's EVP_EncodeBlock and EVP_DecodeBlock (the same
// arguments and result).
int base64_encode_block(unsigned char* out, const unsigned char* in, int size);
int base64_decode_block(unsigned char* out, const unsigned char* in, int size);

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);
// Two lower-case hexadecimal digits per byte, high digit first.
void append_lower_hex(std::string_view bytes, std::string& out);

// The file's bytes; a failure is MissingResource "{path}: {reason}" (its system code is
// stored in `code` when given). Only regular files are read: a FIFO, a device or a socket
// is refused with the reason "not a regular file" without being waited on, and no code is
// stored for it.
Result<std::string> read_file_bytes(const std::string& path, std::error_code* code = nullptr);

// A file's bytes for reading once, without copying them: a regular file is mapped into
// memory, an empty one read into a buffer. The bytes stay valid while the object lives. As with every mapping, a file that another process
// truncates while it is being read can end the process with SIGBUS.
class FileBytes {
public:
    FileBytes() = default;
    FileBytes(FileBytes&& other) noexcept;
    FileBytes& operator=(FileBytes&& other) noexcept;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    ~FileBytes();

    std::string_view view() const { return map_ ? std::string_view(static_cast<const char*>(map_), size_) : std::string_view(buffer_); }

    // Gives back the memory of the mapped pages wholly before `p`, a position in view(), for a
    // reader that goes through the bytes once: they stay readable (the system reads them from the
    // file again if they are touched) but no longer count against the process. Does nothing for
    // a position outside the mapping.
    void release_before(const char* p) noexcept;

private:
    friend Result<FileBytes> map_file_bytes(const std::string& path);
    friend class AtomicFile;
    void* map_ = nullptr;
    std::size_t size_ = 0;
    std::size_t released_ = 0;  // bytes at the start of the mapping already given back
    std::string buffer_;
};

// The file's bytes as `read_file_bytes` gives them, mapped rather than copied where it can.
Result<FileBytes> map_file_bytes(const std::string& path);

// The whole file as UTF-8 text, as stored (no BOM removal, no normalisation). Any failure,
// invalid UTF-8 included, is MissingResource "{path}: {reason}".
Result<std::string> read_input_text(const std::string& path);
// The same text mapped rather than copied where it can.
Result<FileBytes> map_input_text(const std::string& path);

// The operating system's description of a failure.
std::string system_reason(std::error_code code);

// An Io error "{path}: {reason}" keeping the failure's category.
Error io_error_at_path(std::string_view path, std::error_code code, std::string_view reason);
// An Io error gets the path in front of its reason (location and chain dropped);
// any other kind passes unchanged.
Error with_path_context(std::string_view path, Error error);

// An output that appears at its path whole or not at all. The bytes go to an unnamed file
// in the target's folder (O_TMPFILE), which `commit` flushes to disk, names and renames over
// the target, so a process killed before the commit leaves nothing behind. Where the file
// system has no unnamed files, a temporary file of a fresh name beside the target is used
// instead (created exclusively, so never through a link planted there). Dropped without a
// successful commit, the temporary file is removed, and the target keeps what it held.
//
// The target path is used as given, except that a symbolic link is followed to the file it
// names, so the link stays and its file is replaced. A target that is a device, a FIFO or
// a socket (/dev/null, /dev/stdout on a pipe) cannot be replaced and is written directly.
// A replaced regular file keeps its permission bits.
//
// Errors are Io errors without the path; `write_file_atomically` adds it.
class AtomicFile {
public:
    static Result<AtomicFile> create(const std::string& path);

    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&& other) noexcept;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();

    Status write(std::string_view bytes);
    // Flushes the written bytes to disk. A named temporary file is closed, so that many
    // outputs can wait for their commit without holding a descriptor each; an unnamed one
    // keeps its descriptor, which is all that holds it. Further writes fail.
    Status finish();
    // Finishes the file when that is not done yet and renames it over the target.
    // With `replace` false an existing target is left alone: the commit then fails with
    // the category "file exists" and the temporary file is removed.
    Status commit(bool replace = true);
    // Whether what was written can be read back before the commit: true for a temporary file
    // that is not finished yet, false for a direct write.
    bool can_read_back() const { return fd_ >= 0 && !finished_ && (unnamed_ || !temp_.empty()); }
    // The bytes written so far, mapped for reading, for a check before the commit; they stay
    // valid while the returned object lives, also once the file is committed.
    Result<FileBytes> map_written() const;
    // The first `capacity` bytes of the file mapped for reading while it is still written: a
    // byte may be read once `write` has returned with it, and the mapping never moves. It
    // stays valid while the returned object lives, also once the file is committed.
    Result<FileBytes> map_growing(std::size_t capacity) const;
    // The temporary file's path while there is one (empty for an unnamed file and for a
    // direct write).
    const std::string& temporary_path() const { return temp_; }

private:
    AtomicFile() = default;
    void discard();
    Status commit_unnamed(bool replace);

    std::string target_;
    std::string temp_;
    int fd_ = -1;
    bool finished_ = false;
    bool unnamed_ = false;  // an O_TMPFILE file, linked into the folder only by `commit`
};

// Writes the bytes through an AtomicFile; a failure is the Io error "{path}: {reason}".
// The parent directory must exist.
Status write_file_atomically(const std::string& path, std::string_view bytes);
// The same, named after what is written.
Status write_text_output(const std::string& path, std::string text);
Status write_bytes_output(const std::string& path, std::string_view bytes);

// The path with its file name's extension replaced by `extension` (which may hold dots).
std::string replace_extension(std::string_view path, std::string_view extension);
// The last component of the path (trailing separators and "." components after the first
// ignored), or empty for an empty path, a root, a path ending in "..", or ".".
std::string_view file_name_of(std::string_view path);
// The extension of the path's file name: what follows its last ".", unless that "." leads
// the name.
std::string_view extension_of(std::string_view path);
// The directory part of the path ("" when it has none).
std::string parent_dir_of(std::string_view path);

// The explicit output when given; otherwise the default, refused when it names the input.
Result<std::string> resolve_output_path(const std::string& input,
                                        const std::optional<std::string>& explicit_output,
                                        const std::string& default_output);

// Whether two paths name one file: the same text once normalised, or one existing file.
bool names_same_file(const std::string& a, const std::string& b);

// The path of each input's file name under `directory`.
std::vector<std::string> paths_in_directory(const std::vector<std::string>& inputs,
                                            const std::string& directory);

// Two inputs that would be rewritten to one file (`targets[k]` is the target of
// `inputs[k]`): one result would silently replace the other, so that is refused.
Status check_distinct_targets(const std::vector<std::string>& inputs,
                              const std::vector<std::string>& targets);

}  // namespace ovren
