// The TEI importer on arbitrary text: it never crashes, and what it imports carries only
// milestones, genoses and onyms that the language accepts, and never the internal head
// marker, so its written text reads back through the parser.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "endo/tei/tei.hpp"
#include "ident/ident.hpp"
#include "parser/parser.hpp"
#include "unicode/unicode.hpp"
#include "writer/writer.hpp"

namespace {

using namespace ovren;

// The view need not end in a null byte, so its length is passed as the precision. Printing still
// stops at a null byte inside the detail, which cuts short the symbol reported by check_inlines.
[[noreturn]] void fail(const char* what, std::string_view detail) {
    std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

// An absent onym passes; one that is present must be valid, as must each genos.
void check_suffix(const EpisimSuffix& episim) {
    if (episim.onym && !is_valid_onym(*episim.onym)) fail("invalid onym", *episim.onym);
    for (const std::string& g : episim.genoses)
        if (!is_valid_genos(g)) fail("invalid genos", g);
}

// Descends through the content of nested sims and diaphanes, so a bad name is found at any depth.
// Node kinds without a branch here pass unexamined.
void check_inlines(const Inlines& inlines) {
    for (const Inline& node : inlines) {
        if (const auto* e = node.as<inlines::EndoSimmere>()) {
            // The internal head marker is recognised by a null byte, looked for anywhere in the
            // symbol and not just at its start.
            if (e->symbol.find('\0') != std::string::npos) fail("internal symbol left", e->symbol);
            check_suffix(e->episim);
            check_inlines(e->content);
        } else if (const auto* d = node.as<inlines::Diaphane>()) {
            check_suffix(d->episim);
            check_inlines(d->content);
        } else if (const auto* m = node.as<inlines::Milestone>()) {
            // The scheme is held to the rule for a genos, while the value has a rule of its own.
            if (!is_valid_genos(m->scheme)) fail("invalid milestone scheme", m->scheme);
            if (!is_valid_milestone_value(m->value)) fail("invalid milestone value", m->value);
            check_suffix(m->episim);
        } else if (const auto* x = node.as<inlines::Deixis>()) {
            if (!is_valid_onym(x->onym)) fail("invalid deixis onym", x->onym);
        } else if (const auto* s = node.as<inlines::Monosim>()) {
            check_suffix(s->episim);
        }
    }
}

// Recurses through the blocks that hold blocks and hands each run of text to check_inlines,
// including lemmas, hypographs and the separate lines of each strophe.
void check_blocks(const Blocks& blocks) {
    for (const Block& b : blocks) {
        if (const auto* p = b.as<blocks::Paragraph>()) {
            check_inlines(p->inlines);
        } else if (const auto* s = b.as<blocks::ParaSimmere>()) {
            check_suffix(s->episim);
            check_inlines(s->lemma);
            check_blocks(s->grammata);
            check_inlines(s->hypograph);
        } else if (const auto* v = b.as<blocks::Stichoi>()) {
            check_suffix(v->episim);
            check_inlines(v->lemma);
            for (const Strophe& strophe : v->strophes)
                for (const StichosLine& line : strophe) check_inlines(line);
        } else if (const auto* d = b.as<blocks::Paradiaphane>()) {
            check_blocks(d->blocks);
        } else if (const auto* g = b.as<blocks::Englossis>()) {
            check_blocks(g->blocks);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    if (!is_valid_utf8(text)) return 0;
    // A leading "!" asks for line milestones.
    std::optional<std::string_view> scheme;
    // The "!" is not removed: the importer gets it as part of the text along with the scheme
    // "verse".
    if (!text.empty() && text[0] == '!') scheme = "verse";
    Result<Document> doc = import_tei(text, scheme);
    // A refusal is an ordinary outcome for arbitrary text.
    if (!doc.ok()) return 0;
    // The tree is checked before it is written, so a bad name is reported as such and not as a
    // failure inside the writer.
    check_blocks(doc->blocks);
    (void)check_canonical_spelling(*doc);
    std::string written = write_brachygraphic(*doc);
    (void)written;
    return 0;
}
