// Helpers for the lightweight markup importer tests: imports that must succeed or fail,
// and the canonical text of the result for readable comparisons.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "endo/endo.hpp"
#include "endo/markup/markup_common.hpp"
#include "writer/writer.hpp"
#include "writer_tree_builders.hpp"

namespace ovren::markup_test {

using Importer = Result<Document> (*)(std::string_view);

// One row of a table of imports: its name, the input and the blocks it gives.
struct BlockCase {
    const char* name;
    std::string text;
    Blocks expected;
};

// A link as the markup importers write it, and a block quotation.
inline Inline Link(std::string url) { return treebuild::Endo("><", {treebuild::T(std::move(url))}); }
inline Block Quote(Blocks grammata) {
    return treebuild::Sim(">", std::move(grammata), Taxis::absent(), {}, {}, {}, false);
}

// The blocks of a successful import (an empty list, with a test failure, otherwise).
inline Blocks imported(Importer importer, std::string_view text) {
    Result<Document> doc = importer(text);
    EXPECT_TRUE(doc.ok()) << doc.error().display();
    return doc.ok() ? std::move(doc->blocks) : Blocks{};
}

// The canonical text of the blocks of a successful import.
inline std::string imported_text(Importer importer, std::string_view text) {
    return blocks_to_text(imported(importer, text));
}

// Compares a successful import's blocks with the expected tree, showing both as text.
inline void expect_blocks(Importer importer, std::string_view text, const Blocks& expected) {
    Blocks got = imported(importer, text);
    EXPECT_TRUE(got == expected) << "input:\n" << text << "\ngot:\n"
                             << blocks_to_text(got) << "expected:\n" << blocks_to_text(expected);
}

// The display of a failed import (empty, with a test failure, when it succeeded).
inline std::string import_failure(Importer importer, std::string_view text, ErrorKind kind) {
    Result<Document> doc = importer(text);
    EXPECT_FALSE(doc.ok()) << blocks_to_text(doc->blocks);
    if (doc.ok()) return {};
    EXPECT_EQ(doc.error().kind(), kind);
    EXPECT_FALSE(doc.error().location().has_value());
    return doc.error().display();
}

}  // namespace ovren::markup_test
