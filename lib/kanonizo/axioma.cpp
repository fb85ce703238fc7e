// Axioma expansion: definitions are stored already expanded and copied in at each plain
// reference; enlexis references take the canonical text of a definition or of any onymized
// element. A running size estimate turns definitions that multiply each other into an error.
#include <algorithm>
#include <limits>

#include "kanonizo.hpp"
#include "writer/writer.hpp"

namespace ovren {
namespace {

// Replaces references in a document tree with what they name, in two passes over maps that the
// caller owns. The collect functions have to run first: they store the text of elements that carry
// an onym in `sources`, which expansion only reads. Expansion walks in document order, moves each
// definition out of the tree into `table`, and puts its body or its quoted text where a reference
// stands. Each replacement is measured by the estimate functions and added to `table.expanded`, so
// one table carries the limit across all the lists expanded with it. Sizes are rough bytes with a
// flat cost per node.
constexpr std::uint64_t kNodeCost = 64;

// Pins the sum at the maximum, since a wrapped total would be small again and slip under the limit
// in `charge`. The test subtracts so that it cannot overflow itself: with b = 10, an a above max -
// 10 gives max.
std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                             : a + b;
}

// Returns a reference, so kinds without a suffix need an object that outlives the call, the static
// empty box. To the caller they look the same as a block that has a suffix but no onym.
const OptionalBox<std::string>& block_onym(const Block& block) {
    static const OptionalBox<std::string> none;
    if (const auto* s = block.as<blocks::ParaSimmere>()) return s->episim.onym;
    if (const auto* st = block.as<blocks::Stichoi>()) return st->episim.onym;
    if (const auto* d = block.as<blocks::Paradiaphane>()) return d->episim.onym;
    if (const auto* e = block.as<blocks::Enlexis>()) return e->episim.onym;
    if (const auto* g = block.as<blocks::Englossis>()) return g->episim.onym;
    return none;
}

// Has to cover the same kinds as `block_onym`: `record_block_enlexis_source` dereferences the
// result without a null check, because a non-empty onym proves that the kind has a suffix.
EpisimSuffix* block_episim(Block& block) {
    if (auto* s = block.as<blocks::ParaSimmere>()) return &s->episim;
    if (auto* st = block.as<blocks::Stichoi>()) return &st->episim;
    if (auto* d = block.as<blocks::Paradiaphane>()) return &d->episim;
    if (auto* e = block.as<blocks::Enlexis>()) return &e->episim;
    if (auto* g = block.as<blocks::Englossis>()) return &g->episim;
    return nullptr;
}

// Has two empty answers, a null pointer for a kind without a suffix and an empty box for a node
// without an onym, so the caller checks both before reading the name.
const OptionalBox<std::string>* inline_onym(const Inline& node) {
    if (const auto* e = node.as<inlines::EndoSimmere>()) return &e->episim.onym;
    if (const auto* x = node.as<inlines::Enlexis>()) return &x->episim.onym;
    if (const auto* d = node.as<inlines::Diaphane>()) return &d->episim.onym;
    if (const auto* m = node.as<inlines::Monosim>()) return &m->episim.onym;
    if (const auto* k = node.as<inlines::Deixis>()) return &k->episim.onym;
    return nullptr;
}

// Has to accept the kinds for which `inline_onym` gives a pointer, since its result is
// dereferenced on the strength of that answer.
EpisimSuffix* inline_episim(Inline& node) {
    if (auto* e = node.as<inlines::EndoSimmere>()) return &e->episim;
    if (auto* x = node.as<inlines::Enlexis>()) return &x->episim;
    if (auto* d = node.as<inlines::Diaphane>()) return &d->episim;
    if (auto* m = node.as<inlines::Monosim>()) return &m->episim;
    if (auto* k = node.as<inlines::Deixis>()) return &k->episim;
    return nullptr;
}

// The first element recorded under an onym keeps it; a later one returns before the cost of
// copying and writing.
void record_block_enlexis_source(const Block& block, EnlexisSources& sources) {
    const auto& onym = block_onym(block);
    if (!onym || sources.contains(*onym)) return;
    Blocks copy{block};
    // The element's own onym comes off the copy, so the quoted text does not show the label it is
    // found by. Onyms of nested elements are not touched here.
    block_episim(copy.front())->onym.reset();
    normalize_blocks(copy);
    std::string text;
    write_blocks(copy, text);
    sources.emplace(*onym, EnlexisSource{EnlexisSource::Kind::Para, std::move(text)});
}

// Text marked Endo can be quoted inside a line and also, wrapped by `enlexis_paragraph`, between
// blocks; text marked Para is refused inside a line.
void record_inline_enlexis_source(const Inline& node, EnlexisSources& sources) {
    const auto* onym = inline_onym(node);
    if (!onym || !*onym || sources.contains(**onym)) return;
    Inlines copy{node};
    inline_episim(copy.front())->onym.reset();
    normalize_inlines(copy);
    std::string text;
    write_inlines(copy, text);
    sources.emplace(**onym, EnlexisSource{EnlexisSource::Kind::Endo, std::move(text)});
}

// Declared ahead because the recursion is mutual: these measure one node and call the list
// functions for its content, which come back here for each child.
std::uint64_t estimate_block(const Block& block);
std::uint64_t estimate_inline(const Inline& node);

// Strophes and lines cost nothing themselves: two empty lines come to 0, and a line with one Text
// of 5 bytes comes to 64 + 5 = 69.
std::uint64_t estimate_strophes(const std::vector<Strophe>& strophes) {
    std::uint64_t total = 0;
    for (const Strophe& strophe : strophes)
        for (const StichosLine& line : strophe)
            total = add_saturating(total, estimate_inlines_size(line));
    return total;
}

// Kinds not tested here count as the flat cost alone, and suffixes are not measured, so this
// gauges growth and is not an exact size. A Diaphane around a Text of 5 bytes gives 64 + 64 + 5 =
// 133.
std::uint64_t estimate_inline(const Inline& node) {
    std::uint64_t size = kNodeCost;
    if (const auto* t = node.as<inlines::Text>()) return add_saturating(size, t->text.size());
    if (const auto* x = node.as<inlines::Enlexis>()) return add_saturating(size, x->text.size());
    if (const auto* e = node.as<inlines::EndoSimmere>())
        return add_saturating(size, estimate_inlines_size(e->content));
    if (const auto* d = node.as<inlines::Diaphane>())
        return add_saturating(size, estimate_inlines_size(d->content));
    if (const auto* a = node.as<inlines::EndoAxioma>())
        return add_saturating(size, estimate_inlines_size(a->content));
    return size;
}

// A Paragraph with one Text of 5 bytes gives 133, and a ParaSimmere whose only content is that
// paragraph gives 64 + 133 = 197.
std::uint64_t estimate_block(const Block& block) {
    std::uint64_t size = kNodeCost;
    if (const auto* p = block.as<blocks::Paragraph>())
        return add_saturating(size, estimate_inlines_size(p->inlines));
    if (const auto* s = block.as<blocks::ParaSimmere>()) {
        size = add_saturating(size, estimate_inlines_size(s->lemma));
        size = add_saturating(size, estimate_blocks_size(s->grammata));
        return add_saturating(size, estimate_inlines_size(s->hypograph));
    }
    if (const auto* st = block.as<blocks::Stichoi>()) {
        size = add_saturating(size, estimate_inlines_size(st->lemma));
        size = add_saturating(size, estimate_strophes(st->strophes));
        return add_saturating(size, estimate_inlines_size(st->hypograph));
    }
    if (const auto* d = block.as<blocks::Paradiaphane>())
        return add_saturating(size, estimate_blocks_size(d->blocks));
    if (const auto* g = block.as<blocks::Englossis>())
        return add_saturating(size, estimate_blocks_size(g->blocks));
    if (const auto* a = block.as<blocks::ParaAxioma>())
        return add_saturating(size, estimate_blocks_size(a->blocks));
    if (const auto* e = block.as<blocks::Enlexis>()) return add_saturating(size, e->text.size());
    return size;
}

// A total exactly at the limit still passes. The total counts everything inserted so far, not the
// size of one replacement: three references to a body of 1000 charge 3000.
Status charge(AxiomaTable& table, std::uint64_t estimate, const std::string& name) {
    table.expanded = add_saturating(table.expanded, estimate);
    if (table.expanded > AXIOMA_EXPANSION_LIMIT)
        return Error::message("axioma expansion exceeds the size limit of " +
                              std::to_string(AXIOMA_EXPANSION_LIMIT) + " bytes at the reference to `" +
                              name + "` (do the definitions multiply each other?)");
    return {};
}

// Inline content cannot stand in a list of blocks, so the quote gets a paragraph around it, which
// adds one more node cost to its estimate.
Block enlexis_paragraph(std::string text) {
    return Block(blocks::Paragraph{Inlines{Inline(inlines::Enlexis{std::move(text), {}})}});
}

// The blocks that replace a block-level reference.
Result<Blocks> block_replacement(const blocks::AxiomaRef& ref, AxiomaTable& table,
                                 const EnlexisSources& sources) {
    // The table holds only what expansion has stored so far, so a plain reference has to come
    // after its definition.
    auto def = table.definitions.find(ref.name);
    const AxiomaBody* body = def == table.definitions.end() ? nullptr : &def->second;
    if (!ref.enlexis) {
        // A definition of inline kind is reported in the same way as a missing one.
        if (!body || !body->block) return Error(ErrorKind::AxiomaBeforeDefinition, ref.name);
        // Charged before the copy is made, so a reference that breaks the limit costs no memory.
        OVREN_TRY_STATUS(charge(table, estimate_blocks_size(body->blocks), ref.name));
        return body->blocks;
    }
    Blocks out;
    // A stored definition takes precedence over an element with the same onym. A block body
    // becomes a single Enlexis block, however many blocks it has.
    if (body) {
        if (body->block)
            out.push_back(Block(blocks::Enlexis{blocks_to_text(body->blocks), {}}));
        else
            out.push_back(enlexis_paragraph(inlines_to_text(body->inlines)));
    } else {
        // This map does not change during expansion, so a collected element can be quoted from a
        // place before it, unlike a definition.
        auto source = sources.find(ref.name);
        if (source == sources.end()) return Error(ErrorKind::AxiomaBeforeDefinition, ref.name);
        switch (source->second.kind) {
        case EnlexisSource::Kind::Anchor: return Error(ErrorKind::EnlexisTargetsAnchor, ref.name);
        case EnlexisSource::Kind::Para:
            out.push_back(Block(blocks::Enlexis{source->second.text, {}}));
            break;
        case EnlexisSource::Kind::Endo: out.push_back(enlexis_paragraph(source->second.text)); break;
        }
    }
    // The quote has to exist before it can be measured. Ten bytes of text cost 74 as a block and
    // 138 inside a paragraph.
    OVREN_TRY_STATUS(charge(table, estimate_blocks_size(out), ref.name));
    return out;
}

// Follows the same steps as `block_replacement`, but a line has no room for blocks: quoting block
// content is EnlexisParaInEndo, whether it comes from a definition or an element, and a plain
// reference to a block definition counts as undefined.
Result<Inlines> inline_replacement(const inlines::AxiomaRef& ref, AxiomaTable& table,
                                   const EnlexisSources& sources) {
    auto def = table.definitions.find(ref.name);
    const AxiomaBody* body = def == table.definitions.end() ? nullptr : &def->second;
    if (!ref.enlexis) {
        if (!body || body->block) return Error(ErrorKind::AxiomaBeforeDefinition, ref.name);
        OVREN_TRY_STATUS(charge(table, estimate_inlines_size(body->inlines), ref.name));
        return body->inlines;
    }
    std::string text;
    if (body) {
        if (body->block) return Error(ErrorKind::EnlexisParaInEndo, ref.name);
        write_inlines(body->inlines, text);
    } else {
        auto source = sources.find(ref.name);
        if (source == sources.end()) return Error(ErrorKind::AxiomaBeforeDefinition, ref.name);
        switch (source->second.kind) {
        case EnlexisSource::Kind::Anchor: return Error(ErrorKind::EnlexisTargetsAnchor, ref.name);
        case EnlexisSource::Kind::Para: return Error(ErrorKind::EnlexisParaInEndo, ref.name);
        case EnlexisSource::Kind::Endo: text = source->second.text; break;
        }
    }
    Inlines out{Inline(inlines::Enlexis{std::move(text), {}})};
    OVREN_TRY_STATUS(charge(table, estimate_inlines_size(out), ref.name));
    return out;
}

// Lines run in order through the shared table, so a definition in one line serves the lines after
// it, those of later strophes included.
Status expand_strophes(std::vector<Strophe>& strophes, AxiomaTable& table,
                       const EnlexisSources& sources) {
    for (Strophe& strophe : strophes)
        for (StichosLine& line : strophe)
            OVREN_TRY_STATUS(expand_inline_axiomas(line, table, sources));
    return {};
}

}  // namespace

std::uint64_t estimate_blocks_size(const Blocks& blocks) {
    std::uint64_t total = 0;
    for (const Block& block : blocks) total = add_saturating(total, estimate_block(block));
    return total;
}

std::uint64_t estimate_inlines_size(const Inlines& inlines) {
    std::uint64_t total = 0;
    for (const Inline& node : inlines) total = add_saturating(total, estimate_inline(node));
    return total;
}

// Records a node before walking its content, so an outer element wins over a nested one with the
// same onym.
void collect_inline_enlexis_sources(const Inlines& inlines, EnlexisSources& sources) {
    for (const Inline& node : inlines) {
        switch (node.kind()) {
        case InlineKind::EndoSimmere:
            record_inline_enlexis_source(node, sources);
            collect_inline_enlexis_sources(node.as<inlines::EndoSimmere>()->content, sources);
            break;
        case InlineKind::Diaphane:
            record_inline_enlexis_source(node, sources);
            collect_inline_enlexis_sources(node.as<inlines::Diaphane>()->content, sources);
            break;
        case InlineKind::Enlexis:
        case InlineKind::Monosim:
        case InlineKind::Deixis: record_inline_enlexis_source(node, sources); break;
        case InlineKind::OnymAnchor: {
            const std::string& onym = node.as<inlines::OnymAnchor>()->onym;
            // An anchor has no content to write, so its entry keeps the default values. It still
            // occupies the name: a later element with that onym is not recorded.
            if (!sources.contains(onym)) sources.emplace(onym, EnlexisSource{});
            break;
        }
        // The definition's own onym is not recorded, because references find definitions in the
        // table; only the elements inside it are.
        case InlineKind::EndoAxioma:
            collect_inline_enlexis_sources(node.as<inlines::EndoAxioma>()->content, sources);
            break;
        default: break;
        }
    }
}

// Block and inline elements share one map, so an onym used by both belongs to whichever the walk
// meets first. The order of the parts (lemma, grammata, hypograph) therefore decides between
// duplicates.
void collect_enlexis_sources(const Blocks& blocks, EnlexisSources& sources) {
    for (const Block& block : blocks) {
        if (const auto* p = block.as<blocks::Paragraph>()) {
            collect_inline_enlexis_sources(p->inlines, sources);
        } else if (const auto* s = block.as<blocks::ParaSimmere>()) {
            record_block_enlexis_source(block, sources);
            collect_inline_enlexis_sources(s->lemma, sources);
            collect_enlexis_sources(s->grammata, sources);
            collect_inline_enlexis_sources(s->hypograph, sources);
        } else if (const auto* st = block.as<blocks::Stichoi>()) {
            record_block_enlexis_source(block, sources);
            collect_inline_enlexis_sources(st->lemma, sources);
            for (const Strophe& strophe : st->strophes)
                for (const StichosLine& line : strophe) collect_inline_enlexis_sources(line, sources);
            collect_inline_enlexis_sources(st->hypograph, sources);
        } else if (const auto* d = block.as<blocks::Paradiaphane>()) {
            record_block_enlexis_source(block, sources);
            collect_enlexis_sources(d->blocks, sources);
        } else if (block.kind() == BlockKind::Enlexis) {
            record_block_enlexis_source(block, sources);
        } else if (const auto* g = block.as<blocks::Englossis>()) {
            record_block_enlexis_source(block, sources);
            collect_enlexis_sources(g->blocks, sources);
        } else if (const auto* a = block.as<blocks::ParaAxioma>()) {
            collect_enlexis_sources(a->blocks, sources);
        }
    }
}

// A failure can return with nodes already moved out of the list, so the tree is not to be used
// after an error.
Status expand_inline_axiomas(Inlines& inlines, AxiomaTable& table, const EnlexisSources& sources) {
    // Lists without definitions or references are walked in place; the others are rebuilt
    // in one pass, so that many references in one list stay linear.
    bool rebuild = std::any_of(inlines.begin(), inlines.end(), [](const Inline& node) {
        return node.kind() == InlineKind::EndoAxioma || node.kind() == InlineKind::AxiomaRef;
    });
    Inlines out;
    if (rebuild) out.reserve(inlines.size());
    for (Inline& node : inlines) {
        if (auto* e = node.as<inlines::EndoSimmere>()) {
            OVREN_TRY_STATUS(expand_inline_axiomas(e->content, table, sources));
        } else if (auto* d = node.as<inlines::Diaphane>()) {
            OVREN_TRY_STATUS(expand_inline_axiomas(d->content, table, sources));
        } else if (auto* def = node.as<inlines::EndoAxioma>()) {
            // The body is expanded before it is stored, so a copy of it needs no further pass. It
            // also means that a definition referring to its own name finds only an earlier
            // definition of that name, or fails.
            OVREN_TRY_STATUS(expand_inline_axiomas(def->content, table, sources));
            AxiomaBody body;
            body.inlines = std::move(def->content);
            // A repeated name changes what later references get; copies already made keep the old
            // body. Inline and block definitions share these names, so either kind can replace the
            // other.
            table.definitions.insert_or_assign(std::move(def->onym), std::move(body));
            continue;
        } else if (auto* ref = node.as<inlines::AxiomaRef>()) {
            // The replacement is a separate copy, so moving its nodes out leaves the stored body
            // intact for the next reference.
            OVREN_TRY(Inlines replacement, inline_replacement(*ref, table, sources));
            for (Inline& r : replacement) out.push_back(std::move(r));
            continue;
        }
        if (rebuild) out.push_back(std::move(node));
    }
    if (rebuild) inlines = std::move(out);
    return {};
}

// The table has no scopes: a definition inside a ParaSimmere or a Paradiaphane stays in force for
// the blocks after it. Kinds not tested here pass unchanged, so the text of an Enlexis block is
// not searched for references.
Status expand_axiomas(Blocks& blocks, AxiomaTable& table, const EnlexisSources& sources) {
    bool rebuild = std::any_of(blocks.begin(), blocks.end(), [](const Block& block) {
        return block.kind() == BlockKind::ParaAxioma || block.kind() == BlockKind::AxiomaRef;
    });
    Blocks out;
    if (rebuild) out.reserve(blocks.size());
    for (Block& block : blocks) {
        if (auto* p = block.as<blocks::Paragraph>()) {
            OVREN_TRY_STATUS(expand_inline_axiomas(p->inlines, table, sources));
        } else if (auto* s = block.as<blocks::ParaSimmere>()) {
            // The order matters: a definition in the lemma is in force for the grammata and the
            // hypograph, but not the other way round.
            OVREN_TRY_STATUS(expand_inline_axiomas(s->lemma, table, sources));
            OVREN_TRY_STATUS(expand_axiomas(s->grammata, table, sources));
            OVREN_TRY_STATUS(expand_inline_axiomas(s->hypograph, table, sources));
        } else if (auto* st = block.as<blocks::Stichoi>()) {
            OVREN_TRY_STATUS(expand_inline_axiomas(st->lemma, table, sources));
            OVREN_TRY_STATUS(expand_strophes(st->strophes, table, sources));
            OVREN_TRY_STATUS(expand_inline_axiomas(st->hypograph, table, sources));
        } else if (auto* d = block.as<blocks::Paradiaphane>()) {
            OVREN_TRY_STATUS(expand_axiomas(d->blocks, table, sources));
        } else if (auto* g = block.as<blocks::Englossis>()) {
            OVREN_TRY_STATUS(expand_axiomas(g->blocks, table, sources));
        } else if (auto* def = block.as<blocks::ParaAxioma>()) {
            // References inside the body are charged here, and their content again whenever the
            // body is copied. If one definition measures 133 and a second holds two references to
            // it, storing the second charges 266 and each reference to it another 266.
            OVREN_TRY_STATUS(expand_axiomas(def->blocks, table, sources));
            AxiomaBody body;
            body.block = true;
            body.blocks = std::move(def->blocks);
            table.definitions.insert_or_assign(std::move(def->onym), std::move(body));
            continue;
        } else if (auto* ref = block.as<blocks::AxiomaRef>()) {
            OVREN_TRY(Blocks replacement, block_replacement(*ref, table, sources));
            // A body without blocks adds nothing, so the reference just disappears.
            for (Block& r : replacement) out.push_back(std::move(r));
            continue;
        }
        if (rebuild) out.push_back(std::move(block));
    }
    if (rebuild) blocks = std::move(out);
    return {};
}

}  // namespace ovren
