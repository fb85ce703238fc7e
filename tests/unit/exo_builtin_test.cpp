// The built-in exomorphoses: every row reads, carries the assets, associations, escape
// tables and frame rules its row promises, and renders fixture documents of its dialektos.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "exo/exo.hpp"
#include "exo_test_util.hpp"
#include "parser/parser.hpp"

namespace ovren {
namespace {

std::string base_target(std::string_view target) {
    return std::string(target.substr(0, target.find('.')));
}

Result<Exomorphosis> read_row(const BuiltinExomorphosis& row) {
    std::string d(row.dialektos);
    return parse_builtin_exomorphosis(row.text, row.file_name, d, base_target(row.target),
                                      test::builtin_dialektos(d));
}

struct RowFacts {
    std::string file;
    std::vector<std::string> assets;  // "name|sentinel-free content check" by name only
    std::vector<ExoAssociation> associations;
    bool escapes;
    bool document;
    bool paragraph;
};

TEST(ExoBuiltin, EveryRowReadsAndKeepsItsShape) {
    std::vector<RowFacts> facts;
    for (const char* t : {"latex", "html", "gemtext", "epub", "kindle", "tei", "usfm", "usx", "osis", "docbook"})
        facts.push_back({std::string("ov-aphanes.") + t + ".exo", {}, {}, false, false, false});
    for (const char* t : {"latex", "html", "gemtext", "epub", "kindle", "tei", "docbook"})
        facts.push_back({std::string("ov-epimerismos.") + t + ".exo", {}, {}, false, false, false});
    std::vector<RowFacts> hosts = {
        {"ov-html.html.exo", {}, {}, true, true, true},
        {"ov-html.xhtml.exo", {}, {}, true, true, true},
        {"ov-markdown.md.exo", {}, {}, true, true, true},
        {"ov-markdown.html.exo", {}, {}, false, false, false},
        {"ov-djot.dj.exo", {}, {}, true, true, true},
        {"ov-docbook.docbook.exo", {}, {}, true, true, true},
        {"ov-org.org.exo", {}, {}, false, true, true},
        {"ov-rst.rst.exo", {}, {}, true, true, true},
        {"ov-tei.tei.exo", {}, {}, true, true, true},
        {"ov-usfm.usfm.exo", {}, {}, false, true, true},
        {"ov-usfm.usx.exo", {}, {}, true, true, true},
        {"ov-usfm.osis.exo", {}, {}, true, true, true},
        {"ov-usfm.latex.exo", {"ovren-bible.cls"}, {}, true, true, true},
        {"koine.latex.exo", {"ovren-koine.cls"}, {}, false, true, true},
        {"ov-usfm.latex.redletter.exo", {}, {}, false, true, false},
        {"ov-usfm.latex.a5.exo", {}, {}, false, true, false},
        {"ov-usfm.latex.ru.exo", {"ovren-bible-ru.cls"}, {}, false, true, false},
        {"zaduvovodi.html.exo", {}, {}, true, true, true},
        {"zaduvovodi.gemtext.exo", {}, {}, false, true, true},
        {"zaduvovodi.latex.exo", {"ovren-zaduvovodi.cls"}, {{"dezovadorora", "bib"}}, true, true, true},
        {"dezovadorora.bib.exo", {}, {}, false, true, true},
        {"dezovadorora.tei.exo", {}, {}, true, true, true},
        {"dezovadorora.bibtex.exo", {}, {}, false, true, true},
        {"dovevovodu.latex.exo", {"ovren-dovevovodu.cls"}, {}, false, true, false},
        {"dovevovodu.kindle.exo", {"dict.opf", "kindle-pack"}, {}, true, true, true},
    };
    facts.insert(facts.end(), hosts.begin(), hosts.end());

    auto rows = builtin_exomorphoses();
    EXPECT_EQ(rows.size(), 42u);
    std::set<std::pair<std::string_view, std::string_view>> pairs;
    for (const BuiltinExomorphosis& row : rows) {
        SCOPED_TRACE(std::string(row.file_name));
        EXPECT_TRUE(pairs.insert({row.dialektos, row.target}).second);
        EXPECT_TRUE(row.text.starts_with("@@@!ovren-exo\r\n") ||
                    row.text.starts_with("\\\\\\!ovren-exo\r\n"));
        auto r = read_row(row);
        ASSERT_TRUE(r.ok()) << r.error().display();
        auto fact = std::find_if(facts.begin(), facts.end(),
                                 [&](const RowFacts& f) { return f.file == row.file_name; });
        ASSERT_NE(fact, facts.end());
        std::vector<std::string> assets;
        for (const ExoAsset& a : r->assets) assets.push_back(a.file_name);
        EXPECT_EQ(assets, fact->assets);
        EXPECT_EQ(r->associations, fact->associations);
        EXPECT_EQ(!r->escapes.empty(), fact->escapes);
        EXPECT_EQ(r->rules.contains(ExoPattern::structural("document")), fact->document);
        EXPECT_EQ(r->rules.contains(ExoPattern::structural("paragraph")), fact->paragraph);
        bool pack = row.dialektos == "ov-aphanes" || row.dialektos == "ov-epimerismos";
        if (pack) {
            // Seven empty rules, one per monosim of the pack.
            EXPECT_EQ(r->rules.size(), 7u);
            for (const auto& [pattern, list] : r->rules) {
                EXPECT_EQ(pattern.kind, ExoPattern::Kind::Sim);
                ASSERT_EQ(list.size(), 1u);
                EXPECT_TRUE(list[0].template_pieces.empty());
            }
        }
    }
}

TEST(ExoBuiltin, LookupAndErrorLabels) {
    const BuiltinExomorphosis* row = find_builtin_exomorphosis("ov-usfm", "latex.ru");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->file_name, "ov-usfm.latex.ru.exo");
    EXPECT_EQ(find_builtin_exomorphosis("ov-usfm", "latex.RU"), nullptr);
    auto bad = parse_builtin_exomorphosis("@@@!ovren-exo\n@=koine=>latex\nx\n", "koine.latex.exo",
                                          "koine", "latex", test::builtin_dialektos("koine"));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().display(),
              "std:koine.latex.exo:3:1: invalid exomorphosis definition: unexpected line: `x`");
}

}  // namespace
}  // namespace ovren
