// The document tree: what the parser builds and every writer, checker, exporter and
// importer reads or builds. A strict tree of values; copying a node copies its subtree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "dendron/box.hpp"
#include "dendron/tree_list.hpp"
#include "dendron/tree_string.hpp"
#include "dialektos/dialektos.hpp"

namespace ovren {

struct Block;
struct Inline;

// The ordinal written right after a para-simmere's opening symbol.
struct Taxis {
    enum class Kind : std::uint8_t { Empty, Number, Absent };
    Kind kind = Kind::Absent;
    std::uint64_t number = 0;  // meaningful for Number only

    static Taxis empty() { return {Kind::Empty, 0}; }
    static Taxis of(std::uint64_t n) { return {Kind::Number, n}; }
    static Taxis absent() { return {Kind::Absent, 0}; }
    friend bool operator==(const Taxis&, const Taxis&) = default;
};

// The annotations after a closing symbol: "(onym)" then ".genos" for each genos. Most
// nodes carry none, so each part is a single pointer until it has a value.
struct EpisimSuffix {
    OptionalBox<std::string> onym;
    VectorBox<std::string> genoses;

    bool empty() const { return !onym && genoses.empty(); }
    friend bool operator==(const EpisimSuffix&, const EpisimSuffix&) = default;
};

// Child lists take their memory from the tree's slabs and hold their size in 32 bits.
using Inlines = TreeList<Inline>;
using Blocks = TreeList<Block>;
using StichosLine = Inlines;
// A list of inlines that almost every node leaves empty (a lemma, a hypograph): one pointer
// until it holds something.
using RareInlines = VectorBox<Inline, Inlines>;
using Strophe = std::vector<StichosLine>;

namespace blocks {
struct Paragraph {
    Inlines inlines;
    friend bool operator==(const Paragraph&, const Paragraph&) = default;
};
struct ParaSimmere {
    TreeString symbol;
    bool mirrored = true;
    Taxis taxis;
    RareInlines lemma;
    Blocks grammata;
    RareInlines hypograph;
    EpisimSuffix episim;
    friend bool operator==(const ParaSimmere&, const ParaSimmere&) = default;
};
struct Stichoi {
    std::optional<std::string> symbol;  // absent for the anonymous verse block
    bool mirrored = true;
    Taxis taxis;
    RareInlines lemma;
    std::vector<Strophe> strophes;
    RareInlines hypograph;
    EpisimSuffix episim;
    friend bool operator==(const Stichoi&, const Stichoi&) = default;
};
struct Paradiaphane {
    Blocks blocks;
    EpisimSuffix episim;
    friend bool operator==(const Paradiaphane&, const Paradiaphane&) = default;
};
struct Enlexis {
    std::string text;  // each line followed by a line feed
    EpisimSuffix episim;
    friend bool operator==(const Enlexis&, const Enlexis&) = default;
};
struct Englossis {
    std::string dialektos;
    Blocks blocks;
    EpisimSuffix episim;
    friend bool operator==(const Englossis&, const Englossis&) = default;
};
struct Enmedia {
    std::string target;
    friend bool operator==(const Enmedia&, const Enmedia&) = default;
};
struct EnmediaPinned {
    std::string digest;  // 64 lower-case hexadecimal digits
    friend bool operator==(const EnmediaPinned&, const EnmediaPinned&) = default;
};
struct Anaphor {
    std::string target;
    friend bool operator==(const Anaphor&, const Anaphor&) = default;
};
struct AnaphorEnlexis {
    std::string target;
    friend bool operator==(const AnaphorEnlexis&, const AnaphorEnlexis&) = default;
};
struct ParaAxioma {
    std::string onym;
    Blocks blocks;
    friend bool operator==(const ParaAxioma&, const ParaAxioma&) = default;
};
struct AxiomaRef {
    std::string name;
    bool enlexis = false;  // the verbatim ("+") form
    friend bool operator==(const AxiomaRef&, const AxiomaRef&) = default;
};
}  // namespace blocks

namespace inlines {
struct Text {
    TreeString text;
    friend bool operator==(const Text&, const Text&) = default;
};
struct EndoSimmere {
    // The flag follows the 15-byte symbol, where padding would be; the constructor takes the
    // fields in the order they were always given in.
    EndoSimmere() = default;
    EndoSimmere(TreeString symbol_, Inlines content_, EpisimSuffix episim_ = {}, bool mirrored_ = true)
        : symbol(std::move(symbol_)),
          mirrored(mirrored_),
          content(std::move(content_)),
          episim(std::move(episim_)) {}

    TreeString symbol;
    bool mirrored = true;
    Inlines content;
    EpisimSuffix episim;
    friend bool operator==(const EndoSimmere&, const EndoSimmere&) = default;
};
struct Enlexis {
    std::string text;
    EpisimSuffix episim;
    friend bool operator==(const Enlexis&, const Enlexis&) = default;
};
struct Diaphane {
    Inlines content;
    EpisimSuffix episim;
    friend bool operator==(const Diaphane&, const Diaphane&) = default;
};
struct Monosim {
    TreeString symbol;
    TreeString param;
    EpisimSuffix episim;
    friend bool operator==(const Monosim&, const Monosim&) = default;
};
struct OnymAnchor {
    TreeString onym;
    friend bool operator==(const OnymAnchor&, const OnymAnchor&) = default;
};
struct Milestone {
    TreeString scheme;
    TreeString value;
    EpisimSuffix episim;  // genoses only, never an onym
    friend bool operator==(const Milestone&, const Milestone&) = default;
};
struct Deixis {
    TreeString symbol;
    TreeString onym;
    EpisimSuffix episim;
    friend bool operator==(const Deixis&, const Deixis&) = default;
};
struct EndoAxioma {
    std::string onym;
    Inlines content;
    friend bool operator==(const EndoAxioma&, const EndoAxioma&) = default;
};
struct AxiomaRef {
    std::string name;
    bool enlexis = false;
    friend bool operator==(const AxiomaRef&, const AxiomaRef&) = default;
};
}  // namespace inlines

// Block kinds in their fixed order; the number is the variant index.
enum class BlockKind : std::uint8_t {
    Paragraph,
    ParaSimmere,
    Stichoi,
    Paradiaphane,
    Enlexis,
    Englossis,
    Enmedia,
    EnmediaPinned,
    Anaphor,
    AnaphorEnlexis,
    ParaAxioma,
    AxiomaRef,
};

enum class InlineKind : std::uint8_t {
    Text,
    EndoSimmere,
    Enlexis,
    Diaphane,
    Monosim,
    OnymAnchor,
    Milestone,
    Deixis,
    EndoAxioma,
    AxiomaRef,
};

// Paragraphs, the common block, are kept in the list itself; every other kind is boxed.
struct Block
    : NodeOf<BlockKind, blocks::Paragraph, NodeBox<blocks::ParaSimmere>, NodeBox<blocks::Stichoi>,
             NodeBox<blocks::Paradiaphane>, NodeBox<blocks::Enlexis>, NodeBox<blocks::Englossis>,
             NodeBox<blocks::Enmedia>, NodeBox<blocks::EnmediaPinned>, NodeBox<blocks::Anaphor>,
             NodeBox<blocks::AnaphorEnlexis>, NodeBox<blocks::ParaAxioma>, NodeBox<blocks::AxiomaRef>> {
    using NodeOf::NodeOf;
    friend bool operator==(const Block&, const Block&) = default;
};

// Text, the common inline, and anchors are kept in the list itself; every other kind is boxed.
struct Inline
    : CompactNodeOf<InlineKind, inlines::Text, NodeBox<inlines::EndoSimmere>, NodeBox<inlines::Enlexis>,
             NodeBox<inlines::Diaphane>, NodeBox<inlines::Monosim>, inlines::OnymAnchor,
             NodeBox<inlines::Milestone>, NodeBox<inlines::Deixis>, NodeBox<inlines::EndoAxioma>,
             NodeBox<inlines::AxiomaRef>> {
    using CompactNodeOf::CompactNodeOf;
    friend bool operator==(const Inline&, const Inline&) = default;
};

static_assert(sizeof(Inline) == 16 && Inlines::holds_one_in_place());

// A parsed deltos or kanon.
struct Document {
    std::string dialektos;
    Blocks blocks;
    std::optional<std::string> version;
    friend bool operator==(const Document&, const Document&) = default;
};

// One structural block as the parser saw it (para-simmere, verse block, paradiaphane,
// englossis block).
struct BlockSpan {
    std::optional<std::string> symbol;
    std::vector<std::string> genoses;
    std::string lemma;
    std::optional<std::string> onym;
    const char* kind = "para";  // "para", "stichoi", "diaphane" or "englossis"
    std::uint64_t depth = 0;
    std::uint64_t start_line = 0;
    std::uint64_t end_line = 0;
};

// What a full parse returns: spans in the order their closing lines were read.
struct ParseResult {
    Document document;
    std::vector<BlockSpan> spans;
    Dialektos dialektos;
    bool anaphora = false;  // some block, at any depth, is an anaphor: the text transcludes
};

// The plain text of a list of inlines: Text and Enlexis texts, descending into
// EndoSimmere and Diaphane, white-space runs collapsed to one space, ends trimmed.
std::string lemma_text(const Inlines& inlines);

}  // namespace ovren
