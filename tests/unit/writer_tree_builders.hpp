// Short constructors for hand-built document trees in the writer tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dendron/dendron.hpp"

namespace ovren::treebuild {

// These helpers turn plain arguments into inline and block nodes that nest as call arguments, with
// a document as the outermost layer. Arguments are taken by value and moved into the node, and
// nothing is validated, so a test can build trees that no parser would produce. The nodes are
// brace-initialised by position, so reordering fields in the tree types means revisiting the calls
// here. An omitted suffix argument means an empty suffix, with neither onym nor genoses.
inline EpisimSuffix Sfx(std::optional<std::string> onym, std::vector<std::string> genoses = {}) {
    return EpisimSuffix{std::move(onym), std::move(genoses)};
}
// `Genos("zyg-a")` leaves the onym unset, which differs from an empty onym, and gives a list of
// one genos.
inline EpisimSuffix Genos(std::string g) { return Sfx(std::nullopt, {std::move(g)}); }

inline Inline T(std::string text) { return inlines::Text{std::move(text)}; }
// The mirrored flag comes last, so passing false means spelling out the suffix too, if only as
// `{}`.
inline Inline Endo(std::string symbol, Inlines content, EpisimSuffix episim = {},
                   bool mirrored = true) {
    return inlines::EndoSimmere{std::move(symbol), std::move(content), std::move(episim), mirrored};
}
inline Inline Verb(std::string text, EpisimSuffix episim = {}) {
    return inlines::Enlexis{std::move(text), std::move(episim)};
}
inline Inline Dia(Inlines content, EpisimSuffix episim = {}) {
    return inlines::Diaphane{std::move(content), std::move(episim)};
}
inline Inline Mono(std::string symbol, std::string param, EpisimSuffix episim = {}) {
    return inlines::Monosim{std::move(symbol), std::move(param), std::move(episim)};
}
inline Inline Anchor(std::string onym) { return inlines::OnymAnchor{std::move(onym)}; }
// Scheme and value stay separate here; the writer joins them, so `Mile("v", "1")` is written as
// `@("v:1")`.
inline Inline Mile(std::string scheme, std::string value, EpisimSuffix episim = {}) {
    return inlines::Milestone{std::move(scheme), std::move(value), std::move(episim)};
}
inline Inline Deix(std::string symbol, std::string onym, EpisimSuffix episim = {}) {
    return inlines::Deixis{std::move(symbol), std::move(onym), std::move(episim)};
}
inline Inline EndoAx(std::string onym, Inlines content) {
    return inlines::EndoAxioma{std::move(onym), std::move(content)};
}
inline Inline AxRef(std::string name, bool enlexis = false) {
    return inlines::AxiomaRef{std::move(name), enlexis};
}

inline Block Para(Inlines inlines) { return blocks::Paragraph{std::move(inlines)}; }
// Parameters follow convenience, not field order: content comes second here but after the lemma in
// the node. Lemma and hypograph have the same type, so swapping them still compiles.
inline Block Sim(std::string symbol, Blocks grammata, Taxis taxis = Taxis::absent(),
                 Inlines lemma = {}, Inlines hypograph = {}, EpisimSuffix episim = {},
                 bool mirrored = true) {
    return blocks::ParaSimmere{std::move(symbol), mirrored, taxis, std::move(lemma),
                               std::move(grammata), std::move(hypograph), std::move(episim)};
}
// Strophes nest as lists of lines, each line a list of inlines: `{{{T("a")}, {T("b")}},
// {{T("c")}}}` is a strophe of two lines and one of a single line. A nullopt symbol is written
// with the `@@@=` delimiters.
inline Block Verse(std::optional<std::string> symbol, std::vector<Strophe> strophes,
                   Taxis taxis = Taxis::absent(), Inlines lemma = {}, Inlines hypograph = {},
                   EpisimSuffix episim = {}, bool mirrored = true) {
    return blocks::Stichoi{std::move(symbol), mirrored, taxis, std::move(lemma),
                           std::move(strophes), std::move(hypograph), std::move(episim)};
}
// This is the block form, holding blocks; `Dia` is the inline one. With `Genos("zyg-a")` it closes
// as `.@@@.zyg-a`.
inline Block Diaphane(Blocks blocks, EpisimSuffix episim = {}) {
    return blocks::Paradiaphane{std::move(blocks), std::move(episim)};
}
inline Block VerbBlock(std::string text, EpisimSuffix episim = {}) {
    return blocks::Enlexis{std::move(text), std::move(episim)};
}
inline Block Glossis(std::string dialektos, Blocks blocks, EpisimSuffix episim = {}) {
    return blocks::Englossis{std::move(dialektos), std::move(blocks), std::move(episim)};
}
inline Block Media(std::string target) { return blocks::Enmedia{std::move(target)}; }
inline Block Pinned(std::string digest) { return blocks::EnmediaPinned{std::move(digest)}; }
inline Block Anaphor(std::string target) { return blocks::Anaphor{std::move(target)}; }
inline Block AnaphorVerb(std::string target) { return blocks::AnaphorEnlexis{std::move(target)}; }
inline Block ParaAx(std::string onym, Blocks blocks) {
    return blocks::ParaAxioma{std::move(onym), std::move(blocks)};
}
inline Block AxRefBlock(std::string name, bool enlexis = false) {
    return blocks::AxiomaRef{std::move(name), enlexis};
}

inline Document Doc(std::string dialektos, Blocks blocks,
                    std::optional<std::string> version = std::nullopt) {
    return Document{std::move(dialektos), std::move(blocks), std::move(version)};
}

}  // namespace ovren::treebuild
