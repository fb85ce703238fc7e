// Builders and result checks shared by the USFM, USX and OSIS import tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "../endo_test_util.hpp"
#include "endo/scripture/scripture.hpp"
#include "writer_tree_builders.hpp"

namespace ovren::scripture_test {

using namespace treebuild;

inline Inline Phrase(std::string genos, Inlines content) {
    return Endo(",", std::move(content), Genos(genos));
}
inline Inline Note(std::string genos, Inlines content) {
    return Endo("^", std::move(content), Genos(genos));
}
inline Block Chapter(std::string n) { return Para({Mono("##", std::move(n))}); }
inline Block Styled(std::string genos, Inlines content) {
    return Para({Endo("_", std::move(content), Genos(genos))});
}
inline StichosLine Line(std::string level, Inlines content) {
    return {Phrase(std::move(level), std::move(content))};
}

// The grammata of the one book an import gave, after checking that it gave one, in ov-usfm
// with no version.
inline Blocks sole_book_grammata(const Result<Document>& doc) {
    EXPECT_TRUE(doc.ok()) << (doc.ok() ? "" : doc.error().display());
    if (!doc.ok()) return {};
    EXPECT_EQ(doc->dialektos, "ov-usfm");
    EXPECT_FALSE(doc->version.has_value());
    if (doc->blocks.size() != 1) {
        ADD_FAILURE() << "expected one book";
        return {};
    }
    return doc->blocks[0].as<blocks::ParaSimmere>()->grammata;
}

// The inlines of the one paragraph in the blocks.
inline Inlines sole_paragraph(const Blocks& b, std::string_view content) {
    if (b.size() != 1 || !b[0].as<blocks::Paragraph>()) {
        ADD_FAILURE() << "expected one paragraph for " << content;
        return {};
    }
    return b[0].as<blocks::Paragraph>()->inlines;
}

// The display of an import's error, or "(imported)".
inline std::string failure_of(const Result<Document>& doc) {
    return doc.ok() ? "(imported)" : doc.error().display();
}

}  // namespace ovren::scripture_test
