// Dictionary import: cards as entries, keys and links, document assembly and the entries.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dsl/dsl.hpp"
#include "dsl_test_util.hpp"
#include "kanonizo/kanonizo.hpp"
#include "parser/parser.hpp"
#include "writer/writer.hpp"

namespace ovren {
namespace {

using test::gzip_member;

// The imported document in brachygraphic spelling, without its declaration line.
std::string imported(const std::string& dsl) {
    auto doc = import_dsl(dsl);
    if (!doc.ok()) return "ERROR " + doc.error().display();
    EXPECT_EQ(doc->dialektos, "dovevovodu");
    std::string text = write_brachygraphic(*doc);
    std::size_t first_lf = text.find('\n');
    return text.substr(first_lf + 1);
}

// The blocks of the one entry of a card "w" with the given body lines.
std::string entry(const std::string& body) {
    std::string text = imported("w\n" + body);
    return text;
}

TEST(DslCards, SensesAndNumbering) {
    EXPECT_EQ(imported("cat\n\ta small animal\n"), "\n@! cat\n@:(1)\na small animal\n:@\n!@\n");
    EXPECT_EQ(entry("\t[m1]1. first\n\t[m2]a) sub\n\t[m2]b) sub two\n\t[m1]2. second\n"),
              "\n@! w\n@:(1)\nfirst\n\n@:(1)\nsub\n:@\n\n@:(2)\nsub two\n:@\n:@\n\n@:(2)\nsecond\n:@\n!@\n");
    // Written numbers are not kept; a marker inside a tag opens nothing.
    EXPECT_EQ(entry("\t[m1]1. first\n\t[m1]1. again\n"),
              "\n@! w\n@:(1)\nfirst\n:@\n\n@:(2)\nagain\n:@\n!@\n");
    EXPECT_EQ(entry("\t[b]1.[/b] text\n"), "\n@! w\n@:(1)\n@*1.*@ text\n:@\n!@\n");
    EXPECT_EQ(entry("\t[m1]a) y\n\t[m1]a) x\n"), "\n@! w\n@:(1)\ny\n:@\n\n@:(2)\nx\n:@\n!@\n");
    EXPECT_EQ(entry("\t[m0]a) y\n\t[m1]a) x\n"), "\n@! w\n@:(1)\ny\n\n@:(1)\nx\n:@\n:@\n!@\n");
    // A plain paragraph before the first numbered line stays in front of the senses.
    EXPECT_EQ(entry("\tintro\n\t1. one\n\tmore\n"),
              "\n@! w\nintro\n\n@:(1)\none\n\nmore\n:@\n!@\n");
}

TEST(DslCards, FormsMediaSubentries) {
    EXPECT_EQ(entry("\t[p]n[/p]\n\t1. noun sense\n"), "\n@! w\n@=&n&=@\n\n@:(1)\nnoun sense\n:@\n!@\n");
    EXPECT_EQ(entry("\t[t]kat[/t]\n\t[p]n[/p] the animal\n"),
              "\n@! w\n@=%kat%=@\n\n@=&n&=@\n\nthe animal\n!@\n");
    EXPECT_EQ(entry("\t[p]n[/p] [p]pl[/p]\n"), "\n@! w\n@=&n pl&=@\n!@\n");
    EXPECT_EQ(entry("\t[p]n[/p], [p]pl[/p]\n"), "\n@! w\n@=&n&=@\n\n, @[pl]@\n!@\n");
    EXPECT_EQ(entry("\t[p]v[/p] x\n\t[p]n[/p], [p]pl[/p]\n"),
              "\n@! w\n@=&v&=@\n\nx\n\n@=&n,  pl&=@\n!@\n");
    EXPECT_EQ(entry("\t[s]cat.wav[/s]\n\tmeaning\n"), "\n@! w\n@@@@(cat.wav)\n@:(1)\nmeaning\n:@\n!@\n");
    EXPECT_EQ(entry("\t@ cat flap\n\ta door for cats\n\t@\n\tback\n"),
              "\n@! w\n@:(1)\nback\n:@\n\n@! cat flap\n@:(1)\na door for cats\n:@\n!@\n!@\n");
    EXPECT_EQ(imported("colour\ncolor\n\tx\n"),
              "\n@! colour\n@=~color~=@.spelling\n\n@:(1)\nx\n:@\n!@\n");
    EXPECT_EQ(imported("go {v}\n\tx\n"), "\n@! go v\n@=*go*=@.sort\n\n@:(1)\nx\n:@\n!@\n");
}

TEST(DslDocument, KeysLinksAndHomographs) {
    std::string text = imported(
        "bank\n\tsee <<river bank>>\nbank\n\tmoney\nBank\n\tcap\n"
        "shore\nriver bank\n\tx\nriver bank\n\tfirst wins\n"
        "\u0434\u043e\u0301\u043c\n\t<<\u0434\u043e\u043c>>\n\n\tno headword\n");
    EXPECT_NE(text.find("@!(1) bank\n@:(1)\nsee @>(river-bank)"), std::string::npos) << text;
    EXPECT_NE(text.find("@!(2) bank\n"), std::string::npos);
    EXPECT_NE(text.find("@! Bank\n"), std::string::npos);
    // A reference without the stress mark finds the stressed headword's onym.
    EXPECT_NE(text.find("@! \u0434\u043e\u0301\u043c\n@:(1)\n@>(\u0434\u043e-\u043c)"), std::string::npos) << text;
    EXPECT_EQ(text.find("no headword"), std::string::npos);
}

// A reference finds its entry whether it is written "<<...>>" or as a [ref] tag, and in the
// companion file as in the cards.
TEST(DslDocument, ReferencesFindTheirEntryWhereverTheyStand) {
    const std::string homographs = "w\n\tx\nw\n\ty\n";
    EXPECT_NE(imported(homographs + "v\n\t[ref]w[/ref]\n").find("@>(w-1)"), std::string::npos);
    auto doc = import_dsl_with_include("#INCLUDE \"a.dsl\"\n" + homographs, "abbr\n\tsee <<w>>\n");
    ASSERT_TRUE(doc.ok()) << doc.error().display();
    EXPECT_NE(write_brachygraphic(*doc).find("see @>(w-1)"), std::string::npos) << write_brachygraphic(*doc);
}

// Whatever a headword holds (markup, braces, escapes, "~", runs of white space of any
// kind), its entry is the one it makes behind a tag that adds nothing, for its names, its
// key in "~" and its onym in references to it.
TEST(DslDocument, HeadwordsReadAsTheirMarkupSays) {
    const std::vector<std::string> blanks = {" ", " ", "  ", "\t", "\u00a0", "\u2003"};
    const std::vector<std::string> pieces = {
        "a", "b", "{", "}", "{x}", "~", "\\", "\\[", "[i]x[/i]", "[/i]", "[']o[/']", "<", "<<", ">>", "[", "]",
        ".", "-", "\u0434\u043e\u0301\u043c", "e\u0301", "\x7f", "\x01", "#", "@"};
    std::mt19937 rng(13);
    for (int round = 0; round < 40; ++round) {
        std::string plain = "first\n\tx\n", tagged = plain;
        for (int card = 0; card < 8; ++card) {
            // Not indented, and not blank, so that the line is a headword either way.
            std::string headword = pieces[rng() % pieces.size()];
            for (std::size_t n = rng() % 5; n > 0; --n)
                headword += rng() % 2 ? blanks[rng() % blanks.size()] : pieces[rng() % pieces.size()];
            const std::string body = "\t~ <<" + headword + ">>\n\t@ " + headword + "\n\t~\n";
            plain += headword + "\n" + body;
            tagged += "[b][/b]" + headword + "\n" + body;
        }
        SCOPED_TRACE(plain);
        EXPECT_EQ(imported(plain), imported(tagged));
    }
}

TEST(DslDocument, HeadwordsThatMakeOneOnymAreHomographs) {
    auto doc = import_dsl("att\n\tx\natt.\n\ty\nUTC-01:00\n\ta\nUTC+01:00\n\tb\nUTC\n\tc\nbank\n\td\n");
    ASSERT_TRUE(doc.ok()) << doc.error().display();
    std::string text = write_brachygraphic(*doc);
    for (const char* entry : {"@!(1) att\n", "@!(2) att.\n", "@!(1) UTC-01:00\n", "@!(2) UTC+01:00\n",
                              "@! UTC\n", "@! bank\n"})
        EXPECT_NE(text.find(entry), std::string::npos) << entry << "\n" << text;
    // Every entry's onym, as kanonization computes it, is its own.
    std::set<std::string> onyms;
    for (const Block& block : doc->blocks)
        if (const auto* entry = block.as<blocks::ParaSimmere>(); entry && entry->symbol == "!") {
            std::optional<std::string> onym = onym_from_lemma(entry->lemma, entry->taxis);
            ASSERT_TRUE(onym.has_value());
            EXPECT_TRUE(onyms.insert(*onym).second) << *onym;
        }
    EXPECT_EQ(onyms.size(), 6u);
}

TEST(DslDocument, HeaderAndAbbreviations) {
    EXPECT_EQ(imported("#NAME \"Only\"\n"), "\n@=Only=@\n");
    EXPECT_EQ(imported("\tbody only\n"), "");
    auto none = import_dsl("#INDEX_LANGUAGE English\n");
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().display(),
              "missing or unreadable resource: dsl import: no cards and no #NAME header");
    EXPECT_EQ(imported("#INDEX_LANGUAGE English\n#CONTENTS_LANGUAGE Russian\nw\n\t[trn]x[/trn]\n"),
              "\n@=/en ru/=@\n\n@! w\n@:(1)\n@=>x<=@.ru\n:@\n!@\n");

    std::string dict = "#NAME D\n#CONTENTS_LANGUAGE German\n#INCLUDE \"abbr.dsl\"\nw\n\tx\n";
    std::string abbr = "#NAME Abbreviations\nadj\nadj.\n\tadjective\n\nempty\n";
    auto include = find_dsl_include(dict);
    ASSERT_TRUE(include.ok());
    EXPECT_EQ(*include, "abbr.dsl");
    EXPECT_EQ(*find_dsl_include("w\n\tx\n"), std::nullopt);
    auto doc = import_dsl_with_include(gzip_member(dict, true), abbr);
    ASSERT_TRUE(doc.ok()) << doc.error().display();
    EXPECT_EQ(write_brachygraphic(*doc),
              "@@@!dovevovodu\n\n@=D=@\n\n@=/de/=@\n\n@::;\n@:: adj, adj.\n@;\nadjective\n;@\n::@\n"
              "\n@:: empty\n::@\n;::@.abbreviations\n\n@! w\n@:(1)\nx\n:@\n!@\n");
    // An empty companion adds no list; a damaged one fails like the dictionary would.
    auto plain = import_dsl_with_include(dict, gzip_member(""));
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain->blocks.size(), 3u);
    std::string damaged = gzip_member("abbreviations");
    damaged[12] ^= 0x7f;
    auto bad = import_dsl_with_include(dict, damaged);
    ASSERT_FALSE(bad.ok());
    EXPECT_TRUE(bad.error().display().find("dsl import: gzip: ") != std::string::npos);
}

// "~" repeats the headword: 66 KiB of input asking for more than a gibibyte is refused
// without being expanded.
TEST(DslDocument, HeadwordSubstitutionIsBounded) {
    std::string head(33 * 1024, 'w');
    std::string body(33 * 1024, '~');
    auto doc = import_dsl(head + "\n\t" + body + "\n");
    ASSERT_FALSE(doc.ok());
    EXPECT_EQ(doc.error().display(),
              "missing or unreadable resource: dsl import: headword substitutions (\"~\") would exceed "
              "134217728 bytes");
    // A sub-entry's long name counts as its key too.
    doc = import_dsl("w\n\t@ " + head + "\n\t" + body + "\n");
    EXPECT_FALSE(doc.ok());
    // Ordinary use is untouched.
    EXPECT_EQ(imported("glass\n\t~ of water\n"), "\n@! glass\n@:(1)\nglass of water\n:@\n!@\n");
}

TEST(DslDocument, FixtureImportsAndReadsBack) {
    std::ifstream in(std::string(OVREN_TEST_DATA) + "/dsl/sample.dsl", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    ASSERT_FALSE(bytes.str().empty());
    for (const std::string& input : {bytes.str(), gzip_member(bytes.str(), true)}) {
        auto doc = import_dsl(input);
        ASSERT_TRUE(doc.ok()) << doc.error().display();
        ASSERT_TRUE(check_canonical_spelling(*doc).ok());
        std::string text = write_brachygraphic(*doc);
        auto reread = parse_document(text, "/nonexistent-ovren-test/sample.ovd");
        ASSERT_TRUE(reread.ok()) << reread.error().display() << "\n" << text;
        EXPECT_EQ(reread->blocks.size(), doc->blocks.size());
    }
}

// Handed over a block at a time, the dictionary writes the text and digest of the whole
// document, and that text read a block at a time gives the blocks a whole read gives. The
// cards without a headword give way to their senses, whose numbering runs across cards.
TEST(DslDocument, StreamedImportMatchesTheWholeDocument) {
    std::ifstream in(std::string(OVREN_TEST_DATA) + "/dsl/sample.dsl", std::ios::binary);
    std::ostringstream sample;
    sample << in.rdbuf();
    for (const std::string& input : {sample.str(), std::string("[b][/b]\n\t1. one\n\t2. two\n[i][/i]\n\t1. three\nw\n\tx\n"),
                                     std::string("[b][/b]\n\t1. one\n[i][/i]\n\t1. two\n"), std::string("#NAME \"only\"\n"),
                                     std::string("[b][/b]\n")}) {
        SCOPED_TRACE(input);
        auto whole = import_dsl(input);
        ASSERT_TRUE(whole.ok()) << whole.error().display();
        const Document header{whole->dialektos, {}, whole->version};
        std::string text;
        BrachygraphicStream writer(header, {}, text);
        SettledDigestStream digest(header);
        std::size_t count = 0;
        auto decoded = decode_dsl_text(input);
        ASSERT_TRUE(decoded.ok());
        ASSERT_TRUE(import_dsl_text_blocks(*decoded, nullptr, [&](Block block) -> Status {
                        EXPECT_LT(count, whole->blocks.size());
                        if (count < whole->blocks.size()) {
                            EXPECT_EQ(block, whole->blocks[count]);
                        }
                        ++count;
                        writer.block(block);
                        digest.block(block);
                        return {};
                    }).ok());
        EXPECT_EQ(count, whole->blocks.size());
        EXPECT_EQ(text, write_brachygraphic(*whole));
        EXPECT_EQ(digest.finish(), settled_tree_digest(*whole));

        auto read = parse_document(text, "/nonexistent-ovren-test/d.ovd");
        ASSERT_TRUE(read.ok()) << read.error().display();
        Blocks streamed;
        auto back = parse_document_streamed(text, "/nonexistent-ovren-test/d.ovd", [&](Block&& block) {
            streamed.push_back(std::move(block));
            return Status{};
        });
        ASSERT_TRUE(back.ok());
        EXPECT_TRUE(back->blocks.empty());
        EXPECT_EQ(back->dialektos, read->dialektos);
        EXPECT_EQ(streamed, read->blocks);
    }
}

// Every card handed over in parts makes the document the whole import makes: the same tree,
// text and digest. Cards whose entry would give way to what it holds come whole.
TEST(DslDocument, CardsInPartsMakeTheWholeDocument) {
    std::ifstream in(std::string(OVREN_TEST_DATA) + "/dsl/sample.dsl", std::ios::binary);
    std::ostringstream sample;
    sample << in.rdbuf();
    const std::string cards[] = {
        "w\n\t[m1]1. first\n\t[m2]a) sub\n\t[m2]b) sub two\n\t[m3]1. deep\n\t[m1]2. second\n\tafter\n",
        "w\n\t[m0]a) y\n\t[m1]a) x\n\t[m1]b) z\n\t[m0]1.\n",
        "w\n\tintro\n\n\t[s]a.wav[/s]\n\t1. one\n\tmore [s]b.png[/s]\n",
        "w\n\t[t]kat[/t]\n\t[p]n[/p] the animal\n\t[p]v[/p]\n\t[s]cat.wav[/s]\n",
        "w\n\t[p]n[/p], [p]pl[/p]\n\t[p]v[/p] x\n",
        "w\n\t[p]n[/p]\n",
        "w\n\t@ cat flap\n\ta door\n\t@\n\tback\n\t@ two\n\t1. x\n",
        "w\n\tx\n\t@ [b][/b]\n\t1. spilled\n",
        "[b][/b]\n\t1. one\nw\n\t1. two\n",
        "go {v}\ngoes\n\t[b]x[/b] ~\n",
        "w\n\tx\nw\n\ty\n",
    };
    std::vector<std::string> inputs = {sample.str()};
    for (const std::string& card : cards) inputs.push_back(card);
    std::size_t opened = 0;
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input);
        auto whole = import_dsl(input);
        ASSERT_TRUE(whole.ok()) << whole.error().display();
        const Document header{whole->dialektos, {}, whole->version};
        // The tree put together again, its text and its digest, from what is handed over.
        class Parts final : public BlockEvents {
        public:
            explicit Parts(const Document& header) : writer(header, {}, text), digest(header) {}
            Status block(Block&& block) override {
                writer.block(block);
                digest.block(block);
                add(std::move(block));
                return {};
            }
            Status open(const Block& shell) override {
                writer.open(shell);
                digest.open(shell);
                open_.push_back(*shell.as<blocks::ParaSimmere>());
                ++opened;
                return {};
            }
            Status close(const Block& shell) override {
                writer.close(shell);
                digest.close(shell);
                blocks::ParaSimmere done = std::move(open_.back());
                open_.pop_back();
                EXPECT_EQ(done.lemma, shell.as<blocks::ParaSimmere>()->lemma);
                add(std::move(done));
                return {};
            }
            std::string text;
            BrachygraphicStream writer;
            SettledDigestStream digest;
            Blocks blocks;
            std::size_t opened = 0;

        private:
            void add(Block block) { (open_.empty() ? blocks : open_.back().grammata).push_back(std::move(block)); }
            std::vector<blocks::ParaSimmere> open_;
        } parts(header);
        auto decoded = decode_dsl_text(input);
        ASSERT_TRUE(decoded.ok());
        ASSERT_TRUE(import_dsl_text_parts(*decoded, nullptr, parts, 0).ok());
        opened += parts.opened;
        EXPECT_EQ(parts.blocks, whole->blocks);
        EXPECT_EQ(parts.text, write_brachygraphic(*whole));
        EXPECT_EQ(parts.digest.finish(), settled_tree_digest(*whole));
    }
    EXPECT_GT(opened, inputs.size());
}

}  // namespace
}  // namespace ovren
