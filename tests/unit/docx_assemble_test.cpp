// The assembly of paragraph records into nested blocks: sections, lists, quotations,
// figures and captions, front matter.
#include "docx_test_util.hpp"

namespace ovren::test {
namespace {

using K = DocxParagraphKind;

DocxBodyItem para(K kind, const std::string& text, std::uint8_t level = 0, bool ordered = false,
                  Blocks carried = {}) {
    // Empty text leaves the inlines empty instead of adding an empty Text node. The cases for
    // empty paragraphs below depend on this.
    DocxParagraph p;
    if (!text.empty()) p.inlines.push_back(inlines::Text{text});
    p.blocks = std::move(carried);
    p.kind = kind;
    p.level = level;
    p.ordered = ordered;
    return p;
}

DocxBodyItem heading(const std::string& text, std::uint8_t level) {
    return para(K::Heading, text, level);
}
DocxBodyItem bullet(const std::string& text, std::uint8_t level) {
    return para(K::ListItem, text, level);
}
DocxBodyItem number(const std::string& text, std::uint8_t level) {
    return para(K::ListItem, text, level, true);
}
// The image is a carried block of a paragraph without text, so the assembly must look at the
// blocks and not only at the inlines.
DocxBodyItem image(const std::string& name, K kind = K::Normal) {
    Blocks carried;
    carried.push_back(blocks::Enmedia{"media/" + name});
    return para(kind, "", 0, false, std::move(carried));
}
// A table enters as a finished block and not as a paragraph record, which exercises the other kind
// of body item.
DocxBodyItem table(const std::string& cell) {
    blocks::ParaSimmere t;
    t.symbol = "+";
    t.grammata.push_back(blocks::Paragraph{{inlines::Text{cell}}});
    return Block(std::move(t));
}
DocxBodyItem anchor(const std::string& onym) {
    DocxParagraph p;
    p.inlines.push_back(inlines::OnymAnchor{onym});
    return p;
}

std::string assembled(std::vector<DocxBodyItem> items) {
    return blocks_to_text(assemble_docx_blocks(std::move(items)));
}

TEST(DocxAssemble, HeadingsOpenNestedSections) {
    EXPECT_EQ(assembled({}), "");
    // Levels count from 0 and the symbol has one sign more, up to four: D at level 4 and E at
    // level 3 both get `####` and become siblings. A heading closes every open section of its own
    // level or deeper, so C ends both B and A. The last heading has no text but still opens a
    // section.
    EXPECT_EQ(assembled({heading("A", 0), para(K::Normal, "a"), heading("B", 1),
                         para(K::Normal, "b"), heading("C", 0), heading("D", 4), heading("E", 3),
                         para(K::Normal, "e"), para(K::Heading, "", 2)}),
              "@# A\na\n\n@## B\nb\n##@\n#@\n\n"
              "@# C\n@#### D\n####@\n\n@#### E\ne\n####@\n\n@###\n###@\n#@\n");
}

TEST(DocxAssemble, AnAnchorJustBeforeAHeadingNamesIt) {
    // Before the first heading, and before a deeper heading, the anchor moves onto it;
    // before a heading of the same level, or before a paragraph, it stays.
    EXPECT_EQ(assembled({anchor("top"), heading("A", 0), anchor("sub"), heading("B", 1),
                         anchor("stays"), heading("C", 1), anchor("kept"), para(K::Normal, "x")}),
              "@# A\n@## B\n@(stays)\n##@(sub)\n\n@## C\n@(kept)\n\nx\n##@\n#@(top)\n");
}

TEST(DocxAssemble, ListItemsNestByLevelAndKind) {
    // The item `a` stays open until `c` arrives, so the list holding `b` lies inside it, before
    // its closing `-@`.
    EXPECT_EQ(assembled({bullet("a", 0), bullet("b", 1), bullet("c", 0)}),
              "@--\n@-\na\n\n@--\n@-\nb\n-@\n--@\n-@\n\n@-\nc\n-@\n--@\n");
    // Ordered after unordered at one level starts a new list counted from 1; a level-2
    // item nests directly in a level-0 item.
    EXPECT_EQ(assembled({bullet("a", 0), number("b", 0), number("c", 0), number("d", 2),
                         number("e", 0)}),
              "@--\n@-\na\n-@\n--@\n\n"
              "@..\n@.-(1)\nb\n-.@\n\n@.-(2)\nc\n\n@..\n@.-(1)\nd\n-.@\n..@\n-.@\n\n@.-(3)\ne\n-.@\n"
              "..@\n");
    // An empty normal paragraph closes the lists and adds nothing.
    EXPECT_EQ(assembled({bullet("a", 0), para(K::Normal, ""), bullet("b", 0)}),
              "@--\n@-\na\n-@\n--@\n\n@--\n@-\nb\n-@\n--@\n");
}

TEST(DocxAssemble, QuoteParagraphsGatherIntoOneQuotation) {
    // An empty quote paragraph is dropped without ending the run, so `a` and `b` share one
    // quotation. The list item does end it, and `c` opens another.
    EXPECT_EQ(assembled({para(K::Quote, "a"), para(K::Quote, ""), para(K::Quote, "b"),
                         bullet("i", 0), para(K::Quote, "c")}),
              "@\"\na\n\nb\n\"@\n\n@--\n@-\ni\n-@\n--@\n\n@\"\nc\n\"@\n");
}

TEST(DocxAssemble, CaptionsJoinTablesAndImages) {
    // A caption joins the table on either side: one that follows goes on the closing line, one
    // that precedes goes on the opening line. For an image, a following caption wraps both in
    // `@<`, even when the caption is empty. With nothing to join, a caption becomes a plain
    // paragraph and its text is kept. An image in a quote paragraph is not put in a quotation.
    const std::pair<std::vector<DocxBodyItem>, std::string> cases[] = {
        {{table("t"), para(K::Caption, "after")}, "@+\nt\n+@ after\n"},
        {{para(K::Caption, "before"), table("t")}, "@+ before\nt\n+@\n"},
        {{image("p.png"), para(K::Caption, "cap")}, "@<\n@@@@(media/p.png)\ncap\n<@\n"},
        {{image("p.png"), para(K::Caption, "")}, "@<\n@@@@(media/p.png)\n<@\n"},
        {{image("p.png"), para(K::Normal, "x")}, "@@@@(media/p.png)\nx\n"},
        {{image("p.png", K::Quote)}, "@@@@(media/p.png)\n"},
        {{para(K::Caption, "alone")}, "alone\n"},
        {{para(K::Caption, "shown"), para(K::Normal, "x")}, "shown\n\nx\n"},
    };
    for (const auto& [items, expected] : cases) EXPECT_EQ(assembled(items), expected);
}

TEST(DocxAssemble, FrontMatterAndVerbatimParagraphs) {
    Blocks carried;
    carried.push_back(blocks::Enmedia{"media/dropped.png"});
    // The title drops its carried image, so `dropped.png` must not appear in the result. Unlike
    // quotes, two source paragraphs in a row stay separate blocks. Empty source and title
    // paragraphs still give a block each, where an empty normal paragraph would add nothing.
    EXPECT_EQ(assembled({para(K::Title, "T", 0, false, carried), para(K::Subtitle, "S"),
                         para(K::Author, "A"), para(K::Abstract, "Ab"),
                         para(K::SourceCode, "int x;"), para(K::SourceCode, ""),
                         para(K::Title, "")}),
              "@=T=@\n\n@=_S_=@\n\n@=:A:=@\n\n@=\"\nAb\n\"=@\n\n@@@\"\nint x;\n\"@@@\n\n"
              "@@@\"\n\n\"@@@\n\n@==@\n");
}

}  // namespace
}  // namespace ovren::test
