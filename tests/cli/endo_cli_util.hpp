// Setup shared by the `ovren endo` tests: fixture bytes, the run on one input, the name of
// the deltos it writes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "cli_harness.hpp"

namespace ovren::test {

// The bytes of a file under tests/data/endo/.
inline std::string endo_fixture(const std::string& relative) {
    std::ifstream in(std::string(OVREN_SOURCE_DIR) + "/tests/data/endo/" + relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the input into the directory and runs `ovren endo` on it there.
inline RunResult endo_in(const ScratchDir& dir, const std::string& input, const std::string& bytes) {
    dir.write(input, bytes);
    return run_ovren({"endo", input}, dir.path());
}

// A run that failed with exit status 1, nothing on standard output and the message.
inline void expect_failure(const RunResult& r, const std::string& message) {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ovren: error: " + message + "\n");
}

// The deltos `endo` writes for an input: the input's name with the extension "ovd".
inline std::string deltos_name(const std::string& input) {
    return std::filesystem::path(input).replace_extension("ovd").string();
}

}  // namespace ovren::test
