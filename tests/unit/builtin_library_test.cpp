// The built-in dialektoi against their tables: sims and vocabularies as resolved (compared in
// canonical form with the expected texts under tests/data/builtin), sim counts, glossae, the
// bibliography vocabularies, and the round trip of every canonical text through the reader.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "dialektos/dialektos.hpp"

namespace ovren {
namespace {

// Checks the built-in dialektoi from two sides: the raw table with its texts, and each dialektos
// after resolution. One table of names and sim counts drives most of the tests, so a new built-in
// needs a row here, in the same position, and an expected text of the same name in the test data.
// The helpers resolve a name from an empty source and reduce the result to a comparable canonical
// text. Glossae and bibliography vocabularies have expectations of their own, since that text
// comparison does not settle them in full.
struct Row {
    const char* name;
    std::size_t sims;  // resolved, imports included
};

// BUILTIN_DIALEKTOI in table order.
constexpr Row kRows[] = {
    {"ov-djot", 13},     {"koine", 25},       {"ov-prosa", 12},       {"ov-poesia", 2},
    {"ov-drama", 11},    {"ov-aphanes", 7},   {"ov-epimerismos", 7},  {"ov-docbook", 13},
    {"ov-html", 17},     {"ov-markdown", 13}, {"ov-org", 17},         {"ov-rst", 17},
    {"ov-tei", 28},      {"ov-usfm", 14},     {"zaduvovodi", 84},     {"dezovadorora", 2},
    {"dovevovodu", 39},
};

// Binary mode keeps line ends as stored, which matters for exact comparison. A file that can't be
// opened records a failure but does not stop the test; the text then comes back empty.
std::string read_data(const std::string& name) {
    std::ifstream in(std::string(OVREN_TEST_DATA) + "/builtin/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The source holds no definitions and the loading stack starts empty, so a name, and whatever it
// imports, has to be found among the built-ins.
Result<Dialektos> resolve_builtin(const std::string& name) {
    MemorySource none;
    LoadingStack stack;
    return resolve_dialektos(none, name, stack);
}

// What the expected texts hold: long descriptions and free-worded short descriptions replaced
// by markers, dezovadorora's vocabularies left out.
std::string comparable_text(Dialektos d) {
    // Taken by value because the steps below overwrite descriptions and may drop vocabularies; the
    // caller still compares its own untouched dialektos afterwards.
    struct Free {
        const char* dialektos;
        const char* symbol;
        const char* prefix;
    };
    const Free free_wording[] = {
        {"zaduvovodi", ">[", "bibliographic citation ("},
        {"zaduvovodi", ":~", "drama dialogue in verse ("},
        {"ov-drama", ":~", "drama dialogue in verse ("},
        {"dovevovodu", "=*", ""},
    };
    for (const Free& f : free_wording) {
        if (d.name != f.dialektos) continue;
        // The lookup throws if the symbol is gone, so removing or renaming one of these sims means
        // changing the list above as well.
        SimDef& sim = d.sims.at(f.symbol);
        // The size must exceed the prefix, so a description that stops right after "(" fails. With
        // the empty prefix of "=*" this comes down to a description that is present and not empty.
        // The marker is written in either case, which keeps the text comparison below free of the
        // wording.
        EXPECT_TRUE(sim.short_description &&
                    sim.short_description->size() > std::string_view(f.prefix).size() &&
                    sim.short_description->starts_with(f.prefix))
            << d.name << " " << f.symbol;
        sim.short_description = "(free)";
    }
    for (auto& [symbol, sim] : d.sims) {
        // A sim without a long description gets no marker, so the expected text still shows which
        // sims have one.
        if (!sim.long_description) continue;
        EXPECT_FALSE(sim.long_description->empty()) << d.name << " " << symbol;
        sim.long_description = "(long description)";
    }
    // These vocabularies are checked term by term in BibliographyVocabularies instead.
    if (d.name == "dezovadorora") d.vocabularies.clear();
    return write_lektos(d);
}

TEST(BuiltinLibrary, TableRowsInOrder) {
    std::vector<std::string> names;
    for (const BuiltinDialektos& b : builtin_dialektoi()) names.emplace_back(b.name);
    std::vector<std::string> expected;
    for (const Row& row : kRows) expected.emplace_back(row.name);
    // Compared as ordered lists: a swapped, missing or extra row fails, not just a wrong name.
    EXPECT_EQ(names, expected);
}

TEST(BuiltinLibrary, TextsShareOneForm) {
    for (const BuiltinDialektos& b : builtin_dialektoi()) {
        EXPECT_TRUE(b.text.starts_with("@@@!ovren\r\n\r\n")) << b.name;
        EXPECT_TRUE(b.text.ends_with("\r\n")) << b.name;
        std::size_t lf = 0, crlf = 0;
        for (std::size_t i = 0; i < b.text.size(); ++i) {
            // Each line feed must follow a carriage return. A text with one CRLF and one bare LF
            // counts lf 2 and crlf 1 and fails. The test on i keeps the look-back from reading
            // before the first byte.
            if (b.text[i] != '\n') continue;
            ++lf;
            if (i > 0 && b.text[i - 1] == '\r') ++crlf;
        }
        EXPECT_EQ(lf, crlf) << b.name;
    }
}

TEST(BuiltinLibrary, EachResolvesToItsTable) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        auto resolved = resolve_builtin(row.name);
        ASSERT_TRUE(resolved.ok()) << resolved.error().display();
        EXPECT_EQ(resolved->sims.size(), row.sims);
        // The expected file is named after the row, with ".lektos" added.
        EXPECT_EQ(comparable_text(*resolved), read_data(std::string(row.name) + ".lektos"));

        // A definition that imports the dialektos whole holds the same sims.
        MemorySource none;
        // The stack already holds the name of the definition being parsed, as it does for the
        // reread text in the round-trip test.
        LoadingStack stack{"all"};
        auto importer = parse_definition("@@@!ovren\n\n@@::" + std::string(row.name) + "\n",
                                         "all.dia", "all", none, stack);
        ASSERT_TRUE(importer.ok()) << importer.error().display();
        // Sims and vocabularies are what the import has to carry over; the name naturally differs,
        // and glossae are not compared here.
        EXPECT_EQ(importer->sims, resolved->sims);
        EXPECT_EQ(importer->vocabularies, resolved->vocabularies);
    }
}

TEST(BuiltinLibrary, LiteraryAndDictionaryNamesAreUnique) {
    for (const char* name : {"zaduvovodi", "dovevovodu"}) {
        auto d = resolve_builtin(name);
        ASSERT_TRUE(d.ok()) << d.error().display();
        std::set<std::string> names;
        // Symbols are the map's keys and so unique already; names are not. The insertion reports
        // false for the second sim that bears a name, and the message shows which name it was.
        for (const auto& [symbol, sim] : d->sims)
            EXPECT_TRUE(names.insert(sim.name).second) << name << ": " << sim.name;
    }
}

TEST(BuiltinLibrary, CanonicalTextsReadBackToTheSameDialektos) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        auto d = resolve_builtin(row.name);
        ASSERT_TRUE(d.ok()) << d.error().display();
        std::string text = write_lektos(*d);
        MemorySource none;
        LoadingStack stack{row.name};
        auto back = parse_definition(text, std::string(row.name) + ".lektos", row.name, none, stack);
        ASSERT_TRUE(back.ok()) << back.error().display();
        // The canonical text spells out the imported sims themselves, so reading it back leaves no
        // import to follow and works with an empty source.
        EXPECT_TRUE(back->imports.empty());
        EXPECT_EQ(back->sims, d->sims);
        EXPECT_EQ(back->vocabularies, d->vocabularies);
        // Writing a second time must give the same bytes, so the canonical form is stable.
        EXPECT_EQ(write_lektos(*back), text);
    }
}

TEST(BuiltinLibrary, Glossae) {
    // Symbol, English, Russian.
    const std::array<std::array<const char*, 3>, 7> aphanes = {{
        {"?:", "person", "лицо"},
        {"?.", "place", "место"},
        {"?&", "organisation", "организация"},
        {"?>", "target", "цель"},
        {"?-", "date", "дата"},
        {"?%", "category", "категория"},
        {"?~", "original", "оригинал"},
    }};
    const std::array<std::array<const char*, 3>, 7> epimerismos = {{
        {"!.", "sentence", "предложение"},
        {"!=", "lexeme", "лексема"},
        {"!/", "part-of-speech", "часть-речи"},
        {"!%", "features", "граммемы"},
        {"!&", "semantics", "семантика"},
        {"!>", "head", "вершина"},
        {"!-", "relation", "отношение"},
    }};
    // Merges packs into one map per language. The symbols of the two packs start with different
    // characters, so none overwrites another: zaduvovodi expects 7 + 7 = 14 entries in each of
    // "en" and "ru".
    auto glossae = [](std::initializer_list<const std::array<std::array<const char*, 3>, 7>*> packs) {
        std::map<std::string, Glossa> out;
        for (const auto* pack : packs)
            for (const auto& [symbol, en, ru] : *pack) {
                out["en"][symbol] = en;
                out["ru"][symbol] = ru;
            }
        return out;
    };
    // Whole maps are compared, so an extra language or symbol fails as well. The empty maps state
    // that koine and dovevovodu have no glossae at all.
    const std::pair<const char*, std::map<std::string, Glossa>> cases[] = {
        {"ov-aphanes", glossae({&aphanes})},
        {"ov-epimerismos", glossae({&epimerismos})},
        {"ov-tei", glossae({&aphanes})},
        {"ov-usfm", glossae({&aphanes})},
        {"zaduvovodi", glossae({&aphanes, &epimerismos})},
        {"koine", {}},
        {"dovevovodu", {}},
    };
    for (const auto& [name, expected] : cases) {
        auto d = resolve_builtin(name);
        ASSERT_TRUE(d.ok()) << d.error().display();
        EXPECT_EQ(d->glossae, expected) << name;
    }
}

TEST(BuiltinLibrary, BibliographyVocabularies) {
    auto d = resolve_builtin("dezovadorora");
    ASSERT_TRUE(d.ok()) << d.error().display();
    // Must come before the lookups by [] below, which would add an empty vocabulary for an unknown
    // name and so change the count.
    ASSERT_EQ(d->vocabularies.size(), 2u);

    // Every listed term is there, with the listed aliases among its own.
    std::map<std::string, std::set<std::string>> listed_terms;
    // Each line holds a vocabulary, a term and then any number of aliases, separated by blanks.
    std::istringstream lines(read_data("dezovadorora-terms.txt"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string vocabulary, term, alias;
        words >> vocabulary >> term;
        listed_terms[vocabulary].insert(term);
        const auto& terms = d->vocabularies[vocabulary].terms;
        auto found = terms.find(term);
        // Fatal, because the alias check that follows dereferences found.
        ASSERT_NE(found, terms.end()) << vocabulary << ": " << term;
        while (words >> alias) EXPECT_TRUE(found->second.contains(alias)) << term << ": " << alias;
    }

    const std::tuple<const char*, std::size_t, std::size_t> totals[] = {
        {"genera", 44, 799},
        {"campi", 77, 1017},
    };
    for (const auto& [name, term_count, alias_count] : totals) {
        const Vocabulary& v = d->vocabularies[name];
        EXPECT_EQ(v.terms.size(), term_count) << name;
        std::set<std::string> terms;
        for (const auto& [term, aliases] : v.terms) terms.insert(term);
        // Closes the other direction: the vocabulary holds no term that the list lacks.
        EXPECT_EQ(terms, listed_terms[name]) << name;

        // No alias serves two terms, and none is itself a canonical term.
        std::map<std::string, std::string> owner;
        std::size_t aliases_total = 0;
        for (const auto& [term, aliases] : v.terms) {
            aliases_total += aliases.size();
            for (const std::string& alias : aliases) {
                // On a repeated alias emplace keeps the first owner, so the message can name both
                // terms.
                auto [it, fresh] = owner.emplace(alias, term);
                EXPECT_TRUE(fresh) << name << ": `" << alias << "` under `" << it->second
                                   << "` and `" << term << "`";
                EXPECT_FALSE(v.terms.contains(alias))
                    << name << ": alias `" << alias << "` of `" << term << "` is a term";
            }
        }
        EXPECT_EQ(aliases_total, alias_count) << name;
    }

    const auto& genera = d->vocabularies["genera"].terms;
    const auto& campi = d->vocabularies["campi"].terms;
    // Exact sets: adding an alias to one of these terms means updating it here and in the totals
    // above.
    EXPECT_EQ(genera.at("membrum"), (std::set<std::string>{"in-collection", "incollection"}));
    EXPECT_EQ(genera.at("dissertatio"),
              (std::set<std::string>{
                  "afhandling", "avhandling", "disertace", "disertacija", "disertacion",
                  "disertasi", "disertācija", "dissertation", "mastersthesis", "phdthesis",
                  "proefschrift", "rozprawa", "tese", "tesi", "tesis", "tez", "thesis", "thèse",
                  "väitöskirja", "értekezés", "διατριβή", "дисертация", "дисертація",
                  "диссертация", "עבודת-גמר", "أطروحة", "پایاننامه", "शोध-प्रबंध", "অভিসন্দর্ভ",
                  "วิทยานิพนธ์", "学位論文", "论文", "학위논문"}));
    EXPECT_EQ(campi.at("auctor"),
              (std::set<std::string>{
                  "auteur", "author", "authors", "autor", "autore", "autorius", "autors",
                  "forfatter", "författare", "penulis", "szerző", "tekijä", "tác-giả", "yazar",
                  "συγγραφέας", "автор", "автори", "מחבר", "مؤلف", "نویسنده", "लेखक", "লেখক",
                  "ผู้แต่ง", "作者", "著者", "저자"}));
    // These terms must exist, since the lookup throws otherwise, but carry no alias.
    for (const char* bare : {"doi", "url", "isbn", "issn", "eid", "eprint", "langid", "isan",
                             "ismn", "isrn", "iswc"})
        EXPECT_TRUE(campi.at(bare).empty()) << bare;
    EXPECT_TRUE(genera.at("xdata").empty());
}

}  // namespace
}  // namespace ovren
