/*
 * Turns an Error into the text shown to users. kind_message builds the sentence for the kind from
 * the stored texts and counts; display puts the location before it and the include chain after it,
 * and fmt_error sends the result to a stream. Paths pass through display_path on the way, so the
 * stored bytes stay as they were and only the shown form is made valid UTF-8.
 */
#include "error.hpp"

#include "unicode/unicode.hpp"

namespace ovren {

// Which payload field is read depends on the kind, so the code raising an error has to fill the
// fields its case uses; an unset text shows as empty and an unset count as 0.
std::string Error::kind_message() const {
    const std::string& t = text_;
    switch (kind_) {
    case ErrorKind::InvalidUtf8: return "input is not valid UTF-8";
    case ErrorKind::MissingDeclaration:
        return "missing dialektos declaration on the first content line";
    case ErrorKind::UnresolvedDialektos:
        return "cannot resolve dialektos `" + t + "`: no local .lektos/.dia file";
    case ErrorKind::InvalidDeclaration: return "invalid dialektos declaration: " + t;
    case ErrorKind::MixedSigils: return "mixed sigils in one document";
    case ErrorKind::SigilRunTooLong:
        // Reads a count, which the plain constructors leave at 0; such an error is made with
        // Error::counts or counts_at.
        return "sigil run of " + std::to_string(count1_) + " characters (maximum is four)";
    case ErrorKind::UndefinedSim: return "undefined sim `" + t + "`";
    case ErrorKind::UnmatchedSim: return "unmatched sim `" + t + "` (episim not found)";
    case ErrorKind::UnmatchedEpisim: return "unmatched episim `" + t + "`";
    case ErrorKind::MimickedParaSimmere:
        return "endo-simmere formatted to mimic a para-simmere";
    case ErrorKind::WhitespaceInParameter:
        return "monosim parameter contains whitespace: `" + t + "`";
    case ErrorKind::InvalidOnym: return "invalid onym identifier `" + t + "`";
    case ErrorKind::InvalidGenos: return "invalid genos identifier `" + t + "`";
    case ErrorKind::AxiomaBeforeDefinition:
        return "axioma reference `" + t + "` precedes its definition (or is never defined)";
    case ErrorKind::UndeclaredDeixis:
        return "deixis reference `" + t + "` is not a declared onym";
    case ErrorKind::DeixisTargetMismatch:
        // The first text is the symbol and the second the onym pointed at: "fn" and "a1" give
        // "deixis `@fn(a1)` does not point at a `@fn` simmere".
        return "deixis `@" + t + "(" + text2_ + ")` does not point at a `@" + t + "` simmere";
    case ErrorKind::EnlexisTargetsAnchor:
        return "axioma-enlexis reference `" + t + "` targets a standalone onym anchor";
    case ErrorKind::EnlexisParaInEndo:
        return "axioma-enlexis reference `" + t +
               "` would include a para-simmere in endo-context";
    case ErrorKind::AnaphorInEndo: return "anaphor (file transclusion) form in endo-context";
    case ErrorKind::MissingResource: return "missing or unreadable resource: " + t;
    case ErrorKind::TransclusionCycle: return "transclusion cycle through " + t;
    // The text is already the whole message, as for Message below.
    case ErrorKind::SimMisuse: return t;
    case ErrorKind::InconsistentTaxis:
        // The order of the counts matters: counts(kind, 2, 4) reads "expected 2, found 4".
        return "inconsistent taxis: expected " + std::to_string(count1_) + ", found " +
               std::to_string(count2_);
    case ErrorKind::ConflictingSymbol:
        return "conflicting definitions for sim symbol `" + t + "`";
    case ErrorKind::InvalidDialektos: return "invalid dialektos definition: " + t;
    case ErrorKind::InvalidExomorphosis: return "invalid exomorphosis definition: " + t;
    case ErrorKind::InvalidMorphism: return "invalid morphism definition: " + t;
    case ErrorKind::UnresolvedMorphism:
        return "cannot resolve morphism `" + t + "`: no .hom/.iso file and no derivable embedding";
    case ErrorKind::UnmappedSims: return "sims with no mapping under the morphism: " + t;
    case ErrorKind::MorphismNotTotal:
        return "morphism is not total over its source dialektos; unaccounted sims (map, group, "
               "or drop explicitly with @--): " + t;
    case ErrorKind::AmbiguousRoute:
        return "ambiguous morphism route; add a direct morphism or morph explicitly through an "
               "intermediate: " + t;
    case ErrorKind::UnresolvedExomorphosis:
        return "cannot resolve exomorphosis `" + t + "`: no local or standard .exo file";
    case ErrorKind::NoMatchingRule:
        return "no exomorphosis rule matches `" + t + "` (and no default)";
    case ErrorKind::AmbiguousRules:
        return "ambiguous exomorphosis rules of equal specificity for `" + t + "`";
    case ErrorKind::Message: return t;
    // Only the description is shown; the system category is left to callers, through
    // io_category().
    case ErrorKind::Io: return "I/O error: " + t;
    }
    // Every enumerator returns above, so this is reached only by a value outside the enumeration.
    // Having no default case lets compilers warn when a new kind lacks its message.
    return t;
}

std::string display_path(std::string_view path) { return utf8_lossy(path); }

// Gives "path:line:column", as in "a.txt:3:14".
std::string fmt_source_location(const SourceLocation& location) {
    return display_path(location.path) + ":" + std::to_string(location.line) + ":" +
           std::to_string(location.column);
}

std::string Error::display() const {
    std::string out;
    if (location_) {
        out += fmt_source_location(*location_);
        out += ": ";
    }
    out += kind_message();
    if (!chain_.empty()) {
        out += " (included via ";
        // push_chain adds paths from the inside out, so walking backwards shows the outermost
        // document first: pushing "b" and then "a" gives " (included via a -> b)".
        for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) {
            // The arrow goes before each path but the first one shown, so a chain of one has none.
            if (it != chain_.rbegin()) out += " -> ";
            out += display_path(*it);
        }
        out += ")";
    }
    return out;
}

// Adds no line end; the caller writes its own.
void fmt_error(std::ostream& out, const Error& error) { out << error.display(); }

}  // namespace ovren
