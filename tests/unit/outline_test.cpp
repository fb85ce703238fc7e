// The document outline over hand-built parse results, and its tesk text.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "outline/outline.hpp"

namespace ovren {
namespace {

// A simmere with only the Para form; the tests use it just to give a symbol a name, so the
// remaining fields keep their defaults.
SimDef para_sim(std::string name, std::string symbol) {
    SimDef s;
    s.name = std::move(name);
    s.symbol = std::move(symbol);
    s.form = simform::Para{};
    return s;
}

// The sims are keyed by their own symbol, the same string a block span carries, so a span's symbol
// leads to the sim's name. The elements of an initializer_list are const, so each sim is copied
// in.
Dialektos dialektos_of(std::string name, std::initializer_list<SimDef> sims) {
    Dialektos d;
    d.name = std::move(name);
    for (const SimDef& s : sims) d.sims.emplace(s.symbol, s);
    return d;
}

BlockSpan span(const char* kind, std::optional<std::string> symbol, std::uint64_t depth,
               std::uint64_t start, std::uint64_t end) {
    BlockSpan s;
    s.kind = kind;
    s.symbol = std::move(symbol);
    s.depth = depth;
    s.start_line = start;
    s.end_line = end;
    return s;
}

Inline text(std::string t) { return inlines::Text{std::move(t)}; }
Inline milestone(std::string scheme, std::string value) {
    return inlines::Milestone{std::move(scheme), std::move(value), {}};
}
Inline anchor(std::string onym) { return inlines::OnymAnchor{std::move(onym)}; }
Inline deixis(std::string symbol, std::string onym) {
    return inlines::Deixis{std::move(symbol), std::move(onym), {}};
}
Inline endo(std::string symbol, Inlines content, std::optional<std::string> onym = {}) {
    inlines::EndoSimmere e;
    e.symbol = std::move(symbol);
    e.content = std::move(content);
    e.episim.onym = std::move(onym);
    return e;
}
Block paragraph(Inlines in) { return blocks::Paragraph{std::move(in)}; }

// Flattens entries to "key@line " with a space after each one, the last included, so one string
// comparison checks keys, lines and order together. Expected strings must therefore end in a
// space.
std::string keys(const std::vector<OutlineEntry>& entries) {
    std::string out;
    for (const OutlineEntry& e : entries) out += e.key + "@" + std::to_string(e.line) + " ";
    return out;
}

TEST(Outline, SectionWithItemAsTesk) {
    const std::string source =
        "@@@!koine\n"
        "\n"
        "@#(1) Introduction\n"
        "Some text.\n"
        "\n"
        "@-\n"
        "An item.\n"
        "-@\n"
        "#@(intro).opening\n";
    Dialektos koine = dialektos_of(
        "koine", {para_sim("section", "#"), para_sim("unordered-item", "-")});
    blocks::ParaSimmere item{"-", true, Taxis::absent(), {}, {paragraph({text("An item.")})},
                             {}, {}};
    blocks::ParaSimmere section{"#", true, Taxis::of(1), {text("Introduction")},
                                {paragraph({text("Some text.")}), item}, {}, {}};
    // The onym is set here and again on the span, as a parse would leave it, yet the expected text
    // has a single onyms record: a block's own onym must not be listed twice.
    section.episim.onym = "intro";
    section.episim.genoses = {"opening"};
    Document doc{"koine", {section}, {}};

    BlockSpan item_span = span("para", "-", 1, 6, 8);
    BlockSpan section_span = span("para", "#", 0, 3, 9);
    section_span.lemma = "Introduction";
    section_span.onym = "intro";
    section_span.genoses = {"opening"};

    // The item is passed before the section that encloses it, and the section must still be
    // written first because it starts earlier.
    DocumentOutline outline =
        build_document_outline(doc, {item_span, section_span}, source, koine);
    // The item has no lemma, onym or genoses and those lines are left out rather than written
    // empty. Likewise no milestones or deixes record appears. The onym's line is 9, where the
    // section closes, not 3, where it opens.
    EXPECT_EQ(write_tesk_outline(outline),
              ".!tesk\n"
              "\n"
              "dialektos=koine\n"
              "\n"
              "[/@blocks]\n"
              "kind=para\n"
              "symbol=#\n"
              "name=section\n"
              "depth=0\n"
              "start=3\n"
              "end=9\n"
              "lemma=Introduction\n"
              "onym=intro\n"
              "@genoses+=opening\n"
              "\n"
              "[/@blocks]\n"
              "kind=para\n"
              "symbol=-\n"
              "name=unordered-item\n"
              "depth=1\n"
              "start=6\n"
              "end=8\n"
              "\n"
              "[/@onyms]\n"
              "key=intro\n"
              "line=9\n");
}

TEST(Outline, BlocksSortedByStartEnclosingFirst) {
    Dialektos d = dialektos_of("d", {para_sim("section", "#")});
    // Closing order, as the parser records spans: enclosed blocks first.
    std::vector<BlockSpan> spans = {
        span("para", "#", 2, 4, 6),         // innermost
        span("diaphane", std::nullopt, 1, 3, 7),
        span("stichoi", std::nullopt, 1, 8, 10),
        span("para", "%", 0, 2, 11),        // symbol no sim has
        span("para", "#", 0, 12, 12),       // two records with equal lines keep their order
        span("diaphane", std::nullopt, 0, 12, 12),
    };
    // The document has no blocks and the source is empty, so the outline's block list can come
    // only from the spans.
    DocumentOutline o = build_document_outline(Document{"d", {}, {}}, spans, "", d);
    ASSERT_EQ(o.blocks.size(), 6u);
    std::string order;
    // A dash stands for a missing name. It is expected for the kinds without a symbol and for "%",
    // which the dialektos does not define.
    for (const OutlineBlock& b : o.blocks)
        order += b.kind + "/" + std::to_string(b.depth) + "/" + std::to_string(b.start) + "-" +
                 std::to_string(b.end) + "/" + b.name.value_or("-") + " ";
    EXPECT_EQ(order,
              "para/0/2-11/- diaphane/1/3-7/- para/2/4-6/section stichoi/1/8-10/- "
              "para/0/12-12/section diaphane/0/12-12/- ");
}

TEST(Outline, MarksFoundByForwardSearch) {
    const std::string source =
        "@@@!d\r\n"                                   // 1
        "\r\n"                                        // 2
        "a @(\"v:1\") b \\(\"v:2\") @*x*@(em)\r\n"  // 3
        "@#(intro) and @{section}(later)\r\n"         // 4
        "@(anchor) @#(later)\r\n"                     // 5
        "@@:axioma @(\"v:9\"):@@(ax)\r\n"             // 6
        "@#(intro)";                                  // 7, no final line feed
    Dialektos d = dialektos_of("d", {para_sim("section", "#")});
    inlines::EndoAxioma axioma{"ax", {milestone("v", "9")}};
    Document doc{"d",
                 {paragraph({text("a "), milestone("v", "1"), text(" b "), milestone("v", "2"),
                             endo("*", {text("x")}, "em")}),
                  paragraph({deixis("#", "intro"), text(" and "), deixis("#", "later"),
                             anchor("missing"), anchor("anchor"), deixis("#", "intro")}),
                  paragraph({axioma}),
                  blocks::ParaAxioma{"px", {paragraph({milestone("v", "8")})}}},
                 {}};
    BlockSpan block = span("para", "#", 0, 4, 6);
    block.onym = "blockonym";
    DocumentOutline o = build_document_outline(doc, {block}, source, d);
    EXPECT_EQ(keys(o.milestones), "v:1@3 v:2@3 ");
    // The block onym comes first, at the block's last line; a missing anchor gets 0 and
    // leaves the cursor where it was, so "anchor" is still found on line 5.
    EXPECT_EQ(keys(o.onyms), "blockonym@6 em@3 missing@0 anchor@5 ");
    // The braced deixis is not matched by its own text: the symbol form on line 5 is found.
    EXPECT_EQ(keys(o.deixes), "#(intro)@4 #(later)@5 #(intro)@7 ");
}

// The mark search is indexed; it must find exactly the lines of a plain forward search over
// every line from the cursor on.
TEST(Outline, MarkLinesMatchPlainForwardSearch) {
    // The pieces are chosen to overlap and to nearly match: "#(a)" and "((a)" both contain the
    // anchor text "(a)", while "(a" and ")" complete a mark only when they land side by side.
    const char* const fragments[] = {"(a)", "(b)", "#(a)", "{#}(b)", "%(b)", "@(\"v:1\")",
                                     "\\(\"v:2\")", "x", " ", "((a)", "(a", ")", "(a)(b)"};
    // The seed is fixed and the standard defines this generator's output, so a failing round comes
    // back on every run.
    std::mt19937 rng(12345);
    // Gives a number from 0 to n - 1; n must not be 0.
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    for (int round = 0; round < 400; ++round) {
        // Short texts, and long ones where most lines are empty so that marks lie far apart.
        std::vector<std::string> lines(1 + pick(round % 2 ? 12 : 400));
        std::string source;
        for (std::string& line : lines) {
            // In texts of more than 12 lines, seven lines in eight on average stay empty. Other
            // lines get up to four fragments, possibly none.
            bool sparse = lines.size() > 12 && pick(8) != 0;
            for (std::size_t k = sparse ? 0 : pick(5); k > 0; --k)
                line += fragments[pick(std::size(fragments))];
            // The stored line leaves out its ending, so the plain search below never sees a
            // carriage return, while the outline has to cope with both endings.
            source += line + (pick(2) ? "\n" : "\r\n");
        }
        Inlines marks;
        // Each mark is entered twice, once as an inline for the outline and once as the literal
        // texts the plain search looks for. Both lists must stay in the same order, because each
        // search starts where an earlier one ended.
        std::vector<std::pair<char, std::vector<std::string>>> searches;  // list, texts
        for (std::size_t k = 1 + pick(30); k > 0; --k) {
            switch (pick(3)) {
                case 0: {
                    std::string o = pick(2) ? "a" : "b";
                    marks.push_back(anchor(o));
                    searches.push_back({'o', {"(" + o + ")"}});
                    break;
                }
                case 1: {
                    std::string sym = pick(2) ? "#" : "%";
                    std::string o = pick(2) ? "a" : "b";
                    marks.push_back(deixis(sym, o));
                    // A deixis may be written with a bare or a braced symbol; whichever occurs on
                    // the earlier line counts.
                    searches.push_back({'d', {sym + "(" + o + ")", "{" + sym + "}(" + o + ")"}});
                    break;
                }
                default: {
                    // Among the fragments, value 1 occurs with the at-sign and value 2 with the
                    // backslash, while value 3 occurs in none, so misses are sure to be exercised.
                    std::string v = std::to_string(1 + pick(3));
                    marks.push_back(milestone("v", v));
                    searches.push_back(
                        {'m', {"@(\"v:" + v + "\")", "\\(\"v:" + v + "\")"}});
                }
            }
        }
        std::string expected[3];  // milestones, onyms, deixes
        // One cursor serves all three lists: finding a milestone also moves the start for the next
        // onym or deixis.
        std::size_t cursor = 0;
        for (const auto& [list, texts] : searches) {
            std::uint64_t found = 0;
            // The search begins on the cursor's own line, not the one after, so several marks can
            // share a line. Lines are stored from 1 (index 4 gives 5), which leaves 0 free to mean
            // not found and to end the loop on a hit. A miss leaves the cursor alone.
            for (std::size_t l = cursor; l < lines.size() && !found; ++l)
                for (const std::string& t : texts)
                    if (lines[l].find(t) != std::string::npos) {
                        found = l + 1;
                        cursor = l;
                        break;
                    }
            expected[list == 'm' ? 0 : list == 'o' ? 1 : 2] += std::to_string(found) + " ";
        }
        // All marks sit in one paragraph, so document order equals the order of the searches. No
        // spans are passed, since a block onym would add an entry the plain search knows nothing
        // of.
        DocumentOutline o =
            build_document_outline(Document{"d", {paragraph(marks)}, {}}, {}, source, Dialektos{});
        std::string got[3];
        for (const OutlineEntry& e : o.milestones) got[0] += std::to_string(e.line) + " ";
        for (const OutlineEntry& e : o.onyms) got[1] += std::to_string(e.line) + " ";
        for (const OutlineEntry& e : o.deixes) got[2] += std::to_string(e.line) + " ";
        // Every mark adds one number, found or not, so a dropped or doubled entry fails here too.
        // The assertion ends the test at the first mismatch and prints the text that caused it.
        for (int i = 0; i < 3; ++i) ASSERT_EQ(got[i], expected[i]) << source;
    }
}

TEST(Outline, EndoOnymSearchedAfterItsContent) {
    // "(x)" occurs on line 2 before the milestone on line 3; the endo-simmere's own onym
    // is only searched once its content was, so it gets line 3.
    const std::string source = "@@@!d\n(x)\n@*@(\"v:1\")*@(x)\n";
    Document doc{"d", {paragraph({endo("*", {milestone("v", "1")}, "x")})}, {}};
    DocumentOutline o = build_document_outline(doc, {}, source, Dialektos{});
    EXPECT_EQ(keys(o.milestones), "v:1@3 ");
    EXPECT_EQ(keys(o.onyms), "x@3 ");
}

TEST(Outline, MarksInsideStructuralBlocksInOrder) {
    const std::string source =
        "@@@!d\n"
        "@#(1) Title @(t)\n"
        "@(inner)\n"
        "#@ closing @(hypo)\n"
        "@@@= verse\n"
        "line @(\"s:1\")\n"
        "\n"
        "line @(\"s:2\")\n"
        "=@@@ @(after)\n";
    blocks::ParaSimmere section{"#",   true, Taxis::of(1), {text("Title "), anchor("t")},
                                {paragraph({anchor("inner")})}, {anchor("hypo")}, {}};
    blocks::Stichoi verse;
    verse.taxis = Taxis::absent();
    verse.lemma = {text("verse")};
    verse.strophes = {{{text("line "), milestone("s", "1")}}, {{text("line "), milestone("s", "2")}}};
    verse.hypograph = {anchor("after")};
    // The paradiaphane has no counterpart in the source; it is there to show that marks are also
    // collected from blocks nested in such a container.
    Document doc{"d", {blocks::Paradiaphane{{section}, {}}, verse}, {}};
    DocumentOutline o = build_document_outline(doc, {}, source, Dialektos{});
    EXPECT_EQ(keys(o.onyms), "t@2 inner@3 hypo@4 after@9 ");
    EXPECT_EQ(keys(o.milestones), "s:1@6 s:2@8 ");
}

TEST(Outline, EmptyTextGivesLineZero) {
    Document doc{"d", {paragraph({anchor("a")})}, {}};
    DocumentOutline o = build_document_outline(doc, {}, "", Dialektos{});
    EXPECT_EQ(keys(o.onyms), "a@0 ");
    // An entry that was not found is still written, with line=0. The dialektos passed in is
    // default-built, so the name "d" is taken from the document.
    EXPECT_EQ(write_tesk_outline(o), ".!tesk\n\ndialektos=d\n\n[/@onyms]\nkey=a\nline=0\n");
}

TEST(Outline, BlocksInsideEnglossisNamedByItsDialektos) {
    Dialektos outer = dialektos_of("outer", {para_sim("outer-amp", "&"), para_sim("section", "#")});
    // Only "biblio" is given, so the englossis "gone" has no dialektos to look up.
    EnglossisDialektoi englossis;
    englossis.emplace("biblio", dialektos_of("biblio", {para_sim("entry", "&")}));
    std::vector<BlockSpan> spans = {
        span("para", "&", 2, 4, 5),          // inside the biblio englossis
        span("para", "&", 1, 3, 6),
        span("englossis", "biblio", 0, 2, 7),
        span("para", "&", 1, 9, 10),         // inside an englossis that did not resolve
        span("englossis", "gone", 0, 8, 11),
        span("para", "&", 0, 12, 13),        // back in the document's dialektos
    };
    DocumentOutline o = build_document_outline(Document{"outer", {}, {}}, spans, "", outer,
                                               englossis);
    std::string names;
    for (const OutlineBlock& b : o.blocks) names += b.name.value_or("-") + " ";
    EXPECT_EQ(names, "- entry entry - - outer-amp ");
}

TEST(Outline, TeskEscapingAndOptionalFields) {
    // The outline is filled by hand, so only the writer is tested and values can be used that a
    // parse might not yield.
    DocumentOutline o;
    o.dialektos = "$d";
    OutlineBlock b;
    b.kind = "diaphane";
    b.depth = 0;
    b.start = 1;
    b.end = 2;
    b.genoses = {"a", "b", "c"};
    OutlineBlock c;
    c.kind = "para";
    c.symbol = "$";
    c.name = "a$b";
    c.lemma = "$5";
    c.onym = "$x";
    c.depth = 1;
    c.start = 10;
    c.end = 20;
    o.blocks = {b, c};
    o.milestones = {{"$v:1", 0}};
    o.onyms = {{"o", 3}};
    o.deixes = {{"#(o)", 4}};
    // A dollar sign is doubled only at the start of a value: "$5" becomes "$$5" but "a$b" stays as
    // it is. Genoses are written one line each in their given order, and the absent symbol, name,
    // lemma and onym of the first block leave no line.
    EXPECT_EQ(write_tesk_outline(o),
              ".!tesk\n\ndialektos=$$d\n"
              "\n[/@blocks]\nkind=diaphane\ndepth=0\nstart=1\nend=2\n"
              "@genoses+=a\n@genoses+=b\n@genoses+=c\n"
              "\n[/@blocks]\nkind=para\nsymbol=$$\nname=a$b\ndepth=1\nstart=10\nend=20\n"
              "lemma=$$5\nonym=$$x\n"
              "\n[/@milestones]\nkey=$$v:1\nline=0\n"
              "\n[/@onyms]\nkey=o\nline=3\n"
              "\n[/@deixes]\nkey=#(o)\nline=4\n");
}

}  // namespace
}  // namespace ovren
