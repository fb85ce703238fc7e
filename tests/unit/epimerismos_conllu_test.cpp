// The CoNLL-U reader, seen through the canonical text of the documents it builds.
#include <gtest/gtest.h>

#include "endo_test_util.hpp"
#include "epimerismos/epimerismos.hpp"
#include "io/io.hpp"
#include "parser/parser.hpp"
#include "writer/writer.hpp"

namespace ovren {
namespace {

std::string imported(std::string_view conllu) {
    Result<Document> doc = import_conllu(conllu);
    EXPECT_TRUE(doc.ok());
    if (!doc.ok()) return {};
    EXPECT_EQ(doc.value().dialektos, "zaduvovodi");
    return blocks_to_text(doc.value().blocks);
}

// One word row with the given columns; "_" fills the rest up to ten.
std::string row(std::vector<std::string> columns) {
    while (columns.size() < 10) columns.push_back("_");
    std::string out;
    for (std::size_t i = 0; i < columns.size(); ++i) out += (i ? "\t" : "") + columns[i];
    return out + "\n";
}

TEST(EpimerismosConllu, SentenceWithTextComment) {
    std::string input = "# sent_id = s-12\n# text = Hello, world!\n# text_en = ignored\n" +
                        row({"1", "Hello", "hello", "INTJ", "UH", "_", "0", "root", "_", "SpaceAfter=No"}) +
                        row({"2", ",", ",", "PUNCT", "_", "_", "1", "punct"}) +
                        row({"3", "world", "world", "_", "NN", "Case=Nom|Number=Sing", "1", "vocative"}) +
                        row({"4", "!", "!", "PUNCT", ".", "_", "1", "punct", "_", "SpaceAfter=No"});
    EXPECT_EQ(imported(input),
              "@@.@!.(s-12)@@.@!=(hello)@!/(INTJ/UH)@!-(root)Hello.@@(t1-1)"
              "@@.@!=(,)@!/(PUNCT)@!>(t1-1)@!-(punct),.@@(t1-2) "
              "@@.@!=(world)@!/(/NN)@!%(Case=Nom,Number=Sing)@!>(t1-1)@!-(vocative)world.@@(t1-3)"
              "@@.@!=(!)@!/(PUNCT/.)@!>(t1-1)@!-(punct)!.@@(t1-4).@@\n");
}

TEST(EpimerismosConllu, SpacingFromSpaceAfter) {
    // No text comment: a space after every token but the last, unless MISC says otherwise.
    std::string input = row({"1", "a"}) + row({"2", "b", "_", "_", "_", "_", "_", "_", "_", "Foo=1|SpaceAfter=No"}) +
                        row({"3", "c"});
    EXPECT_EQ(imported(input), "@@.@!.(1)@@.a.@@(t1-1) @@.b.@@(t1-2)@@.c.@@(t1-3).@@\n");
    // An empty text comment: the tokens follow each other.
    EXPECT_EQ(imported("# text =\n" + row({"1", "a"}) + row({"2", "b"})), "@@.@!.(1)@@.a.@@(t1-1)@@.b.@@(t1-2).@@\n");
}

TEST(EpimerismosConllu, SkippedRowsAndBlocks) {
    std::string input = "# newdoc id = d\n\n" +                          // comments only: no sentence
                        row({"1-2", "dello", "_"}) + row({"1", "de"}) + row({"2", "lo"}) +
                        "8.1\tgone\t_\t_\t_\t_\t_\t_\n" +              // empty node
                        "3\tshort\t_\t_\t_\t_\t_\n" +                  // seven fields: dropped
                        "\n\n\n" + row({"1.1", "x"}) +                 // only an empty node: still a sentence
                        "\n" + row({"1", "end", "_", "_", "_", "_", "2", "dep"});
    EXPECT_EQ(imported(input),
              "@@.@!.(1)@@.de.@@(t1-1)@@.lo.@@(t1-2).@@\n\n"
              "@@.@!.(2).@@\n\n"
              "@@.@!.(3)@@.@!>(t3-2)@!-(dep)end.@@(t3-1).@@\n");
}

TEST(EpimerismosConllu, MultiwordTokens) {
    // The words of a range row are placed where the text holds its surface form, so later
    // words are not looked for inside it ("les" is no part of "des" nor of "internationales").
    std::string input = "# text = le prix des internationales\n" + row({"1", "le"}) + row({"2", "prix"}) +
                        row({"3-4", "des"}) + row({"3", "de"}) + row({"4", "les"}) + row({"5", "internationales"});
    EXPECT_EQ(imported(input),
              "@@.@!.(1)@@.le.@@(t1-1) @@.prix.@@(t1-2) @@.de.@@(t1-3)@@.les.@@(t1-4) "
              "@@.internationales.@@(t1-5).@@\n");
    // Without a text comment, the range row's MISC decides the space after its words.
    std::string spaced = row({"1-2", "au", "_", "_", "_", "_", "_", "_", "_", "SpaceAfter=No"}) + row({"1", "a"}) +
                         row({"2", "le"}) + row({"3", "x", "_", "_", "_", "_", "_", "_", "_", "SpaceAfter=No"}) +
                         row({"4-5", "du"}) + row({"4", "de"}) + row({"5", "le"}) + row({"6", "y"});
    EXPECT_EQ(imported(spaced),
              "@@.@!.(1)@@.a.@@(t1-1)@@.le.@@(t1-2)@@.x.@@(t1-3)@@.de.@@(t1-4)@@.le.@@(t1-5) @@.y.@@(t1-6).@@\n");
}

TEST(EpimerismosConllu, TokenRowsAndTextRoundTrip) {
    // Feature values with commas, a text that starts with "=", punctuation without spaces.
    const std::string input = "# sent_id = 1\n# text = =) Qui, quoi?\n" +
                              row({"1", "=)", "_", "PUNCT", "_", "_", "2", "punct"}) +
                              row({"2", "Qui", "qui", "PRON", "PROint", "PronType=Int,Rel|Number=Sing", "0", "root", "_",
                                   "SpaceAfter=No"}) +
                              row({"3", ",", ",", "PUNCT", "_", "_", "4", "punct"}) +
                              row({"4", "quoi", "quoi", "PRON", "_", "PronType=Int", "2", "conj", "_", "SpaceAfter=No"}) +
                              row({"5", "?", "?", "PUNCT", "_", "_", "2", "punct"}) + "\n";
    Result<Document> doc = import_conllu(input);
    ASSERT_TRUE(doc.ok());
    auto again = export_annotated(*doc, "conllu");
    ASSERT_TRUE(again.ok() && *again);
    EXPECT_EQ(**again, input);
}

TEST(EpimerismosConllu, CrlfAndIds) {
    std::string lf = "#sent_id=7\n" + row({"1", "x"}) + "\n# sent_id = has space\n" + row({"1", "y"});
    std::string crlf;
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(imported(lf), "@@.@!.(7)@@.x.@@(t1-1).@@\n\n@@.@!.(2)@@.y.@@(t2-1).@@\n");
    EXPECT_EQ(imported(crlf), imported(lf));
}

TEST(EpimerismosConllu, InputsWithoutWords) {
    for (std::string_view input : {"", "\n\n\n", "# only = comments\n", "1\ta\tb\n", " # not a comment\n"}) {
        Result<Document> doc = import_conllu(input);
        ASSERT_TRUE(doc.ok());
        EXPECT_TRUE(doc.value().blocks.empty()) << input;
    }
}

TEST(EpimerismosConllu, SampleReadsBack) {
    Result<std::string> text = read_input_text(std::string(OVREN_TEST_DATA) + "/epimerismos/sample.conllu");
    ASSERT_TRUE(text.ok());
    Result<Document> doc = import_conllu(text.value());
    ASSERT_TRUE(doc.ok());
    std::string written = write_brachygraphic(doc.value());
    Result<Document> reread = parse_document(written, "sample.ovd");
    ASSERT_TRUE(reread.ok()) << reread.error().display() << "\n" << written;
    EXPECT_EQ(reread.value().blocks, doc.value().blocks);
}

}  // namespace
}  // namespace ovren
