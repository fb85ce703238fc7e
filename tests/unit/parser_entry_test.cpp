// The parse entries: declaration line, "#!" line, byte-order mark, line ends, reading a
// document file, resolution beside the document, and lemma_text.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "parser/parser.hpp"
#include "parser_test_util.hpp"

namespace ovren::test {
namespace {

namespace fs = std::filesystem;

// Each text goes through the whole parse entry and the one-line outcome must match. A text that
// has no line after an optional "#!" line gets the error without a location, as with "" and
// "#!x\n". Once there is a content line, even a blank one, the error is placed at its start, so
// "#!x\nhello" reports 2:1.
TEST(ParserEntry, DeclarationLine) {
    // The echoed declaration loses its trailing white space but keeps leading white space:
    // "@@@!t@1..2  " reports `t@1..2`, while "@@@! t" reports two spaces before the t. A version
    // is digits with at most one dot between them, so "1.2.3", "1..2", ".2", "1a" and an empty one
    // all fail. The last row shows that "#!" is special on the first line alone; after the
    // declaration it is ordinary text.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "missing dialektos declaration on the first content line"},
        {"#!/usr/bin/env ovren", "missing dialektos declaration on the first content line"},
        {"#!x\n", "missing dialektos declaration on the first content line"},
        {"\n", "doc.ovd:1:1: missing dialektos declaration on the first content line"},
        {"\n@@@!t", "doc.ovd:1:1: missing dialektos declaration on the first content line"},
        {" @@@!t", "doc.ovd:1:1: missing dialektos declaration on the first content line"},
        {"@@@", "doc.ovd:1:1: missing dialektos declaration on the first content line"},
        {"@@@@t", "doc.ovd:1:1: missing dialektos declaration on the first content line"},
        {"#!x\nhello", "doc.ovd:2:1: missing dialektos declaration on the first content line"},
        {"@@@!t@1.2.3", "doc.ovd:1:1: invalid dialektos declaration: t@1.2.3"},
        {"@@@!t@", "doc.ovd:1:1: invalid dialektos declaration: t@"},
        {"@@@!t@1..2  ", "doc.ovd:1:1: invalid dialektos declaration: t@1..2"},
        {"@@@!t@.2", "doc.ovd:1:1: invalid dialektos declaration: t@.2"},
        {"@@@!t@1a", "doc.ovd:1:1: invalid dialektos declaration: t@1a"},
        {"@@@! t", "doc.ovd:1:1: invalid dialektos declaration:  t"},
        {"@@@!", "doc.ovd:1:1: invalid dialektos declaration: "},
        {"@@@!t x", "doc.ovd:1:1: invalid dialektos declaration: t x"},
        {"@@@!ovren", "doc.ovd:1:1: invalid dialektos declaration: `ovren` declares a dialektos "
                      "definition file, not a document; process it as a definition"},
        {"@@@!nope", "cannot resolve dialektos `nope`: no local .lektos/.dia file"},
        {"@@@!t", "ok: "},
        {"@@@!t \t", "ok: "},
        {"#!/bin/ovren\n@@@!t\nhi", "ok: P['hi']"},
        {"@@@!t\n#!x", "ok: P['#!x']"},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(outcome(parse_test_doc(text)), want) << text;
}

TEST(ParserEntry, DocumentFields) {
    // The version is kept as written, not read as a number: "01.0" keeps its leading zero and its
    // final zero.
    auto r = parse_test_doc("@@@!t@01.0\n");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->document.dialektos, "t");
    EXPECT_EQ(r->document.version, "01.0");
    EXPECT_TRUE(r->document.blocks.empty());
    EXPECT_TRUE(r->spans.empty());

    auto plain = parse_test_doc("\\\\\\!t\n\\*x*\\\n");
    ASSERT_TRUE(plain.ok());
    EXPECT_FALSE(plain->document.version.has_value());
    EXPECT_EQ(show(plain->document.blocks), "P[*{'x'}!m]");
}

TEST(ParserEntry, ByteOrderMarkAndLineEnds) {
    const std::string lf = "#!x\n@@@!t\n\n@[\na @*b*@\n]@ h\n\nc\n";
    std::string crlf;
    // Turns each "\n" into "\r\n" and copies the other characters, so both texts have the same
    // lines and differ in their line ends alone.
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    auto a = parse_test_doc(lf);
    auto b = parse_test_doc("\xEF\xBB\xBF" + crlf);
    // Mixes line ends within one text: a run of "\r" before "\n" goes with the line end however
    // long it is, and the last line here has no line end at all.
    auto c = parse_test_doc("#!x\r\r\n@@@!t\r\n\n@[\r\na @*b*@\r\r\n]@ h\n\nc");
    // The results are dereferenced below, so the test has to stop here if one of them failed.
    ASSERT_TRUE(a.ok() && b.ok() && c.ok());
    EXPECT_EQ(a->document, b->document);
    EXPECT_EQ(a->document, c->document);
    // Equal counts are asserted first because the loop indexes both lists by the same number.
    ASSERT_EQ(a->spans.size(), b->spans.size());
    for (std::size_t i = 0; i < a->spans.size(); ++i)
        EXPECT_EQ(show_span(a->spans[i]), show_span(b->spans[i]));
    // Lines keep their numbers: the "#!" line counts as line 1, after a byte-order mark too.
    EXPECT_EQ(outcome(parse_test_doc("\xEF\xBB\xBF#!x\n@@@!t\n@%")), "doc.ovd:3:1: undefined sim `@%`");
}

// The parser's compact line index cuts a text exactly as split_lines does.
TEST(ParserEntry, LineIndexMatchesSplitLines) {
    // The chosen texts cover no text at all, a last line with and without its line end, runs of
    // "\r" before "\n", and "\r" that ends no line.
    std::vector<std::string> texts = {"", "\n", "a", "a\n", "a\nb", "\n\n", "a\r\n\r\r\nb\r",
                                      "\r", "\r\n", "x\r\ry\n\nz\r\n", std::string(100, '\n')};
    // The seed is fixed and the standard defines this generator's sequence, so a failing text
    // comes up again on the next run.
    std::mt19937 rng(5);
    for (int k = 0; k < 200; ++k) {
        std::string t;
        const std::size_t n = rng() % 200;
        // Picks one of the five characters a, b, "\r", "\n" and space. Two in five are line-end
        // characters, so blank lines and mixed line ends come up often.
        for (std::size_t i = 0; i < n; ++i) t += "ab\r\n "[rng() % 5];
        texts.push_back(t);
    }
    for (const std::string& text : texts) {
        const std::vector<std::string_view> expected = split_lines(text);
        parser::LineIndex index(text);
        // An assertion rather than an expectation, since the loop below reads both lists at each
        // index up to the expected size.
        ASSERT_EQ(index.size(), expected.size()) << text;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(index[i], expected[i]) << text << " line " << i;
            // Equal characters are not enough, as two blank lines look alike: each line must also
            // start at the same offset in the text.
            EXPECT_EQ(index[i].data() - text.data(), expected[i].data() - text.data()) << text;
        }
        if (index.size() < 2) continue;
        index.blank_before(1);
        EXPECT_TRUE(index[0].empty());
        EXPECT_EQ(index[1], expected[1]);
    }
}

// A text handed over a few bytes at a time, as a file read while it is written.
class Trickle final : public ArrivingText {
public:
    // Keeps a view, not a copy, so the text must outlive this object. The step must be above zero,
    // or the text handed over would never grow.
    Trickle(std::string_view text, std::size_t step) : text_(text), step_(step) {}
    // Returns the text from its start, not just the new part, with a flag that is true once the
    // end is reached. With 8 bytes and a step of 3, known lengths 0, 3 and 6 give 3, 6 and 8
    // bytes, the last with the flag set. An empty text is complete at the first call.
    Arrived wait_past(std::size_t known) override {
        const std::size_t n = std::min(text_.size(), known + step_);
        return {text_.substr(0, n), n == text_.size()};
    }

private:
    std::string_view text_;
    std::size_t step_;
};

// The blocks a parse hands over as events, shown, or the error it ends with.
std::string events_outcome(const std::string& text, ArrivingText* arriving, const ReadFront* front = nullptr) {
    // Collects the blocks handed to block(). The open and close events are accepted and not
    // recorded, so two parses are compared by these blocks alone.
    struct Gather final : BlockEvents {
        Status block(Block&& block) override {
            blocks.push_back(std::move(block));
            return {};
        }
        Status open(const Block&) override { return {}; }
        Status close(const Block&) override { return {}; }
        Blocks blocks;
    } events;
    // With an arriving text the plain text argument is empty, so the parser can get its input from
    // `arriving` alone and the comparison cannot pass by reading the whole text.
    Result<ParseResult> r = parser::parse_document_text_with(arriving ? std::string_view() : text, "doc.ovd",
                                                             test_lookup(), false, nullptr, front, &events,
                                                             arriving);
    // An error hides the blocks gathered before it, so a failing text is compared by its error and
    // location.
    if (!r.ok()) return r.error().display();
    return "ok: " + show(events.blocks);
}

// A text read as it arrives parses as the whole text does, whatever pieces it comes in.
TEST(ParserEntry, ArrivingTextParsesAsTheWholeText) {
    // These include a byte-order mark cut after two of its three bytes, declarations that stop
    // early, and runs of "\r" that a piece can split.
    std::vector<std::string> texts = {"", "\n", "@@@", "@@@!t", "#!x\n", "#!x\nhello", "\xEF\xBB", "\xEF\xBB\xBF@@@!t\nx",
                                      "#!x\r\r\n@@@!t\r\n\n@[\r\na @*b*@\r\r\n]@ h\n\nc"};
    for (const char* body : {"a\nb\n\n  \nc\n", "a\n@@@/ c\nx /@@@ y\nb", "text\n\n@@@/ never closed\nmore",
                             "@@@\"  \nline 1\n\n.@@@\n\"@@@(v).g", "@@@\" x\n", "@[\na\n\nb\n", "@% N\n%@"})
        texts.push_back(std::string("@@@!t\n\n") + body);
    for (const std::string& text : texts) {
        const std::string whole = events_outcome(text, nullptr);
        // A step of 1 lets a piece end inside a byte-order mark, a line end or a sigil run; 3 and
        // 7 move the cuts elsewhere.
        for (std::size_t step : {1, 3, 7}) {
            Trickle arriving(text, step);
            EXPECT_EQ(events_outcome(text, &arriving), whole) << text << " by " << step;
        }
    }
    // Texts of many lines, read on while the starts of the lines behind the parse are let go:
    // a block open from the first line to the last, closed or not, and a verbatim block long
    // enough to reach back over them.
    std::string lines;
    // Each third line is followed by a blank one, which makes paragraphs of three lines: 53,333
    // lines in all, about 442,000 bytes.
    for (int i = 0; i < 40000; ++i) lines += "line " + std::to_string(i) + (i % 3 == 2 ? "\n\n" : "\n");
    // The callback ignores its pointer. It goes to the arriving parse and not to the whole one, so
    // the outcome must not depend on having it.
    const ReadFront front = [](const char*) {};
    for (const std::string& text : {"@@@!t\n\n@[\n" + lines + "]@\n", "@@@!t\n\n@[\n" + lines,
                                    "@@@!t\n\nx\n\n@@@\"\n" + lines + "\"@@@\n\nend\n"}) {
        const std::string whole = events_outcome(text, nullptr);
        // A piece of 4096 bytes brings the text in about 108 steps; a few bytes at a time would
        // take far too many.
        Trickle arriving(text, 4096);
        EXPECT_EQ(events_outcome(text, &arriving, &front), whole) << text.substr(0, 40);
    }
}

TEST(LemmaText, JoinsTextAndCollapsesWhiteSpace) {
    // Text counts, directly or inside an endo-simmere or a diaphane, and so does enlexis text. The
    // monosim, milestone, deixis, anchor and reference add nothing, nor does the endo-axioma, even
    // though it holds the text "hidden". The ideographic space in "Verbatim text" and the no-break
    // space after "end" are treated as white space too.
    Inlines lemma = {
        inlines::Text{"  Part\t\n one "},
        inlines::EndoSimmere{"*", {inlines::Text{"of"}, inlines::Monosim{">", "p", {}}}, {}, false},
        inlines::Diaphane{{inlines::Text{" the  "}}, {}},
        inlines::Enlexis{"Verbatim\u3000text", {}},
        inlines::Milestone{"v", "1", {}},
        inlines::Deixis{"#", "x", {}},
        inlines::EndoAxioma{"ax", {inlines::Text{"hidden"}}},
        inlines::OnymAnchor{"a"},
        inlines::AxiomaRef{"r", false},
        inlines::Text{" end\u00a0"},
    };
    EXPECT_EQ(lemma_text(lemma), "Part one of the Verbatim text end");
    EXPECT_EQ(lemma_text({}), "");
    EXPECT_EQ(lemma_text({inlines::Text{" \n\t "}}), "");
    // Pieces join without a space unless white space stands between them.
    EXPECT_EQ(lemma_text({inlines::Text{"a b"}, inlines::EndoSimmere{"*", {inlines::Text{"c"}}, {}, false},
                          inlines::Text{"d e "}, inlines::Text{" f"}, inlines::Text{"g\u00a0h"}}),
              "a bcd e fg h");
}

class ParserFiles : public ::testing::Test {
protected:
    // The seed and test name keep the tests of one run apart, but a later run can arrive at the
    // same name, so anything left by an interrupted run is removed before the directories are
    // made.
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("ovren-parser-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "sub");
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Binary mode keeps the bytes exact, line ends included. The stream is a temporary that closes
    // at the end of its statement, so the file is complete when the path is returned. Writing a
    // name again replaces its content.
    std::string write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
        return (dir_ / name).string();
    }
    fs::path dir_;
};

TEST_F(ParserFiles, ParseDocumentFile) {
    std::string bom = write("bom.ovd", "\xEF\xBB\xBF@@@!koine\n\nx @/y/@\n");
    auto doc = parse_document_file(bom);
    ASSERT_TRUE(doc.ok()) << doc.error().display();
    EXPECT_EQ(doc->dialektos, "koine");
    EXPECT_EQ(show(doc->blocks), "P['x ' /{'y'}]");

    // Normalised before parsing: a decomposed "é" counts as one character.
    std::string nfd = write("nfd.ovd", "@@@!koine\n\ne\xCC\x81 @%\n");
    // The composed letter is column 1 and the space column 2, which puts the sigil at 3; counted
    // as two characters it would be at 4.
    EXPECT_EQ(parse_document_file(nfd).error().display(), nfd + ":3:3: undefined sim `@%`");

    // The byte 0xFF cannot occur in UTF-8. This error carries neither path nor line.
    std::string bad = write("bad.ovd", "@@@!koine\n\xFF\n");
    EXPECT_EQ(parse_document_file(bad).error().kind(), ErrorKind::InvalidUtf8);
    EXPECT_EQ(parse_document_file(bad).error().display(), "input is not valid UTF-8");

    // Once the mark is skipped nothing is left, so the error has no location, as for an empty
    // text.
    std::string only_bom = write("only.ovd", "\xEF\xBB\xBF");
    EXPECT_EQ(parse_document_file(only_bom).error().display(),
              "missing dialektos declaration on the first content line");

    auto missing = parse_document_file((dir_ / "none.ovd").string());
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind(), ErrorKind::MissingResource);
}

// Every entry skips one leading byte order mark, and only one: a second is the text's first
// character, so every entry gives the same verdict on it.
TEST_F(ParserFiles, EveryEntrySkipsOneByteOrderMark) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::string body = "@@@!koine\n\nx @/y/@\n";
    for (int marks = 0; marks <= 2; ++marks) {
        std::string text;
        for (int i = 0; i < marks; ++i) text += bom;
        text += body;
        // The file is rewritten for each count, and its path also names the text given to the text
        // entries, so error messages can be compared as whole strings.
        const std::string path = write("doc.ovd", text);
        // A generic lambda, since the entries need not share one result type.
        auto verdict = [](const auto& r) { return r.ok() ? std::string("ok") : r.error().display(); };
        const std::vector<std::string> verdicts = {
            verdict(parse_source_text(text, path)), verdict(parse_document_full(text, path)),
            verdict(parse_document_file(path)),     verdict(parse_source_file(path)),
            verdict(check_source_file(path)),
        };
        for (const std::string& v : verdicts) EXPECT_EQ(v, verdicts[0]) << marks << " marks";
        // Agreement alone would also hold if every entry failed, so this ties the shared verdict
        // to the right answer: success with no mark or one, an error with two.
        EXPECT_EQ(verdicts[0] == "ok", marks < 2) << verdicts[0];
    }
}

TEST_F(ParserFiles, DialektoiResolveBesideTheDocument) {
    // Both the definition and the document go into "sub", so the name `mine` must be looked up
    // from the document's own directory.
    write("sub/mine.dia",
          "@@@!ovren\n\n@=== mark\n@% grammata %@\n===@\n\n@=== note\n@^\ngrammata\n^@\n===@\n");
    std::string doc = write("sub/doc.ovd", "@@@!mine\n\n@^\n@%x%@\n^@\n@@@!(koine)\n@#(1) T\n#@\n!@@@\n");
    auto r = parse_document_file(doc);
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(show(r->blocks), "S^[]{P[%{'x'}]}[] G(koine){S#(1)['T']{}[]}");
    // The englossis dialektos reads only the body: "@%" is not a koine sim.
    write("sub/other.ovd", "@@@!mine\n\n@@@!(koine)\n@%x%@\n!@@@\n");
    EXPECT_EQ(parse_document_file((dir_ / "sub/other.ovd").string()).error().kind(),
              ErrorKind::UndefinedSim);
}

TEST_F(ParserFiles, EnglossisNameIsCheckedBeforeAnyFileIsRead) {
    // "../x" would find the file above the document's directory; it is not a valid name.
    write("x.dia", "@@@!ovren\n\n@=== mark\n@% grammata %@\n===@\n");
    // The document's own dialektos resolves and the englossis is empty, which leaves its name as
    // the one thing that can fail.
    std::string doc = write("sub/doc.ovd", "@@@!koine\n\n@@@!(../x)\n!@@@\n");
    auto r = parse_document_file(doc);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), ErrorKind::UnresolvedDialektos);
    EXPECT_EQ(r.error().display(), "cannot resolve dialektos `../x`: no local .lektos/.dia file");
}

}  // namespace
}  // namespace ovren::test
