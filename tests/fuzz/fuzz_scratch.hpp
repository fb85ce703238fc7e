// A scratch directory for the fuzz targets that need files beside their input: made once
// per process and removed when it exits.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace ovren::fuzz {

inline void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// The directory /tmp/ovren-fuzz-<name>-XXXXXX of this run. Kept for the whole run (never
// destroyed), so the exit handler can still remove it.
inline const std::string& scratch_directory(const std::string& name) {
    static const std::string* dir = nullptr;
    if (!dir) {
        std::string pattern = "/tmp/ovren-fuzz-" + name + "-XXXXXX";
        dir = new std::string(::mkdtemp(pattern.data()));
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(*dir, ec);
        });
    }
    return *dir;
}

}  // namespace ovren::fuzz
