// Imports whose input holds something the deltos cannot spell (an empty heading, a name that
// is no identifier, a parameter with a lone parenthesis, white space and line breaks where a
// line's ends are trimmed, list numbers kanonization would refuse, footnote labels that meet
// the input's ids): the import succeeds, every text of the input reads back through `brachy` and
// an export, and the deltos kanonizes.
#include <gtest/gtest.h>

#include <vector>

#include "endo_cli_util.hpp"

namespace ovren::test {
namespace {

TEST(EndoSettle, ImportsThatKanonizeAndKeepTheirText) {
    struct Case {
        const char* input;
        const char* target;  // an export of the importer's dialektos
        std::vector<const char*> texts;
        std::vector<const char*> exported_texts = {};  // spans the deltos writes across constructs
    };
    const Case cases[] = {
        {"unwritable.md", "md",
         {"After the empty heading.", "int fenced;", "fn ignored() {}", "alpha", "beta", "gamma",
          "Between the lists.", "three", "four"}},
        {"source.org", "org", {"int org_source;"}},
        {"code.dj", "dj", {"int djot_code;"}},
        {"names.html", "html", {"Boxed words.", "Spanned words", "and more.", "Closing words."}},
        {"head.tei", "html", {"Under an empty head."}},
        {"params.tei", "html", {"See", "it", "there", "in", "Rome", "with", "Bob"}, {"See it (there) in"}},
        {"spaces.tei", "html", {"Heading", "words", "continued", "Body text.", "First", "verse", "line", "Second line"}},
        {"params.html", "html", {"Spanned words", "a link", "back", "more.", "Classed words"}},
        {"title.fb2", "html", {"Under an empty title."}},
        {"notes.dbk", "docbook", {"Anchored", "Note body.", "and again", "Second body."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        ScratchDir dir;
        RunResult endo = endo_in(dir, c.input, endo_fixture(std::string("settle/") + c.input));
        ASSERT_EQ(endo.status, 0) << endo.err;
        const std::string deltos = deltos_name(c.input);
        RunResult kanon = run_ovren({"kanonizo", deltos, "-o", "k.ovk"}, dir.path());
        EXPECT_EQ(kanon.status, 0) << kanon.err;
        RunResult exo = run_ovren({"exo", deltos, c.target, "-o", "exported"}, dir.path());
        ASSERT_EQ(exo.status, 0) << exo.err;
        RunResult brachy = run_ovren({"brachy", deltos}, dir.path());
        ASSERT_EQ(brachy.status, 0) << brachy.err;
        const std::string written = dir.read(deltos);
        const std::string exported = dir.read("exported");
        for (const char* text : c.texts) {
            EXPECT_NE(written.find(text), std::string::npos) << text << " in\n" << written;
            EXPECT_NE(exported.find(text), std::string::npos) << text << " in\n" << exported;
        }
        for (const char* text : c.exported_texts)
            EXPECT_NE(exported.find(text), std::string::npos) << text << " in\n" << exported;
    }
}

}  // namespace
}  // namespace ovren::test
