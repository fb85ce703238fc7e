// Dictionary text decoding and the file scanner.
#include <gtest/gtest.h>

#include <unicode/ucnv.h>

#include <string>

#include "dsl/dsl.hpp"
#include "dsl_test_util.hpp"

namespace ovren {
namespace {

using test::gzip_member;

// Folds success and failure into one string, so a single EXPECT_EQ covers both and a failed decode
// shows its message in the test output.
std::string decoded(std::string_view bytes) {
    auto r = decode_dsl_text(bytes);
    if (!r.ok()) return "ERROR " + r.error().display();
    return *r;
}

// Writes each unit low byte first, so U+0436 becomes 0x36 0x04. A character beyond U+FFFF arrives
// as two surrogate units and takes four bytes.
std::string utf16le(std::u16string_view units, bool bom = true) {
    std::string out = bom ? "\xff\xfe" : "";
    for (char16_t u : units) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
    return out;
}

TEST(DslDecode, EncodingsAndLineEnds) {
    EXPECT_EQ(decoded(""), "");
    // Half of the two-byte gzip signature is still plain text; both bytes alone are refused in the
    // Gzip test.
    EXPECT_EQ(decoded("\x1f"), "\x1f");
    EXPECT_EQ(decoded("\xff\xfe"), "");
    EXPECT_EQ(decoded(utf16le(u"ab\u0436\U0001F600")), "ab\u0436\U0001F600");
    // A last odd byte is ignored; unpaired surrogates become U+FFFD.
    EXPECT_EQ(decoded(std::string("\xff\xfe" "a\0" "b", 5)), "a");
    // The literals are split because b and c are hex digits and would otherwise be read as part of
    // the escape before them.
    EXPECT_EQ(decoded(utf16le(u"a\xdc00" u"b\xd800" u"c")), "a\uFFFDb\uFFFDc");
    // Big-endian units 0436 and 000A. The explicit length is needed because the zero byte would
    // end a C string.
    EXPECT_EQ(decoded(std::string("\xfe\xff\x04\x36\x00\x0a", 6)), "\u0436\n");
    // UTF-8 after a mark: each maximal ill-formed subpart is one U+FFFD.
    EXPECT_EQ(decoded("\xef\xbb\xbf" "a\xe2\x82z\xff\xc3"), "a\uFFFDz\uFFFD\uFFFD");
    // A lone CR is a line end and CRLF is a single one, so CR CR LF gives two newlines, not three.
    EXPECT_EQ(decoded("a\r\r\nb\rc"), "a\n\nb\nc");
}

TEST(DslDecode, CodePages) {
    // Valid UTF-8 stays UTF-8 whatever its header says.
    EXPECT_EQ(decoded("#SOURCE_CODE_PAGE Cyrillic\n\xd0\xb6"), "#SOURCE_CODE_PAGE Cyrillic\n\u0436");
    // Not UTF-8: the header decides between Windows-1251 and Latin-1.
    EXPECT_EQ(decoded(" #SOURCE_CODE_PAGE\t  \"CyRiLLic\"\r\n\xe6\xc0\x98"),
              " #SOURCE_CODE_PAGE\t  \"CyRiLLic\"\n\u0436\u0410\uFFFD");
    // The header keyword is case-sensitive although its value is not, so 0xE6 is read as Latin-1.
    EXPECT_EQ(decoded("#source_code_page Cyrillic\n\xe6"), "#source_code_page Cyrillic\n\u00e6");
    // Eight newlines push the header down to the ninth line, where it no longer has any effect.
    std::string ninth = std::string(8, '\n') + "#SOURCE_CODE_PAGE Cyrillic\n\xe6";
    // In UTF-8 U+00E6 is C3 A6, while the Cyrillic reading U+0436 is D0 B6, so the last byte tells
    // them apart.
    EXPECT_EQ(decoded(ninth).back(), '\xa6');  // U+00E6 in Latin-1
    // Of two headers the first decides.
    EXPECT_EQ(decoded("#SOURCE_CODE_PAGE Latin\n#SOURCE_CODE_PAGE Cyrillic\n\xe6"),
              "#SOURCE_CODE_PAGE Latin\n#SOURCE_CODE_PAGE Cyrillic\n\u00e6");
}

TEST(DslDecode, Cp1251MatchesTheCodePageTable) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* conv = ucnv_open("windows-1251", &status);
    if (U_FAILURE(status)) GTEST_SKIP() << "ICU has no windows-1251 converter";
    for (int b = 0x80; b <= 0xFF; ++b) {
        // Windows-1251 assigns no character to 0x98; its replacement by U+FFFD is checked after
        // the loop.
        if (b == 0x98) continue;
        char byte = static_cast<char>(b);
        UChar unit[4];
        // ICU calls return at once when the status passed in already holds a failure, so it is
        // reset for each byte.
        status = U_ZERO_ERROR;
        int32_t n = ucnv_toUChars(conv, unit, 4, &byte, 1, &status);
        // One unit per byte means unit[0] is the whole code point, which the encoding below relies
        // on.
        ASSERT_TRUE(U_SUCCESS(status) && n == 1) << b;
        std::string expected;
        char32_t cp = unit[0];
        // Two-byte UTF-8 form: 0xE6 maps to U+0436, giving 0xC0 | 0x10 = 0xD0 and 0x80 | 0x36 =
        // 0xB6. Larger code points, such as U+2116, take the three-byte form.
        if (cp < 0x800) {
            expected += static_cast<char>(0xC0 | (cp >> 6));
            expected += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            expected += static_cast<char>(0xE0 | (cp >> 12));
            expected += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            expected += static_cast<char>(0x80 | (cp & 0x3F));
        }
        EXPECT_EQ(decode_cp1251(std::string(1, byte)), expected) << std::hex << b;
    }
    ucnv_close(conv);
    EXPECT_EQ(decode_cp1251("\x98"), "\uFFFD");
    EXPECT_EQ(decode_cp1251("a\xc0\xff"), "a\u0410\u044f");
}

TEST(DslDecode, Gzip) {
    EXPECT_EQ(decoded(gzip_member("one ") + gzip_member("two", true)), "one two");
    // Shows the order of the steps: inflate first, then decode the UTF-16, then normalise line
    // ends.
    EXPECT_EQ(decoded(gzip_member(utf16le(u"x\r\ny"))), "x\ny");
    EXPECT_EQ(decoded(gzip_member("\xe6")), "\u00e6");
    // Damaged data, a truncated member and trailing bytes are refused.
    std::string damaged = gzip_member("hello hello hello");
    // The gzip trailer is a four-byte CRC and a four-byte length, so the sixth byte from the end
    // lies in the CRC. The compressed data stays intact and only the checksum can reveal the
    // change.
    damaged[damaged.size() - 6] ^= 0x55;
    // Twelve bytes hold the ten-byte header and just two bytes of compressed data.
    for (const std::string& bad : {damaged, gzip_member("abc").substr(0, 12),
                                   gzip_member("abc") + "junk", std::string("\x1f\x8b")}) {
        auto r = decode_dsl_text(bad);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind(), ErrorKind::MissingResource);
        EXPECT_TRUE(r.error().display().starts_with("missing or unreadable resource: dsl import: gzip: "))
            << r.error().display();
    }
}

TEST(DslDecode, InflationIsBounded) {
    std::string bomb = gzip_member(std::string(1 << 20, 'a'));
    // The limit is inclusive: exactly 1048576 bytes pass, and a limit one byte lower fails.
    EXPECT_TRUE(decode_dsl_text(bomb, 1 << 20).ok());
    auto r = decode_dsl_text(bomb, (1 << 20) - 1);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(),
              "missing or unreadable resource: dsl import: gzip: inflated data exceeds 1048575 bytes");
}

TEST(DslScan, HeaderAndCards) {
    DslFile f = scan_dsl_header(
        "#NAME\t\"My  Dict\"\n#NAME \"Second\"\n#INDEX_LANGUAGE English\n#name lower\n# NAME x\n"
        "#CONTENTS_LANGUAGE\n#INCLUDE \"abbr.dsl\"\n"
        "cat\nkitty\n\ta small animal  \n\t\t{{c}}\n\tafter comment\ndog\n\tbody\nrow\n\tr\n"
        "#hash\n\u00a0nb\n\n\tbody first\n");
    // The later #NAME replaces the earlier one. Neither "#name" nor "# NAME" counts as that
    // header, or they would have replaced it in turn.
    EXPECT_EQ(f.name, "Second");
    EXPECT_EQ(f.index_language, "English");
    EXPECT_EQ(f.contents_language, "");
    EXPECT_EQ(f.include, "abbr.dsl");
    // Stops the test here on a wrong count, since the checks below index up to cards[5].
    ASSERT_EQ(f.cards.size(), 6u);
    EXPECT_EQ(f.cards[0].headwords, (std::vector<std::string>{"cat", "kitty"}));
    EXPECT_EQ(f.cards[0].body, (std::vector<std::string>{"a small animal"}));
    // A body line that is only a comment is blank: it closes the card.
    EXPECT_TRUE(f.cards[1].headwords.empty());
    EXPECT_EQ(f.cards[1].body, (std::vector<std::string>{"after comment"}));
    EXPECT_EQ(f.cards[2].headwords, (std::vector<std::string>{"dog"}));
    EXPECT_EQ(f.cards[3].headwords, (std::vector<std::string>{"row"}));
    // After the first card, "#" lines are headwords; U+00A0 does not indent.
    EXPECT_EQ(f.cards[4].headwords, (std::vector<std::string>{"#hash", "\u00a0nb"}));
    // The blank line closed the "#hash" card before it had a body, so the indented line after it
    // starts a card without headwords.
    EXPECT_TRUE(f.cards[5].headwords.empty());

    DslFile empty = scan_dsl_header("");
    EXPECT_FALSE(empty.name || empty.include || empty.index_language);
    EXPECT_TRUE(empty.cards.empty());
}

TEST(DslScan, Comments) {
    auto headword = [](const std::string& text) {
        DslFile f = scan_dsl_header(text);
        return f.cards.empty() ? std::string("<none>") : f.cards[0].headwords.at(0);
    };
    EXPECT_EQ(headword("{{note}}word"), "word");
    // Comments nest, so the first closing pair ends only the inner one; the spaces on both sides
    // remain.
    EXPECT_EQ(headword("a {{x {{y}} z}} b"), "a  b");
    EXPECT_EQ(headword("word}}"), "word}}");
    EXPECT_EQ(headword("a{b}c"), "a{b}c");
    // An unclosed comment swallows everything after it, the following lines included.
    EXPECT_EQ(headword("a {{never closed\nb\n\tc"), "a");
    // A comment that spans a line end removes the line end too, joining both halves into one
    // headword.
    EXPECT_EQ(headword("a{{\n}}b"), "ab");
}

}  // namespace
}  // namespace ovren
