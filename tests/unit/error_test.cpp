// The error display: every kind's message, the location prefix and the include chain.
#include <gtest/gtest.h>

#include <sstream>

#include "error.hpp"

namespace ovren {
namespace {

// Walks one table of errors and compares each display text whole, so a changed word, quote mark or
// separator in a message fails here.
TEST(ErrorDisplay, EveryKind) {
    struct Case {
        Error error;
        const char* display;
    };
    // Rows stand in the numeric order of ErrorKind, because the loop below compares each row's
    // index with its kind. A new kind needs its row at the matching position, not at the end. The
    // payload differs by kind: DeixisTargetMismatch takes two strings and uses the first twice, so
    // "q" and "x" give `@q(x)` and then `@q`, while the counts factory takes one number for
    // SigilRunTooLong and two for InconsistentTaxis.
    const Case cases[] = {
        {Error(ErrorKind::InvalidUtf8), "input is not valid UTF-8"},
        {Error(ErrorKind::MissingDeclaration),
         "missing dialektos declaration on the first content line"},
        {Error(ErrorKind::UnresolvedDialektos, "x"),
         "cannot resolve dialektos `x`: no local .lektos/.dia file"},
        {Error(ErrorKind::InvalidDeclaration, "bad"), "invalid dialektos declaration: bad"},
        {Error(ErrorKind::MixedSigils), "mixed sigils in one document"},
        {Error::counts(ErrorKind::SigilRunTooLong, 6), "sigil run of 6 characters (maximum is four)"},
        {Error(ErrorKind::UndefinedSim, "@%"), "undefined sim `@%`"},
        {Error(ErrorKind::UnmatchedSim, "@*"), "unmatched sim `@*` (episim not found)"},
        {Error(ErrorKind::UnmatchedEpisim, "*@"), "unmatched episim `*@`"},
        {Error(ErrorKind::MimickedParaSimmere), "endo-simmere formatted to mimic a para-simmere"},
        {Error(ErrorKind::WhitespaceInParameter, "a b"), "monosim parameter contains whitespace: `a b`"},
        {Error(ErrorKind::InvalidOnym, "a."), "invalid onym identifier `a.`"},
        {Error(ErrorKind::InvalidGenos, "X"), "invalid genos identifier `X`"},
        {Error(ErrorKind::AxiomaBeforeDefinition, "ax"),
         "axioma reference `ax` precedes its definition (or is never defined)"},
        {Error(ErrorKind::UndeclaredDeixis, "o"), "deixis reference `o` is not a declared onym"},
        {Error(ErrorKind::DeixisTargetMismatch, "q", "x"),
         "deixis `@q(x)` does not point at a `@q` simmere"},
        {Error(ErrorKind::EnlexisTargetsAnchor, "a"),
         "axioma-enlexis reference `a` targets a standalone onym anchor"},
        {Error(ErrorKind::EnlexisParaInEndo, "a"),
         "axioma-enlexis reference `a` would include a para-simmere in endo-context"},
        {Error(ErrorKind::AnaphorInEndo), "anaphor (file transclusion) form in endo-context"},
        {Error(ErrorKind::MissingResource, "f: gone"), "missing or unreadable resource: f: gone"},
        {Error(ErrorKind::TransclusionCycle, "a.ovd"), "transclusion cycle through a.ovd"},
        {Error(ErrorKind::SimMisuse, "ready sentence"), "ready sentence"},
        {Error::counts(ErrorKind::InconsistentTaxis, 3, 5), "inconsistent taxis: expected 3, found 5"},
        {Error(ErrorKind::ConflictingSymbol, "#"), "conflicting definitions for sim symbol `#`"},
        {Error(ErrorKind::InvalidDialektos, "s"), "invalid dialektos definition: s"},
        {Error(ErrorKind::InvalidExomorphosis, "s"), "invalid exomorphosis definition: s"},
        {Error(ErrorKind::InvalidMorphism, "s"), "invalid morphism definition: s"},
        {Error(ErrorKind::UnresolvedMorphism, "a.b"),
         "cannot resolve morphism `a.b`: no .hom/.iso file and no derivable embedding"},
        {Error(ErrorKind::UnmappedSims, "@a, @b"), "sims with no mapping under the morphism: @a, @b"},
        {Error(ErrorKind::MorphismNotTotal, "@a"),
         "morphism is not total over its source dialektos; unaccounted sims (map, group, or drop "
         "explicitly with @--): @a"},
        {Error(ErrorKind::AmbiguousRoute, "r"),
         "ambiguous morphism route; add a direct morphism or morph explicitly through an "
         "intermediate: r"},
        {Error(ErrorKind::UnresolvedExomorphosis, "k.html"),
         "cannot resolve exomorphosis `k.html`: no local or standard .exo file"},
        {Error(ErrorKind::NoMatchingRule, "x"), "no exomorphosis rule matches `x` (and no default)"},
        {Error(ErrorKind::AmbiguousRules, "x"),
         "ambiguous exomorphosis rules of equal specificity for `x`"},
        {Error::message("plain"), "plain"},
        {Error::io(std::make_error_code(std::errc::permission_denied), "out.ovk: denied"),
         "I/O error: out.ovk: denied"},
    };
    // With the index check in the loop, this proves that the values from 0 to kErrorKindCount - 1
    // each have exactly one row. ASSERT ends the test at once when a row is missing.
    ASSERT_EQ(std::size(cases), static_cast<std::size_t>(kErrorKindCount));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Row 0 must hold the kind with value 0, row 1 the kind with value 1, and so on.
        EXPECT_EQ(static_cast<std::size_t>(cases[i].error.kind()), i);
        EXPECT_EQ(cases[i].error.display(), cases[i].display);
    }
}

TEST(ErrorDisplay, LocationAndChain) {
    // The location comes first as file:line:column, here part.ovd:3:7, followed by a colon and a
    // space.
    Error e(ErrorKind::UndefinedSim, SourceLocation{"part.ovd", 3, 7}, "@%");
    // Chain entries are pushed from the innermost including file outwards, but display prints them
    // outermost first: pushing chapters.ovd and then main.ovd reads "main.ovd -> chapters.ovd".
    e.push_chain("chapters.ovd");
    e.push_chain("main.ovd");
    EXPECT_EQ(e.display(),
              "part.ovd:3:7: undefined sim `@%` (included via main.ovd -> chapters.ovd)");

    // Without a location there is no prefix, and a single chain entry prints without an arrow.
    Error one(ErrorKind::Message, "x");
    one.push_chain("a.ovd");
    EXPECT_EQ(one.display(), "x (included via a.ovd)");

    // An empty message keeps the separator, so the text ends in a colon and a space.
    EXPECT_EQ(Error(ErrorKind::Message, SourceLocation{"doc.ovd", 12, 1}, "").display(),
              "doc.ovd:12:1: ");
    EXPECT_EQ(fmt_source_location({"doc.ovd", 12, 1}), "doc.ovd:12:1");

    // The stream form writes the same text as display and adds no newline.
    std::ostringstream out;
    fmt_error(out, Error(ErrorKind::MixedSigils));
    EXPECT_EQ(out.str(), "mixed sigils in one document");
}

TEST(ErrorDisplay, InvalidPathBytesShowReplacementCharacter) {
    // The byte 0xFF can't occur in valid UTF-8. Display puts U+FFFD in its place, which is the
    // bytes EF BF BD, and keeps the rest of the path. The dot after each escape also ends it,
    // since a hex escape takes in as many hex digits as follow.
    Error e(ErrorKind::Message, SourceLocation{"a\xff.ovd", 1, 1}, "m");
    EXPECT_EQ(e.display(), "a\xEF\xBF\xBD.ovd:1:1: m");
}

}  // namespace
}  // namespace ovren
