// The CoNLL-U reader, seen through the canonical text of the documents it builds.
#include <gtest/gtest.h>

#include "endo/endo.hpp"
#include "endo/endo_test_util.hpp"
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
              "@@.@!.(1)@@.@?~(dello)@@.de.@@(t1-1)@@.lo.@@(t1-2).@@.@@\n\n"
              "@@.@!.(2).@@\n\n"
              "@@.@!.(3)@@.@!>(t3-2)@!-(dep)end.@@(t3-1).@@\n");
}

TEST(EpimerismosConllu, MultiwordTokens) {
    // The words of a range row are placed where the text holds its surface form, so later
    // words are not looked for inside it ("les" is no part of "des" nor of "internationales");
    // they stand in one diaphane led by the printed form as the paradosis.
    std::string input = "# text = le prix des internationales\n" + row({"1", "le"}) + row({"2", "prix"}) +
                        row({"3-4", "des"}) + row({"3", "de"}) + row({"4", "les"}) + row({"5", "internationales"});
    EXPECT_EQ(imported(input),
              "@@.@!.(1)@@.le.@@(t1-1) @@.prix.@@(t1-2) @@.@?~(des)@@.de.@@(t1-3)@@.les.@@(t1-4).@@ "
              "@@.internationales.@@(t1-5).@@\n");
    // Without a text comment, the range row's MISC decides the space after its words.
    std::string spaced = row({"1-2", "au", "_", "_", "_", "_", "_", "_", "_", "SpaceAfter=No"}) + row({"1", "a"}) +
                         row({"2", "le"}) + row({"3", "x", "_", "_", "_", "_", "_", "_", "_", "SpaceAfter=No"}) +
                         row({"4-5", "du"}) + row({"4", "de"}) + row({"5", "le"}) + row({"6", "y"});
    EXPECT_EQ(imported(spaced),
              "@@.@!.(1)@@.@?~(au)@@.a.@@(t1-1)@@.le.@@(t1-2).@@@@.x.@@(t1-3)@@.@?~(du)@@.de.@@(t1-4)@@.le.@@(t1-5).@@ "
              "@@.y.@@(t1-6).@@\n");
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

// Import, write as a deltos, read it back and export: the text comes back byte for byte.
std::string round_trip(const std::string& input, std::string* unkept = nullptr) {
    std::string described;
    Result<Document> doc = import_conllu(input, &described);
    if (unkept) *unkept = described;
    EXPECT_TRUE(doc.ok());
    if (!doc.ok()) return {};
    Result<Document> reread = parse_document(write_brachygraphic(*doc), "corpus.ovd");
    EXPECT_TRUE(reread.ok()) << reread.error().display();
    if (!reread.ok()) return {};
    auto out = export_annotated(*reread, "conllu");
    EXPECT_TRUE(out.ok() && *out);
    if (!out.ok() || !*out) return {};
    return **out;
}

// Random treebank sentences of what the document keeps: multiword tokens with their own
// printed form and spacing, feature values with commas, heads, spacing from SpaceAfter.
TEST(EpimerismosConllu, RandomTreebanksRoundTrip) {
    // The last form cannot be a parameter, so it never prints a multiword token.
    const std::vector<std::string> forms = {"le", "prix", "des", "de", "les", "a", "internationales", ",", ".",
                                            "Qui", "l'", "été", "x_y", "a priori", "=)"};
    const std::vector<std::string> upos = {"_", "NOUN", "ADP", "DET", "PUNCT", "VERB"};
    const std::vector<std::string> feats = {"_", "Number=Sing", "PronType=Int,Rel|Number=Sing",
                                            "Case=Acc,Dat|Gender=Fem|Number=Plur"};
    std::uint32_t state = 2024;
    auto pick = [&](std::size_t n) {
        state = state * 1664525u + 1013904223u;
        return static_cast<std::size_t>(state >> 8) % n;
    };
    for (int round = 0; round < 60; ++round) {
        std::string input;
        const std::size_t sentences = 1 + pick(3);
        for (std::size_t k = 1; k <= sentences; ++k) {
            const std::size_t words = 1 + pick(8);
            std::string text, rows;
            std::size_t n = 1;
            while (n <= words) {
                const std::size_t span = n + 1 <= words && pick(4) == 0 ? 2 + pick(std::min<std::size_t>(2, words - n)) : 1;
                const bool last = n + span > words;
                const bool glued = !last && pick(3) == 0;
                const std::string misc = glued ? "SpaceAfter=No" : "_";
                auto word = [&](std::size_t id, const std::string& form, const std::string& word_misc) {
                    const std::string head = std::to_string(pick(words + 1));
                    const std::string deprel = head == "0" ? "root" : "dep";
                    rows += row({std::to_string(id), form, form == "=)" ? "_" : form, upos[pick(upos.size())],
                                 pick(2) ? "_" : "X" + std::to_string(pick(3)), feats[pick(feats.size())], head,
                                 deprel, "_", word_misc});
                };
                if (span == 1) {
                    const std::string& form = forms[pick(forms.size())];
                    text += form;
                    word(n, form, misc);
                } else {
                    const std::string surface = forms[pick(forms.size() - 1)] + "m";
                    text += surface;
                    rows += row({std::to_string(n) + "-" + std::to_string(n + span - 1), surface, "_", "_", "_", "_",
                                 "_", "_", "_", misc});
                    for (std::size_t i = 0; i < span; ++i) word(n + i, forms[pick(forms.size())], "_");
                }
                if (!last && !glued) text += ' ';
                n += span;
            }
            input += "# sent_id = s" + std::to_string(k) + "\n# text = " + text + "\n" + rows + "\n";
        }
        std::string unkept;
        EXPECT_EQ(round_trip(input, &unkept), input);
        EXPECT_EQ(unkept, "");
    }
}

TEST(EpimerismosConllu, TreeIsBuiltSettled) {
    // The reader leaves out the importers' last step, so what that step would change must
    // never be built: unwritable values, invalid onyms, empty diaphanes (a named word with
    // neither form nor annotation stands as its anchor, in a multiword token too).
    const std::string inputs[] = {
        "# sent_id = a b\n# text = x  y z\n" + row({"1", ""}) + row({"2", "x"}) + row({"3-4", "yz"}) +
            row({"3", ""}) + row({"4", "z", "z", "X", "_", "_", "3", "dep", "_", "SpaceAfter=No"}) +
            row({"5", "w(", "w)", "_", "A", "B=1|C=2", "9"}) + row({"5.1", "q"}) + row({"6", ""}) + "\n" +
            row({"1", ""}) + "\n# text = only\n" + row({"1a", ""}) + row({"2", "only"}),
        row({"1-2", "a b"}) + row({"1", "", "", "", "", "", "0"}) + row({"2", "b", "le\u2028mma", "(", ")"}) +
            row({"x", "", "l"}),
    };
    for (const std::string& input : inputs) {
        Result<Document> doc = import_conllu(input);
        ASSERT_TRUE(doc.ok());
        EXPECT_EQ(settle_import(doc.value()), doc.value()) << input;
    }
}

// What the document has no place for is named and counted; every row without such a value
// comes back unchanged.
TEST(EpimerismosConllu, WhatCannotBeKeptIsNamed) {
    const std::string kept_rows =
        row({"1-2", "Au", "_", "_", "_", "_", "_", "_", "_", "_"}) +
        row({"1", "A", "à", "ADP", "_", "_", "3", "case"}) + row({"2", "le", "le", "DET", "_", "Definite=Def", "3", "det"}) +
        row({"4", "été", "être", "AUX", "_", "_", "0", "root", "_", "SpaceAfter=No"}) +
        row({"5", ",", ",", "PUNCT", "_", "_", "4", "punct"});
    const std::string input =
        "# newdoc id = d1\n# sent_id = s1\n# text = Au monde été, (un) fin\n" + kept_rows.substr(0, kept_rows.find("\n4\t") + 1) +
        row({"3", "monde", "monde", "NOUN", "_", "_", "4", "nsubj", "4:nsubj|6:nsubj:xsubj", "Gloss=world|SpaceAfter=No"}) +
        kept_rows.substr(kept_rows.find("\n4\t") + 1) + "5.1\tvu\tvoir\tVERB\t_\t_\t_\t_\t4:conj\t_\n" +
        row({"6", "(", "(", "PUNCT", "_", "_", "7", "punct", "_", "SpaceAfter=No"}) +
        row({"7", "un", "un", "NUM", "_", "_", "4", "obj", "_", "SpaceAfter=No"}) +
        row({"8", ")", ")", "PUNCT", "_", "_", "7", "punct"}) + row({"9", "fin", "_"}) + "\n";
    std::string unkept;
    const std::string output = round_trip(input, &unkept);
    EXPECT_EQ(unkept,
              "1 DEPS value, 1 MISC value other than SpaceAfter=No (or a SpaceAfter=No on a sentence's last token or "
              "inside a multiword token), 1 empty node, 1 comment other than sent_id and text, 2 values with "
              "unbalanced parentheses or white space other than spaces, 1 word without annotation (read back as "
              "plain text)");
    // The rows and the text that hold nothing unkept come back as they were.
    for (std::string_view line : {"# sent_id = s1", "# text = Au monde été, (un) fin"})
        EXPECT_NE(output.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << output;
    std::string_view rest = kept_rows;
    while (!rest.empty()) {
        std::string line(rest.substr(0, rest.find('\n') + 1));
        EXPECT_NE(output.find(line), std::string::npos) << line << output;
        rest.remove_prefix(line.size());
    }
}

TEST(EpimerismosConllu, CrlfAndIds) {
    std::string lf = "#sent_id=7\n" + row({"1", "x"}) + "\n# sent_id = has space\n" + row({"1", "y"});
    std::string crlf;
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(imported(lf), "@@.@!.(7)@@.x.@@(t1-1).@@\n\n@@.@!.(2)@@.y.@@(t2-1).@@\n");
    EXPECT_EQ(imported(crlf), imported(lf));
    // Any mix of line ends reads as the text with each CR LF made LF: a line holding only
    // the CR of a CR LF ends a sentence, one holding a stray CR does not.
    const std::string a = row({"1", "a"}), b = row({"1", "b"});
    for (std::string mixed : {a + "\r\n" + b, "\r\n" + a + "\r\n\r\n" + b, a + "\r\n\n" + b, "\r\n\r\n" + a + "\r",
                              a + "\r\n\r\n\r\n" + b + "\r\n\r\n",
                              "# text = a\r\n" + a + "\n\r\n\r\n# sent_id = s\r\n" + b}) {
        std::string normalised;
        for (std::size_t i = 0; i < mixed.size(); ++i)
            if (mixed[i] != '\r' || i + 1 == mixed.size() || mixed[i + 1] != '\n') normalised += mixed[i];
        ASSERT_EQ(normalised.find("\r\n"), std::string::npos) << mixed;
        EXPECT_EQ(imported(mixed), imported(normalised)) << mixed;
    }
    EXPECT_EQ(imported(a + "\r\r\n" + b), imported(a + b));
}

// Handed over a sentence at a time, the document is the one read whole; a sink that refuses
// a block is not called again, and what is not kept is still counted over the whole input.
TEST(EpimerismosConllu, BlocksHandedOverOneSentenceAtATime) {
    const std::string input = "# sent_id = s1\n" + row({"1", "a", "a"}) + "\n# note\n" + row({"1", "b", "b"}) +
                              row({"2", "c", "c", "_", "_", "_", "_", "_", "1:dep"}) + "\n\n" + row({"1", "d", "d"});
    std::string whole_unkept;
    Result<Document> whole = import_conllu(input, &whole_unkept);
    ASSERT_TRUE(whole.ok());
    ASSERT_EQ(whole.value().blocks.size(), 3u);

    Blocks handed;
    std::string unkept;
    Status all = import_conllu_blocks(input, &unkept, [&handed](Block block) -> Status {
        handed.push_back(std::move(block));
        return {};
    });
    ASSERT_TRUE(all.ok());
    EXPECT_EQ(handed, whole.value().blocks);
    EXPECT_EQ(unkept, whole_unkept);
    EXPECT_EQ(unkept, "1 DEPS value, 1 comment other than sent_id and text");

    int calls = 0;
    unkept.clear();
    Status refused = import_conllu_blocks(input, &unkept, [&calls](Block) -> Status {
        ++calls;
        return Error::message("refused");
    });
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().display(), "refused");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(unkept, whole_unkept);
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
