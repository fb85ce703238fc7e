// Write then read, over random trees of every built-in dialektos: every tree a parse can
// return is written, in both spellings, into a text that reads back into the same tree;
// any other tree is written and proven, or refused, never misread.
#include <gtest/gtest.h>

#include "parser/parser.hpp"
#include "random_tree.hpp"
#include "writer_tree_builders.hpp"
#include "writer/writer.hpp"

namespace ovren {
namespace {

// No directory of that name: only the built-in library answers.
const std::string kPath = "/nonexistent-ovren-property/doc.ovd";

std::vector<Dialektos> builtin_dialektoi_resolved() {
    std::vector<Dialektos> all;
    for (const BuiltinDialektos& b : builtin_dialektoi()) {
        Result<Dialektos> d = resolve_dialektos_near("/nonexistent-ovren-property", std::string(b.name));
        EXPECT_TRUE(d.ok()) << b.name;
        if (d.ok()) all.push_back(std::move(d).value());
    }
    return all;
}

EnglossisResolver builtin_resolver() {
    return [](const std::string& name) { return resolve_dialektos_near("/nonexistent-ovren-property", name); };
}

constexpr int kTreesPerDialektos = 60;

// Seeds beyond the range above whose trees once found a fault: a closing text that began a
// line of paragraph text, and a paragraph whose text began with a line break.
const std::vector<std::pair<std::string_view, int>> kFoundSeeds = {{"dezovadorora", 542}, {"ov-prosa", 367}};

TEST(WriterProperty, ReachableTreesReadBackInBothSpellings) {
    std::vector<Dialektos> all = builtin_dialektoi_resolved();
    ASSERT_EQ(all.size(), 17u);
    int failures = 0;
    for (const Dialektos& d : all) {
        std::vector<int> seeds;
        for (int seed = 0; seed < kTreesPerDialektos; ++seed) seeds.push_back(seed);
        for (const auto& [name, seed] : kFoundSeeds)
            if (d.name == name) seeds.push_back(seed);
        for (int seed : seeds) {
            if (failures >= 5) break;
            treegen::SeededSource source(static_cast<std::uint64_t>(seed));
            treegen::TreeGen gen(source, d, true);
            Document doc = gen.document();
            std::string text = write_brachygraphic(doc, {&d});
            Result<Document> back = parse_document(text, kPath);
            if (!back.ok() || *back != doc) {
                ++failures;
                ADD_FAILURE() << d.name << " seed " << seed << ": "
                              << (back.ok() ? first_tree_difference(doc, *back) : back.error().display())
                              << "\n"
                              << text;
                continue;
            }
            Result<std::string> plero = write_plerographic(doc, d, std::nullopt, builtin_resolver());
            if (!plero.ok()) continue;  // a name shared by two sims has no braced spelling
            Result<Document> plero_back = parse_document(*plero, kPath);
            if (!plero_back.ok() || *plero_back != doc) {
                ++failures;
                ADD_FAILURE() << d.name << " seed " << seed << " (plero): "
                              << (plero_back.ok() ? "different tree" : plero_back.error().display())
                              << "\n"
                              << *plero;
            }
        }
    }
}


// Any tree at all: the proven writer either refuses it, naming the input and no place in the
// unwritten text, or writes a text that reads back into it.
TEST(WriterProperty, AnyTreeIsProvenOrRefused) {
    std::vector<Dialektos> all = builtin_dialektoi_resolved();
    for (const Dialektos& d : all) {
        for (int seed = 0; seed < 40; ++seed) {
            treegen::SeededSource source(static_cast<std::uint64_t>(seed));
            treegen::TreeGen gen(source, d, false);
            Document doc = gen.document();
            Result<std::string> text = write_brachygraphic_proven(doc, {"in.xml", kPath});
            if (!text.ok()) {
                EXPECT_FALSE(text.error().location()) << text.error().display();
                EXPECT_TRUE(text.error().display().starts_with("in.xml: ")) << text.error().display();
                continue;
            }
            Result<Document> back = parse_document(*text, kPath);
            ASSERT_TRUE(back.ok()) << d.name << " seed " << seed;
            settle_tree(doc);
            settle_tree(*back);
            EXPECT_EQ(*back, doc) << d.name << " seed " << seed;
        }
    }
}

// The cases seen in real imports, in koine: written so that they read back, or refused with
// the construct named.
TEST(WriterProperty, KoineSeparatorCasesAndRefusals) {
    using namespace treebuild;
    struct Case {
        const char* what;
        Inlines inlines;
        const char* written;  // the paragraph line, or null when refused
        const char* refusal;
    };
    const Case cases[] = {
        {"bold text starting with the symbol", {Endo("*", {T("*a")})}, "@*@@@//@@@*a*@", nullptr},
        {"empty bold", {Endo("*", {})}, "@*@@@//@@@*@", nullptr},
        {"italic text starting with a quote", {Endo("/", {T("\"q\"")})}, "@/\"q\"/@", nullptr},
        {"genos before a closer that continues it", {Endo("*", {Mile("s", "1", Genos("g")), T("-")})},
         "@*@(\"s:1\").g|-*@", nullptr},
        {"parenthesis alone in a parameter", {Mono(">", "(")}, nullptr,
         "in.xml: block 1 (paragraph), monosim `>` with the parameter `(` cannot be written so that it reads back"},
        {"closing parenthesis in a parameter", {T("see "), Mono(">", "a)b"), T(" here")}, nullptr,
         "in.xml: block 1 (paragraph), monosim `>` with the parameter `a)b` cannot be written so that it reads back"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Document doc = Doc("koine", {Para(c.inlines)});
        Result<std::string> text = write_brachygraphic_proven(doc, {"in.xml", kPath});
        if (c.written) {
            ASSERT_TRUE(text.ok()) << text.error().display();
            EXPECT_EQ(*text, std::string("@@@!koine\n\n") + c.written + "\n");
        } else {
            ASSERT_FALSE(text.ok()) << *text;
            EXPECT_TRUE(text.error().display().starts_with(c.refusal)) << text.error().display();
        }
    }
}

// Places where what one inline writes could join with what the next writes: texts side by
// side are escaped as the one text they read back as, and a closing text that begins a line
// of paragraph text does not end the body around the paragraph.
TEST(WriterProperty, JoinedTextsAndClosingTextsOnTheirOwnLine) {
    using namespace treebuild;
    struct Case {
        const char* what;
        Blocks blocks;
        const char* written;  // after the declaration line and the empty line
    };
    const Case cases[] = {
        {"a dot and a word in two texts after a monosim",
         {Para({Mono(">", "x"), T("."), T("Word")})}, "@>(x)|.Word\n"},
        {"a parenthesis and a word in two texts after a deixis",
         {Para({Deix("#", "a"), T(""), T("(b)")})}, "@#(a)|(b)\n"},
        {"a diaphane closed at the start of a line in a diaphane body",
         {Diaphane({Para({Dia({T("x\n")}), Anchor("a")})})}, "@@@.\n@@.x\n@@@//@@@.@@@(a)\n.@@@\n"},
        {"text that could begin an axioma body's closer before a construct",
         {blocks::ParaAxioma{"ax", {Para({T("x\n:"), Dia({T("y")})})}}}, "@@@:\nx\n:|@@.y.@@\n:@@@(ax)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Document doc = Doc("koine", c.blocks);
        Result<std::string> text = write_brachygraphic_proven(doc, {"in.xml", kPath});
        ASSERT_TRUE(text.ok()) << text.error().display();
        EXPECT_EQ(*text, std::string("@@@!koine\n\n") + c.written);
    }
}

}  // namespace
}  // namespace ovren
