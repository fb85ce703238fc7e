// Axioma expansion: definitions, plain and verbatim references, enlexis sources, the size
// limit.
#include "kanonizo_test_util.hpp"

namespace ovren::test {
namespace {

// Collects the verbatim sources before expanding, because expansion rewrites the blocks in place
// and an enlexis reference may name an element that stands later in the text. The table is new for
// each call, so no definition carries over from one body to the next.
Status expand(Blocks& blocks) {
    EnlexisSources sources;
    collect_enlexis_sources(blocks, sources);
    AxiomaTable table;
    return expand_axiomas(blocks, table, sources);
}

// The expanded body as text (normalised as the kanon will be), or the error's display.
std::string expanded(const std::string& body) {
    Blocks blocks = probe_blocks(body);
    Status status = expand(blocks);
    if (!status.ok()) return status.error().display();
    normalize_blocks(blocks);
    return blocks_to_text(blocks);
}

// Parses and writes back without normalising, so expected text must already be in normal form.
// Passing it through the same writer as the result keeps the comparisons independent of how the
// writer lays blocks out.
std::string text_of(const std::string& body) { return blocks_to_text(probe_blocks(body)); }

TEST(AxiomaExpansion, PlainReferencesCopyTheExpandedBody) {
    // The definition of `w` sits inside the body of `s`. It leaves nothing behind there, so `s`
    // yields "shared " and normalisation trims the space, yet `w` can still be referenced outside
    // `s`.
    EXPECT_EQ(expanded("@@@:\nshared @@:x:@@(w)\n:@@@(s)\n\nbefore\n\n@@@(:s:)\n\nand @@(:w:) again\n"),
              text_of("before\n\nshared\n\nand x again\n"));
    // A redefinition serves the references after it; an empty body makes them vanish.
    EXPECT_EQ(expanded("@@@:\none\n:@@@(d)\n\n@@@(:d:)\n\n@@@:\ntwo\n:@@@(d)\n\n@@@(:d:)\n\n"
                       "@@@:\n:@@@(e)\n\n@@@(:e:)\n"),
              text_of("one\n\ntwo\n"));
    // A definition nested in a section stays visible after it.
    EXPECT_EQ(expanded("@#\n@@@:\ninner\n:@@@(n)\n#@\n\n@@@(:n:)\n"), text_of("@#\n#@\n\ninner\n"));
}

TEST(AxiomaExpansion, ReferenceErrors) {
    // The first five cases show that a definition counts only for what follows it, and only at its
    // own level: a block reference does not find the inline `i`, nor an inline one the block `b`.
    // The next two refuse a block element inside a line. The last two refuse a bare anchor, which
    // has no element to quote.
    const std::pair<const char*, const char*> cases[] = {
        {"@@@(:late:)\n\n@@@:\nx\n:@@@(late)\n",
         "axioma reference `late` precedes its definition (or is never defined)"},
        {"@@@(:never:)\n", "axioma reference `never` precedes its definition (or is never defined)"},
        {"a @@:x:@@(i)\n\n@@@(:i:)\n",
         "axioma reference `i` precedes its definition (or is never defined)"},
        {"@@@:\nx\n:@@@(b)\n\na @@(:b:)\n",
         "axioma reference `b` precedes its definition (or is never defined)"},
        {"@@@+(:later:)\n\n@@@:\nx\n:@@@(later)\n",
         "axioma reference `later` precedes its definition (or is never defined)"},
        {"a @@+(:sec:)\n\n@#\nx\n#@(sec)\n",
         "axioma-enlexis reference `sec` would include a para-simmere in endo-context"},
        {"@@@:\nx\n:@@@(b)\n\na @@+(:b:)\n",
         "axioma-enlexis reference `b` would include a para-simmere in endo-context"},
        {"@@@+(:anchor:)\n\nx @(anchor)\n",
         "axioma-enlexis reference `anchor` targets a standalone onym anchor"},
        {"a @@+(:anchor:) @(anchor)\n",
         "axioma-enlexis reference `anchor` targets a standalone onym anchor"},
    };
    for (const auto& [body, message] : cases) EXPECT_EQ(expanded(body), message) << body;
}

TEST(AxiomaExpansion, EnlexisReferencesTakeCanonicalText) {
    // All three references come before `sec` and `w`, which are declared in the last block. Unlike
    // references to axiomata, these may point forward.
    Blocks blocks = probe_blocks(
        "@@@+(:sec:)\n\n"
        "a @@+(:w:) b\n\n"
        "@@@+(:w:)\n\n"
        "@#  Title\nbody   @*x*@(w).n and @(inner)\n#@(sec).v\n");
    ASSERT_TRUE(expand(blocks).ok());
    // A block element's text: its own onym gone, genoses and nested onyms kept, normalised.
    const auto* verbatim = blocks.at(0).as<blocks::Enlexis>();
    ASSERT_NE(verbatim, nullptr);
    EXPECT_EQ(verbatim->text, text_of("@# Title\nbody @*x*@(w).n and @(inner)\n#@.v\n"));
    // An inline element's text, inline and at block level (as a paragraph).
    const auto& para = blocks.at(1).as<blocks::Paragraph>()->inlines;
    // The text on each side stays a separate inline: "a ", the verbatim element, " b".
    ASSERT_EQ(para.size(), 3u);
    EXPECT_EQ(para[1], Inline(inlines::Enlexis{"@*x*@.n", {}}));
    const auto* wrapped = blocks.at(2).as<blocks::Paragraph>();
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(wrapped->inlines, (Inlines{Inline(inlines::Enlexis{"@*x*@.n", {}})}));
}

TEST(AxiomaExpansion, EnlexisPrefersADefinitionOverAnAnchor) {
    // `a` names both a definition and a standalone anchor. The definition wins, so the reference
    // gives its body as a verbatim block instead of the anchor error.
    EXPECT_EQ(expanded("@@@:\nbody\n:@@@(a)\n\nx @(a)\n\n@@@+(:a:)\n"),
              text_of("x @(a)\n\n@@@\"\nbody\n\"@@@\n"));
}

TEST(AxiomaExpansion, NoAxiomaFormsRemainAndEnlexisTextIsNotExpanded) {
    // The verbatim inline holds text that looks like a reference to `i`, which is defined by then.
    // It must come out unchanged, while the real reference beside it becomes "in".
    Blocks blocks = probe_blocks("@@:in:@@(i) @@(:i:) @@\"@@(:i:)\"@@\n\n@@@:\nb\n:@@@(b)\n\n@@@(:b:)\n");
    ASSERT_TRUE(expand(blocks).ok());
    normalize_blocks(blocks);
    EXPECT_EQ(blocks_to_text(blocks), text_of("in @@\"@@(:i:)\"@@\n\nb\n"));
}

TEST(AxiomaExpansion, DefinitionsThatMultiplyEachOtherHitTheSizeLimit) {
    // Each definition refers twice to the one before, so the text doubles at every step: `d17`
    // alone would hold 1000 * 2^17 = 131072000 bytes, already over the limit, and `d20` about a
    // gigabyte.
    std::string body = "@@@:\n" + std::string(1000, 'x') + "\n:@@@(d0)\n\n";
    for (int i = 1; i <= 20; ++i) {
        body += "@@@:\n@@@(:d" + std::to_string(i - 1) + ":)\n\n@@@(:d" + std::to_string(i - 1) +
                ":)\n:@@@(d" + std::to_string(i) + ")\n\n";
    }
    body += "@@@(:d20:)\n";
    std::string result = expanded(body);
    // Searching backwards from position 0 matches only a prefix. The prefix stops after `d`, so
    // the test does not fix which definition crosses the limit.
    EXPECT_EQ(result.rfind("axioma expansion exceeds the size limit of 67108864 bytes at the "
                           "reference to `d",
                           0),
              0u)
        << result.substr(0, 200);
    EXPECT_NE(result.find("(do the definitions multiply each other?)"), std::string::npos);
}

TEST(AxiomaExpansion, SizeEstimate) {
    // Nodes are charged as well as bytes: four nodes at 64 plus five bytes of text make 261.
    Blocks blocks = probe_blocks("ab @*cd*@\n");
    // paragraph 64 + text "ab " (64 + 3) + endo (64 + text 64 + 2)
    EXPECT_EQ(estimate_blocks_size(blocks), 64u + 67u + 64u + 66u);
}

}  // namespace
}  // namespace ovren::test
