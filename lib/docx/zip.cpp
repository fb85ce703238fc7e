// The ZIP container through libarchive: reading every file entry of a package held in memory
// (bounded in entry count and inflated size), and writing a package with fixed entry
// attributes so that one document always gives the same bytes.
#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "io/run_time_library.hpp"
#include "writer.hpp"

namespace ovren {
namespace {

// libarchive is opened the first time a package is read or written (with the compression and
// XML libraries it needs, about a megabyte of resident memory for every run when linked).
#define OVREN_ARCHIVE_FUNCTIONS(X) \
    X(archive_entry_filetype) \
    X(archive_entry_free) \
    X(archive_entry_new) \
    X(archive_entry_pathname) \
    X(archive_entry_pathname_utf8) \
    X(archive_entry_set_filetype) \
    X(archive_entry_set_pathname) \
    X(archive_entry_set_perm) \
    X(archive_entry_set_size) \
    X(archive_error_string) \
    X(archive_read_data) \
    X(archive_read_free) \
    X(archive_read_new) \
    X(archive_read_next_header) \
    X(archive_read_open_memory) \
    X(archive_read_support_format_zip_seekable) \
    X(archive_write_close) \
    X(archive_write_data) \
    X(archive_write_finish_entry) \
    X(archive_write_free) \
    X(archive_write_header) \
    X(archive_write_new) \
    X(archive_write_open) \
    X(archive_write_set_bytes_in_last_block) \
    X(archive_write_set_format_zip) \
    X(archive_write_set_options)

struct ArchiveApi {
#define OVREN_ARCHIVE_MEMBER(name) decltype(&::name) name = nullptr;
    OVREN_ARCHIVE_FUNCTIONS(OVREN_ARCHIVE_MEMBER)
#undef OVREN_ARCHIVE_MEMBER
};

// The loaded library, or nullptr when it cannot be loaded.
const ArchiveApi* archive_api() {
    static const ArchiveApi* api = []() -> const ArchiveApi* {
        void* library = open_run_time_library({"libarchive.so.13", "libarchive.so"});
        if (!library) return nullptr;
        static ArchiveApi loaded;
        bool ok = true;
#define OVREN_ARCHIVE_LOAD(name) ok = ok && load_symbol(library, #name, loaded.name);
        OVREN_ARCHIVE_FUNCTIONS(OVREN_ARCHIVE_LOAD)
#undef OVREN_ARCHIVE_LOAD
        return ok ? &loaded : nullptr;
    }();
    return api;
}

// The library once an archive exists: every archive is made through it.
const ArchiveApi& lib() { return *archive_api(); }

struct ReadArchiveDeleter {
    void operator()(archive* a) const { lib().archive_read_free(a); }
};
struct WriteArchiveDeleter {
    void operator()(archive* a) const { lib().archive_write_free(a); }
};
struct EntryDeleter {
    void operator()(archive_entry* e) const { lib().archive_entry_free(e); }
};

std::string archive_reason(archive* a) {
    const char* text = lib().archive_error_string(a);
    return text ? std::string(text) : std::string("unknown archive error");
}

std::string entry_name(archive_entry* entry) {
    if (const char* name = lib().archive_entry_pathname_utf8(entry)) return name;
    if (const char* name = lib().archive_entry_pathname(entry)) return name;
    return {};
}

std::uint32_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t k = width; k-- > 0;)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + k]);
    return value;
}

// The entry names as the central directory spells them, in the order of their data in the
// file (the order in which the archive reader visits them), or nothing when the directory
// cannot be read plainly. The archive reader turns backslashes into slashes; these names
// let "word\document.xml" stay a name of its own.
std::optional<std::vector<std::string>> stored_entry_names(std::string_view bytes) {
    constexpr std::size_t kEndSize = 22;
    if (bytes.size() < kEndSize) return std::nullopt;
    std::size_t end = bytes.size() - kEndSize;
    const std::size_t lowest = bytes.size() > kEndSize + 0xFFFF ? bytes.size() - kEndSize - 0xFFFF : 0;
    while (little_endian(bytes, end, 4) != 0x06054b50) {
        if (end == lowest) return std::nullopt;
        --end;
    }
    const std::size_t count = little_endian(bytes, end + 10, 2);
    std::size_t at = little_endian(bytes, end + 16, 4);
    std::vector<std::pair<std::uint32_t, std::string>> entries;
    for (std::size_t k = 0; k < count; ++k) {
        if (at + 46 > bytes.size() || little_endian(bytes, at, 4) != 0x02014b50) return std::nullopt;
        std::size_t name_length = little_endian(bytes, at + 28, 2);
        std::size_t extra_length = little_endian(bytes, at + 30, 2);
        std::size_t comment_length = little_endian(bytes, at + 32, 2);
        if (at + 46 + name_length > bytes.size()) return std::nullopt;
        entries.emplace_back(little_endian(bytes, at + 42, 4), std::string(bytes.substr(at + 46, name_length)));
        at += 46 + name_length + extra_length + comment_length;
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> names;
    for (auto& entry : entries) names.push_back(std::move(entry.second));
    return names;
}

std::string mebibytes(std::uint64_t bytes) { return std::to_string(bytes / (1024 * 1024)) + " MiB"; }

}  // namespace

Result<DocxParts> read_docx_parts(std::string_view bytes, const DocxLimits& limits) {
    if (!archive_api()) return docx_import_error("not a zip: libarchive cannot be loaded");
    std::unique_ptr<archive, ReadArchiveDeleter> reader(lib().archive_read_new());
    if (!reader) return docx_import_error("not a zip: cannot start the archive reader");
    archive* a = reader.get();
    lib().archive_read_support_format_zip_seekable(a);
    if (lib().archive_read_open_memory(a, bytes.data(), bytes.size()) != ARCHIVE_OK)
        return docx_import_error("not a zip: " + archive_reason(a));

    // Entry names are matched exactly: where the stored name differs from the reader's only
    // by backslashes, the stored one is kept.
    std::optional<std::vector<std::string>> stored = stored_entry_names(bytes);
    DocxParts parts;
    std::uint64_t inflated = 0;
    std::string buffer(64 * 1024, '\0');
    for (std::size_t index = 0;; ++index) {
        archive_entry* entry = nullptr;
        int status = lib().archive_read_next_header(a, &entry);
        if (status == ARCHIVE_EOF) break;
        if (status < ARCHIVE_WARN)
            return docx_import_error("zip entry " + std::to_string(index) + ": " +
                                     archive_reason(a));
        if (index >= limits.max_entries)
            return docx_import_error("the package holds more than " +
                                     std::to_string(limits.max_entries) + " entries");
        std::string name = entry_name(entry);
        if (stored && index < stored->size() && (*stored)[index] != name) {
            std::string spelled = (*stored)[index];
            std::replace(spelled.begin(), spelled.end(), '\\', '/');
            if (spelled == name) name = (*stored)[index];
        }
        bool directory = lib().archive_entry_filetype(entry) == AE_IFDIR || name.ends_with('/') ||
                         name.ends_with('\\');
        if (directory) continue;
        std::string data;
        while (true) {
            la_ssize_t n = lib().archive_read_data(a, buffer.data(), buffer.size());
            if (n == 0) break;
            if (n < 0) return docx_import_error(name + ": " + archive_reason(a));
            inflated += static_cast<std::uint64_t>(n);
            if (inflated > limits.max_inflated_bytes)
                return docx_import_error("the package inflates to more than " +
                                         mebibytes(limits.max_inflated_bytes));
            data.append(buffer.data(), static_cast<std::size_t>(n));
        }
        parts.insert_or_assign(std::move(name), std::move(data));
    }
    return parts;
}

namespace docx {
namespace {

// Called from inside libarchive: an allocation failure is reported as a failed write, never
// thrown through the C library.
la_ssize_t append_output(archive*, void* data, const void* buffer, std::size_t length) {
    try {
        static_cast<std::string*>(data)->append(static_cast<const char*>(buffer), length);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return static_cast<la_ssize_t>(length);
}

}  // namespace

struct ZipWriter::Impl {
    std::unique_ptr<archive, WriteArchiveDeleter> archive_;
    std::string output;
};

ZipWriter::ZipWriter() : impl_(std::make_unique<Impl>()) {}
ZipWriter::~ZipWriter() = default;

Status ZipWriter::open() {
    if (!archive_api()) return docx_import_error("writing the zip: libarchive cannot be loaded");
    impl_->archive_.reset(lib().archive_write_new());
    archive* a = impl_->archive_.get();
    if (!a) return docx_import_error("writing the zip: cannot start the archive writer");
    if (lib().archive_write_set_format_zip(a) != ARCHIVE_OK ||
        lib().archive_write_set_options(a, "zip:compression=deflate,zip:compression-level=6") !=
            ARCHIVE_OK ||
        lib().archive_write_set_bytes_in_last_block(a, 1) != ARCHIVE_OK ||
        lib().archive_write_open(a, &impl_->output, nullptr, append_output, nullptr) != ARCHIVE_OK)
        return docx_import_error("writing the zip: " + archive_reason(a));
    return {};
}

// No modification time is set: the entry then carries the ZIP default, 1 January 1980 00:00.
Status ZipWriter::write_entry(std::string_view name, std::string_view bytes) {
    archive* a = impl_->archive_.get();
    std::unique_ptr<archive_entry, EntryDeleter> entry(lib().archive_entry_new());
    std::string path(name);
    lib().archive_entry_set_pathname(entry.get(), path.c_str());
    lib().archive_entry_set_filetype(entry.get(), AE_IFREG);
    lib().archive_entry_set_perm(entry.get(), 0644);
    lib().archive_entry_set_size(entry.get(), static_cast<la_int64_t>(bytes.size()));
    auto failure = [&] {
        return docx_import_error("writing " + path + ": " + archive_reason(a));
    };
    if (lib().archive_write_header(a, entry.get()) != ARCHIVE_OK) return failure();
    std::size_t written = 0;
    while (written < bytes.size()) {
        la_ssize_t n = lib().archive_write_data(a, bytes.data() + written, bytes.size() - written);
        if (n <= 0) return failure();
        written += static_cast<std::size_t>(n);
    }
    if (lib().archive_write_finish_entry(a) != ARCHIVE_OK) return failure();
    return {};
}

Result<std::string> ZipWriter::finish() {
    archive* a = impl_->archive_.get();
    if (lib().archive_write_close(a) != ARCHIVE_OK)
        return docx_import_error("finishing the zip: " + archive_reason(a));
    return std::move(impl_->output);
}

}  // namespace docx
}  // namespace ovren
