// A ZIP archive built in memory for the DOCX tests and the DOCX fuzz target.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <string>
#include <utility>
#include <vector>

namespace ovren::test {

using ZipEntries = std::vector<std::pair<std::string, std::string>>;

// A ZIP archive of the entries, in order (names ending in "/" become directories).
inline std::string make_zip(const ZipEntries& entries) {
    std::string out;
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_set_bytes_in_last_block(a, 1);
    archive_write_open(
        a, &out, nullptr,
        [](archive*, void* data, const void* buffer, std::size_t length) -> la_ssize_t {
            static_cast<std::string*>(data)->append(static_cast<const char*>(buffer), length);
            return static_cast<la_ssize_t>(length);
        },
        nullptr);
    for (const auto& [name, bytes] : entries) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        bool directory = !name.empty() && name.back() == '/';
        archive_entry_set_filetype(e, directory ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, directory ? 0 : static_cast<la_int64_t>(bytes.size()));
        archive_write_header(a, e);
        if (!directory) archive_write_data(a, bytes.data(), bytes.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

}  // namespace ovren::test
