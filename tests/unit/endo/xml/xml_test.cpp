// The shared XML reader and the importer contract's guard and builders.
#include <gtest/gtest.h>

#include "endo/endo.hpp"
#include "endo/xml/xml.hpp"
#include "writer_tree_builders.hpp"

namespace ovren {
namespace {

using namespace treebuild;

// Tokens rendered one per line, so whole token lists compare as text.
std::string render(std::string_view text) {
    Result<XmlTokens> tokens = tokenize_xml(text);
    // A failed parse becomes text too, so an input that unexpectedly fails shows its message in
    // the comparison instead of stopping the loop over the cases.
    if (!tokens) return "error: " + tokens.error().display();
    std::string out;
    for (const XmlToken& t : *tokens) out += xml_token_debug(t) + "\n";
    return out;
}

// Tag names keep their case while attribute names are lowered, so `<P Lang='x'>` gives `P` with
// `lang`. Attribute values come out with entities decoded, but element text stays encoded. That is
// why CDATA has its ampersands escaped: `a&b<c` is stored as `a&amp;b<c`, and one later decoding
// suits both kinds of text.
TEST(EndoXml, TokenizerShapes) {
    struct Case {
        std::string_view input;
        std::string_view tokens;
    };
    // Several rows pin down where markup ends. `<!-->` is a complete comment, its dashes serving
    // both opener and closer; a search starting after `<!--` would run on to the second comment
    // and lose the text `a`. A `>` inside quotes does not close a tag. A slash closes an element
    // only directly before `>`, so `<br / >` has an attribute named `/` instead. An empty CDATA
    // section still yields a token.
    const Case cases[] = {
        {"", ""},
        {"plain", "Text(\"plain\")\n"},
        {"a<b>c</b>d",
         "Text(\"a\")\nOpen { name: \"b\", attrs: [], self_closing: false }\nText(\"c\")\n"
         "Close(\"b\")\nText(\"d\")\n"},
        {"<p> </p>\n",
         "Open { name: \"p\", attrs: [], self_closing: false }\nText(\" \")\nClose(\"p\")\n"
         "Text(\"\\n\")\n"},
        {"a < b > c", "Text(\"a \")\nOpen { name: \"b\", attrs: [], self_closing: false }\n"
                      "Text(\" c\")\n"},
        {"<?xml version='1.0'?><!DOCTYPE x><x/>",
         "Open { name: \"x\", attrs: [], self_closing: true }\n"},
        {"<!DOCTYPE x [ <!ENTITY e 'v'> ]><y/>",
         "Open { name: \"y\", attrs: [], self_closing: true }\n"},
        {"<!-->a<!---->b", "Text(\"a\")\nText(\"b\")\n"},
        {"<![CDATA[a&b<c]]><![CDATA[]]>", "Text(\"a&amp;b<c\")\nText(\"\")\n"},
        {"<a t='x>y'>", "Open { name: \"a\", attrs: [(\"t\", \"x>y\")], self_closing: false }\n"},
        {"</>", "Close(\"\")\n"},
        {"</ p >", "Close(\"p\")\n"},
        {"<br/><br />", "Open { name: \"br\", attrs: [], self_closing: true }\n"
                        "Open { name: \"br\", attrs: [], self_closing: true }\n"},
        {"<br / >", "Open { name: \"br\", attrs: [(\"/\", \"\")], self_closing: false }\n"},
        {"<P Lang='x'>", "Open { name: \"P\", attrs: [(\"lang\", \"x\")], self_closing: false }\n"},
        {"<x a b=''>",
         "Open { name: \"x\", attrs: [(\"a\", \"\"), (\"b\", \"\")], self_closing: false }\n"},
        {"<x a = 'b' c=\"&lt;d\">",
         "Open { name: \"x\", attrs: [(\"a\", \"b\"), (\"c\", \"<d\")], self_closing: false }\n"},
        {"<x a='1'b='2'>",
         "Open { name: \"x\", attrs: [(\"a\", \"1\"), (\"b\", \"2\")], self_closing: false }\n"},
        {"<link xlink:href='u'/>",
         "Open { name: \"link\", attrs: [(\"xlink:href\", \"u\")], self_closing: true }\n"},
        {"\xEF\xBB\xBF<r/>", "Text(\"\\u{feff}\")\nOpen { name: \"r\", attrs: [], self_closing: true }\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(render(c.input), c.tokens) << c.input;
}

// Two layers report here: failures to find the end of a piece of markup carry the tei import
// prefix, while attribute syntax errors carry the html import one. The attribute name is quoted in
// lower case, as `A=` shows. A declaration with an internal subset ends only at an unbroken `]>`,
// so `] >` leaves it open.
TEST(EndoXml, TokenizerFailures) {
    struct Case {
        std::string_view input;
        std::string_view display;
    };
    const Case cases[] = {
        {"a < b", "missing or unreadable resource: tei import: unterminated tag"},
        {"<a t='x>", "missing or unreadable resource: tei import: unterminated tag"},
        {"<!-- a", "missing or unreadable resource: tei import: unterminated comment"},
        {"<![CDATA[x", "missing or unreadable resource: tei import: unterminated CDATA section"},
        {"<?xml", "missing or unreadable resource: tei import: unterminated declaration"},
        {"<!DOCTYPE x [ <!ENTITY e 'v'> ] >",
         "missing or unreadable resource: tei import: unterminated declaration"},
        {"<>", "missing or unreadable resource: tei import: empty tag"},
        {"< />", "missing or unreadable resource: tei import: empty tag"},
        {"<x a=b>", "html import: unquoted attribute value after `a`"},
        {"<x A=>", "html import: unquoted attribute value after `a`"},
        {"<x a='b>", "missing or unreadable resource: tei import: unterminated tag"},
    };
    for (const Case& c : cases) {
        Result<XmlTokens> r = tokenize_xml(c.input);
        // The assertion leaves the test on an unexpected success, before the error is read.
        ASSERT_FALSE(r.ok()) << c.input;
        EXPECT_EQ(r.error().display(), c.display) << c.input;
        EXPECT_FALSE(r.error().location().has_value());
    }
    // The attribute reader on its own reports an unclosed quote.
    Result<ParsedAttributes> attrs = parse_tag_attributes("a='b");
    // Through the tokenizer the same mistake reads differently: in `<x a='b>` the open quote
    // swallows the `>`, so the tag is found unterminated before its attributes are parsed.
    ASSERT_FALSE(attrs.ok());
    EXPECT_EQ(attrs.error().kind(), ErrorKind::Message);
    EXPECT_EQ(attrs.error().display(), "html import: unterminated attribute `a`");
}

// The value without a name is dropped, leaving two entries that are both called `id`, since `ID`
// is lowered on reading. Lookup returns the earlier one, `1`, and the second is reachable only by
// index.
TEST(EndoXml, AttributesKeepDuplicatesAndFirstWins) {
    Result<ParsedAttributes> attrs = parse_tag_attributes(" id='1' ID=\"2\" ='dropped' ");
    ASSERT_TRUE(attrs.ok());
    ASSERT_EQ(attrs->size(), 2u);
    EXPECT_EQ(find_attribute(*attrs, "id"), "1");
    EXPECT_EQ((*attrs)[1], (XmlAttr{"id", "2"}));
    // Lookup compares names exactly and does not lower its argument, so callers must ask in lower
    // case.
    EXPECT_FALSE(find_attribute(*attrs, "ID").has_value());
}

TEST(EndoXml, DecodeEntities) {
    struct Case {
        std::string input;
        std::string output;
    };
    // Whatever cannot be decoded stays as written. Decoding is a single pass, so `&amp;lt;`
    // becomes `&lt;` and not `<`. Zero, a surrogate and 1114112, one past the last code point, are
    // refused; 4294967361 is 2^32 + 65 and would turn into `A` if the number wrapped at 32 bits.
    // Length is bounded as well: 28 zeros make 31 characters between `&` and `;` and decode, 29
    // zeros make 32 and do not. A stray `&` must not swallow an entity that follows it.
    const Case cases[] = {
        {"&lt;&#65;&#x42;&#X43;", "<ABC"},
        {"&amp;lt; &quot;&apos;&gt;", "&lt; \"'>"},
        {"a&nbsp;b", "a\u00A0b"},
        {"&#0;&#xD800;&#1114112;&#4294967361;", "&#0;&#xD800;&#1114112;&#4294967361;"},
        {"&foo; &LT; &lt &; &#; &#x; &#1a;", "&foo; &LT; &lt &; &#; &#x; &#1a;"},
        {"&#" + std::string(28, '0') + "65;", "A"},
        {"&#" + std::string(29, '0') + "65;", "&#" + std::string(29, '0') + "65;"},
        {"&\u00E9\u00E9&lt;", "&\u00E9\u00E9<"},
        {"&", "&"},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_entities(c.input), c.output) << c.input;
    EXPECT_EQ(escape_ampersands("a&b&&"), "a&amp;b&amp;&amp;");
    // Escaping followed by decoding gives back the original, even where it already holds an
    // entity: `&amp;` becomes `&amp;amp;` and then `&amp;` again.
    EXPECT_EQ(decode_entities(escape_ampersands("x &amp; <y>")), "x &amp; <y>");
}

TEST(EndoXml, FindEndTagCountsNesting) {
    Result<XmlTokens> t = tokenize_xml("<a><a/><a></a></a><b/>");
    ASSERT_TRUE(t.ok());
    // The search starts just after the opening tag and returns the index after the matching close.
    // From 1, the self-closing `<a/>` adds no depth, the open at 2 and close at 3 cancel out, and
    // the close at 4 matches, giving 5.
    Result<std::size_t> end = find_end_tag(*t, 1, "a");
    ASSERT_TRUE(end.ok());
    EXPECT_EQ(*end, 5u);
    // A self-closing `<b/>` does not count as an end tag, so this search runs off the list.
    Result<std::size_t> missing = find_end_tag(*t, 1, "b");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().display(),
              "missing or unreadable resource: tei import: unterminated <b>");
}

// Letting go of converted tokens keeps every later token at its index, and an end-tag search
// from there still finds what it found on the whole list.
TEST(EndoXml, ReleasedTokensKeepLaterIndices) {
    Result<XmlTokens> whole = tokenize_xml("<a><b>x</b><b>y</b><c/></a>");
    Result<XmlTokens> part = tokenize_xml("<a><b>x</b><b>y</b><c/></a>");
    ASSERT_TRUE(whole.ok() && part.ok());
    ASSERT_EQ(part->size(), 9u);
    // The cut only moves forward, and cut 0 must release nothing. The size stays 9 throughout
    // because it counts released tokens too; use `empty()` to learn whether any token is left.
    for (std::size_t cut = 0; cut <= 9; ++cut) {
        part->release_before(cut);
        EXPECT_EQ(part->size(), 9u);
        EXPECT_EQ(part->empty(), cut == 9);
        for (std::size_t i = cut; i < 9; ++i) EXPECT_EQ((*part)[i], (*whole)[i]) << cut << " " << i;
        // The search reads from index 5 on, so it is tried only while that token is still held. It
        // passes the text `y` and the close at 6, and returns 7.
        if (cut <= 5) {
            EXPECT_EQ(*find_end_tag(*part, 5, "b"), 7u);
        }
        // The last text let go is kept for messages that quote the text before a token.
        std::string last;
        // The expected value comes from the whole list: nothing up to cut 2, `x` for cuts 3 to 5,
        // and `y` from cut 6, once the text at index 5 has gone.
        for (std::size_t i = 0; i < cut; ++i)
            if (const xml::Text* x = (*whole)[i].as<xml::Text>()) last = x->text;
        EXPECT_EQ(part->first_kept(), cut);
        EXPECT_EQ(part->released_text(), last) << cut;
    }
}

// Over a list long enough to fill many blocks of tokens and of texts: whatever is let go, in
// steps of any size, the tokens kept equal those of the whole list (their texts still
// readable, which the address sanitizer checks), and a copy into another list outlives
// the list it came from.
TEST(EndoXml, ReleasedBlocksNeverHoldKeptTokens) {
    std::string text;
    // Each paragraph yields at least five tokens, which puts the list well above the size asserted
    // below. The texts vary in length from 0 to 96 letters, and the attribute and CDATA parts are
    // ones whose stored form differs from the input bytes.
    for (int k = 0; k < 6000; ++k)
        text += "<p n='" + std::to_string(k) + "' Lang=\"a&amp;b\">" + std::string(k % 97, 'w') +
                "<![CDATA[c&d]]><br/></p>\n";
    Result<XmlTokens> whole = tokenize_xml(text);
    ASSERT_TRUE(whole.ok());
    const std::size_t n = whole->size();
    ASSERT_GT(n, 20000u);
    for (std::size_t stride : {1u, 777u, 4096u, 5000u}) {
        Result<XmlTokens> part = tokenize_xml(text);
        ASSERT_TRUE(part.ok());
        XmlTokens copy;
        // The step is clamped to the end and the loop stops there, so the token at the cut can be
        // read in each round.
        for (std::size_t cut = 0; cut < n; cut = std::min(n, cut + stride)) {
            part->release_before(cut);
            ASSERT_EQ(part->first_kept(), cut);
            // The kept tokens from the cut on, sampled so that the test stays linear.
            for (std::size_t i = cut; i < n; i += 1 + (i - cut) / 8)
                ASSERT_EQ((*part)[i], (*whole)[i]) << stride << " " << cut << " " << i;
            // Copied while still held; the next round releases it from its own list.
            copy.push_back((*part)[cut]);
        }
        // Assigning an error destroys the token list, so the copies must now stand on their own
        // storage.
        part = Error::message("gone");
        std::size_t k = 0;
        // The same sequence of cuts is replayed, which keeps `k` in step with the order of the
        // copies.
        for (std::size_t cut = 0; cut < n; cut = std::min(n, cut + stride))
            EXPECT_EQ(copy[k++], (*whole)[cut]);
    }
}

TEST(EndoXml, TextOnlyElement) {
    Result<XmlTokens> t = tokenize_xml("<code>\n  x &amp; y\r\n</code>rest");
    ASSERT_TRUE(t.ok());
    Result<TextOnlyElement> r = text_only_element(*t, 1, "code");
    ASSERT_TRUE(r.ok());
    // One line feed is removed at each end and entities are decoded. The indentation stays, and so
    // does the carriage return before the last line feed.
    EXPECT_EQ(r->text, "  x & y\r");
    // The result points past the close tag, here at the text `rest`, so a caller can continue from
    // it.
    EXPECT_EQ(r->next, 3u);

    t = tokenize_xml("<code>a<b/></code>");
    ASSERT_TRUE(t.ok());
    r = text_only_element(*t, 1, "code");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(),
              "missing or unreadable resource: docbook import: unsupported Open { name: \"b\", "
              "attrs: [], self_closing: true } in <code>");

    t = tokenize_xml("<code>a");
    ASSERT_TRUE(t.ok());
    r = text_only_element(*t, 1, "code");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(),
              "missing or unreadable resource: docbook import: unterminated <code>");
}

TEST(EndoXml, DebugQuotingEscapes) {
    EXPECT_EQ(debug_quoted("a\"b\\c\t\n\r"), "\"a\\\"b\\\\c\\t\\n\\r\"");
    // The explicit length is needed because the literal would otherwise end at its NUL. A single
    // quote is left unescaped.
    EXPECT_EQ(debug_quoted(std::string("\0'", 2)), "\"\\0'\"");
    // Combining mark, no-break space, zero-width joiner, private use; letters stay.
    EXPECT_EQ(debug_quoted("e\u0301\u00A0\u200D\uE000\u00E9\u4E2D"),
              "\"e\\u{301}\\u{a0}\\u{200d}\\u{e000}\u00E9\u4E2D\"");
}

// --- Importer contract -------------------------------------------------------------------

Error test_error(std::string_view message) { return import_error("test", message); }

// Each level holds its guard until the call below it has returned, so the innermost call sees the
// full depth, and returning, with a value or an error, lowers it again. A request for 0 levels
// still enters one.
Result<std::size_t> descend(std::size_t levels) {
    OVREN_TRY(NestingGuard guard, NestingGuard::enter(test_error));
    if (levels <= 1) return NestingGuard::depth();
    return descend(levels - 1);
}

TEST(EndoContract, NestingGuardLimitAndBalance) {
    // The depth is shared by all calls, so a count left over from elsewhere would shift the limit
    // checked here.
    ASSERT_EQ(NestingGuard::depth(), 0u);
    Result<std::size_t> deepest = descend(64);
    ASSERT_TRUE(deepest.ok());
    EXPECT_EQ(*deepest, 64u);
    EXPECT_EQ(NestingGuard::depth(), 0u);
    Result<std::size_t> too_deep = descend(65);
    ASSERT_FALSE(too_deep.ok());
    EXPECT_EQ(too_deep.error().display(),
              "missing or unreadable resource: test import: nesting deeper than 64 levels");
    // A failed descent unwinds completely; the next one starts at depth 0.
    EXPECT_EQ(NestingGuard::depth(), 0u);
    EXPECT_TRUE(descend(64).ok());
}

// Outer white space and leading `#` signs are dropped, and each inner run of white space becomes
// one hyphen: `  #a  b c ` gives `a-b-c`. A `#` further in is kept, and U+3000 counts as white
// space. Collapsing does not trim: a run at either end leaves one space, and a no-break space is
// turned into a plain one, while a control character such as `\x01` is untouched.
TEST(EndoContract, MonosimParameterAndCollapse) {
    EXPECT_EQ(monosim_parameter("  #a  b c "), "a-b-c");
    EXPECT_EQ(monosim_parameter("#Gen 1 1"), "Gen-1-1");
    EXPECT_EQ(monosim_parameter("##"), "");
    EXPECT_EQ(monosim_parameter(" \t "), "");
    EXPECT_EQ(monosim_parameter("a#b"), "a#b");
    EXPECT_EQ(monosim_parameter("## x\u3000y"), "x-y");
    EXPECT_EQ(collapse_whitespace("\n\ta  b\u00A0"), " a b ");
    EXPECT_EQ(collapse_whitespace("x\x01y"), "x\x01y");
    EXPECT_EQ(monosim_inline("?:", " who  is "), Mono("?:", "who-is"));
}

TEST(EndoContract, BuildersMakeMirroredSims) {
    // An empty target still gets a text child, unlike the paragraph without inlines below, which
    // has no children.
    EXPECT_EQ(link_inline(""), Endo("><", {T("")}));
    EXPECT_EQ(sim_paragraph("=", {T("Title")}, "t1"), Para({Endo("=", {T("Title")}, Sfx("t1"))}));
    EXPECT_EQ(sim_paragraph("=", {}), Para({Endo("=", {})}));
}

TEST(EndoContract, TrimInlineRunAndEnds) {
    // Trimming goes on across items: the blank first text is removed and the next one then loses
    // its leading space, with the same from the other end.
    Inlines run = {T("  "), T(" a"), Mono("|", "1"), T("b "), T(" ")};
    trim_inline_run(run);
    EXPECT_EQ(run, (Inlines{T("a"), Mono("|", "1"), T("b")}));
    run = {T("  ")};
    trim_inline_run(run);
    EXPECT_TRUE(run.empty());
    run = {Mono("|", "1"), T(" ")};
    trim_inline_run(run);
    EXPECT_EQ(run, (Inlines{Mono("|", "1")}));
    // The Mono item stops the trimming, so the space after it survives.
    run = {T(" "), Mono("|", "1"), T(" x")};
    trim_inline_run(run);
    EXPECT_EQ(run, (Inlines{Mono("|", "1"), T(" x")}));

    // Here only the outermost item on each side is trimmed. The blank first text goes, but the
    // text that moves up keeps its leading space and loses only its trailing one.
    Inlines ends = {T(" "), T(" a ")};
    trim_inline_ends(ends);
    EXPECT_EQ(ends, (Inlines{T(" a")}));
    ends = {T(" \n ")};
    trim_inline_ends(ends);
    EXPECT_TRUE(ends.empty());
    // Only the start: leading texts that empty are removed, the end keeps its space.
    ends = {T(" "), T(" x"), Mono("|", "1"), T("y  ")};
    trim_inline_start(ends);
    EXPECT_EQ(ends, (Inlines{T("x"), Mono("|", "1"), T("y  ")}));
}

// A separating space is added unless the list is empty or already ends in one. The parameter is
// stored as given, so ` 3 ` keeps its spaces.
TEST(EndoContract, AppendVerseMonosimSpacing) {
    Inlines a = {T("x ")};
    append_verse_monosim(a, "3");
    EXPECT_EQ(a, (Inlines{T("x "), Mono("|", "3")}));
    Inlines b = {T("x")};
    append_verse_monosim(b, "3");
    EXPECT_EQ(b, (Inlines{T("x"), T(" "), Mono("|", "3")}));
    Inlines c;
    append_verse_monosim(c, " 3 ");
    EXPECT_EQ(c, (Inlines{Mono("|", " 3 ")}));
    // An empty last text does not end in a space, so a separator is still added after it.
    Inlines d = {Mono("|", "1"), T("")};
    append_verse_monosim(d, "2");
    EXPECT_EQ(d, (Inlines{Mono("|", "1"), T(""), T(" "), Mono("|", "2")}));
}

}  // namespace
}  // namespace ovren
