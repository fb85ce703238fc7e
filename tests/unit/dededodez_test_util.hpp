// Shared by the raw-source compiler tests: a compilation seen as its deltos body.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "dededodez/dededodez.hpp"

namespace ovren::test {

inline const std::string kRawDecl = "@@@!zaduvovodi\n\n";

// The compiled body of a source, without the added declaration and final line feed, or
// "ERROR " and the display of the failure.
inline std::string raw_body(const std::string& source) {
    auto result = compile_raw_source(source);
    if (!result.ok()) return "ERROR " + result.error().display();
    std::string text = *result;
    EXPECT_TRUE(text.starts_with(kRawDecl)) << text;
    text = text.substr(kRawDecl.size());
    EXPECT_TRUE(text.ends_with('\n'));
    text.pop_back();
    return text;
}

}  // namespace ovren::test
