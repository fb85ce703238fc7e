// Applying a morphism to a document: the check for sims without a rule, the group pass with
// its stack of open regions, the sim rules on blocks and inlines, and the onym, deixis and
// taxis checks on the result; and carrying a document along a route of morphisms.
#include <algorithm>

#include "kanonizo/kanonizo.hpp"
#include "morph.hpp"
#include "text.hpp"

namespace ovren {
namespace {

// The result points into morphism.rules, so it holds as long as the morphism is alive and
// unchanged. Null means the sim has no rule, which callers treat differently from a Drop.
const SimRule* rule_of(const Morphism& morphism, const std::string& symbol) {
    auto it = morphism.rules.find(symbol);
    return it == morphism.rules.end() ? nullptr : &it->second;
}

// Null when the target dialektos does not define the symbol; callers then leave a block or inline
// as it was written rather than failing.
const SimDef* target_def(const Morphism& morphism, const std::string& symbol) {
    auto it = morphism.target_dialektos.sims.find(symbol);
    return it == morphism.target_dialektos.sims.end() ? nullptr : &it->second;
}

// Whether a simmere built for the target closes with a mirrored symbol.
bool target_mirrored(const Morphism& morphism, const std::string& symbol) {
    // Used for simmeres created here from scratch, which have no earlier closing form to keep; a
    // symbol without a definition gets the mirrored form.
    const SimDef* def = target_def(morphism, symbol);
    return def ? def->mirrored : true;
}

// The rules are searched in order, so if two share a trigger the first one wins.
const GroupRule* group_rule_for(const Morphism& morphism, const std::string& trigger) {
    for (const GroupRule& rule : morphism.group_rules)
        if (rule.trigger == trigger) return &rule;
    return nullptr;
}

// The group rule of a paragraph made of one endo-simmere whose symbol is a trigger.
const GroupRule* trigger_paragraph_rule(const Block& block, const Morphism& morphism) {
    // The endo-simmere must be the paragraph's sole inline. With even one more inline beside it,
    // the paragraph is ordinary text and the same symbol needs a sim rule of its own.
    const auto* paragraph = block.as<blocks::Paragraph>();
    if (!paragraph || paragraph->inlines.size() != 1) return nullptr;
    const auto* endo = paragraph->inlines.front().as<inlines::EndoSimmere>();
    return endo ? group_rule_for(morphism, endo->symbol) : nullptr;
}

// Appends without looking for duplicates, so a genos already present can occur twice.
void append(std::vector<std::string>& to, const std::vector<std::string>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// --- Unmapped sims ----------------------------------------------------------------------

void collect_unmapped_inlines(const Inlines& list, const Morphism& morphism,
                              std::vector<std::string>& out) {
    // Names go out once per occurrence, repeats included; apply_morphism sorts and reduces them.
    for (const Inline& node : list) {
        if (const auto* endo = node.as<inlines::EndoSimmere>()) {
            if (!rule_of(morphism, endo->symbol)) out.push_back(endo->symbol);
            collect_unmapped_inlines(endo->content, morphism, out);
        } else if (const auto* diaphane = node.as<inlines::Diaphane>()) {
            collect_unmapped_inlines(diaphane->content, morphism, out);
        } else if (const auto* monosim = node.as<inlines::Monosim>()) {
            if (!rule_of(morphism, monosim->symbol)) out.push_back(monosim->symbol);
        } else if (const auto* deixis = node.as<inlines::Deixis>()) {
            // A deixis may be covered by a sim rule or by a group rule, because
            // rewrite_inline_into can follow either one. An endo-simmere inside running text gets
            // no such choice and needs a sim rule.
            if (!rule_of(morphism, deixis->symbol) && !group_rule_for(morphism, deixis->symbol))
                out.push_back(deixis->symbol);
        }
    }
}

// --- Inline rewriting -------------------------------------------------------------------

void rewrite_inline_into(Inline& node, const Morphism& morphism, Inlines& out) {
    // Moves the node to `out`, or puts nothing there, or puts several nodes there, so callers
    // build a fresh list instead of editing in place. The rule variant is tested for Rename and
    // Drop first, which leaves Dissolve as the alternative that std::get may read.
    if (auto* endo = node.as<inlines::EndoSimmere>()) {
        const SimRule* rule = rule_of(morphism, endo->symbol);
        if (const auto* rename = rule ? std::get_if<simrule::Rename>(rule) : nullptr) {
            endo->symbol = rename->target;
            // A target symbol without a definition keeps the closing form the simmere already had.
            if (const SimDef* def = target_def(morphism, endo->symbol)) endo->mirrored = def->mirrored;
            append(endo->episim.genoses, rename->genoses);
            rewrite_inlines(endo->content, morphism);
        } else if (rule && std::holds_alternative<simrule::Drop>(*rule)) {
            return;
        } else if (rule && std::get<simrule::Dissolve>(*rule).mode == DissolveMode::Unwrap) {
            rewrite_inlines(endo->content, morphism);
            // The simmere's episim goes away with its shell; just the rewritten content is spliced
            // into the surrounding list.
            for (Inline& inner : endo->content) out.push_back(std::move(inner));
            return;
        } else {
            // No rule (or an extract, which reading refuses for an endo-simmere).
            rewrite_inlines(endo->content, morphism);
        }
    } else if (auto* monosim = node.as<inlines::Monosim>()) {
        const SimRule* rule = rule_of(morphism, monosim->symbol);
        if (const auto* rename = rule ? std::get_if<simrule::Rename>(rule) : nullptr) {
            monosim->symbol = rename->target;
            append(monosim->episim.genoses, rename->genoses);
        } else if (rule && std::holds_alternative<simrule::Drop>(*rule)) {
            return;
        }
    } else if (auto* deixis = node.as<inlines::Deixis>()) {
        // The sim rule is asked first, so a group rule for the same symbol decides the new name
        // only when there is no sim rule. For example, a group rule with trigger `a` and wrapper
        // `b` turns a deixis to `a` into one to `b`, matching the wrapper block that receives the
        // trigger's episim.
        if (const SimRule* rule = rule_of(morphism, deixis->symbol)) {
            const auto* rename = std::get_if<simrule::Rename>(rule);
            if (!rename) return;  // its sim is dropped or dissolved: nothing left to point at
            deixis->symbol = rename->target;
        } else if (const GroupRule* group = group_rule_for(morphism, deixis->symbol)) {
            // Follows what the group rule makes of the trigger, which keeps the onym.
            if (const auto* wrap = std::get_if<groupaction::Group>(&group->action))
                deixis->symbol = wrap->wrapper;
            else if (const auto* relabel = std::get_if<groupaction::Relabel>(&group->action))
                deixis->symbol = relabel->sim;
            else
                return;
        }
    } else if (auto* diaphane = node.as<inlines::Diaphane>()) {
        rewrite_inlines(diaphane->content, morphism);
    }
    out.push_back(std::move(node));
}

// --- Block rewriting --------------------------------------------------------------------

// The parts of a para-simmere or named verse block that a rename adjusts.
struct SimParts {
    // These are references into the block itself, so a SimParts must not outlive it. They let
    // rename_parts serve two block types that share no base here.
    bool& mirrored;
    Taxis& taxis;
    Inlines& lemma;
    Inlines& hypograph;
    EpisimSuffix& episim;
};
template <typename SimBlock>
SimParts parts_of(SimBlock& block) {
    return {block.mirrored, block.taxis, block.lemma, block.hypograph, block.episim};
}

// Under a rename onto a sim the target defines, the block takes the definition's closing
// form and loses the parts the definition forbids; the rule's genoses follow its own.
void rename_parts(SimParts parts, const simrule::Rename& rename, const Morphism& morphism) {
    // Without a definition in the target the block keeps its closing form and its parts, and just
    // gains the genoses. A definition that has no para form still sets the closing form. Parts the
    // target requires but the block lacks are not invented.
    if (const SimDef* def = target_def(morphism, rename.target)) {
        parts.mirrored = def->mirrored;
        if (const simform::Para* para = def->para()) {
            if (para->taxis == Presence::Forbidden) parts.taxis = Taxis::absent();
            if (para->lemma == Presence::Forbidden) parts.lemma.clear();
            if (para->hypograph == Presence::Forbidden) parts.hypograph.clear();
        }
    }
    append(parts.episim.genoses, rename.genoses);
}

// The blocks that replace an extracted para-simmere: its lemma as a heading paragraph
// (plain, or in the heading sim), then its grammata.
void extract_into(blocks::ParaSimmere& block, const simrule::Dissolve& rule,
                  const Morphism& morphism, Blocks& out) {
    // The lemma is rewritten before the emptiness test, since rules can remove its last inline,
    // and then no heading paragraph is made. The block's taxis, hypograph and episim are not
    // carried over.
    rewrite_inlines(block.lemma, morphism);
    apply_morph_rules(block.grammata, morphism);
    if (!block.lemma.empty()) {
        if (rule.mode == DissolveMode::ExtractHeading) {
            inlines::EndoSimmere heading;
            // rule.sim is already a symbol of the target, so the heading is built after the
            // rewriting and is not itself looked up among the rules.
            heading.symbol = rule.sim;
            heading.content = std::move(block.lemma);
            heading.episim.genoses = rule.genoses;
            heading.mirrored = target_mirrored(morphism, rule.sim);
            Inlines one;
            one.emplace_back(std::move(heading));
            out.emplace_back(blocks::Paragraph{std::move(one)});
        } else {
            out.emplace_back(blocks::Paragraph{std::move(block.lemma)});
        }
    }
    for (Block& inner : block.grammata) out.push_back(std::move(inner));
}

// A line whose inlines are all dropped stays as an empty line, so the number of lines and strophes
// is preserved.
void rewrite_stichoi_inlines(blocks::Stichoi& verse, const Morphism& morphism) {
    rewrite_inlines(verse.lemma, morphism);
    for (Strophe& strophe : verse.strophes)
        for (StichosLine& line : strophe) rewrite_inlines(line, morphism);
    rewrite_inlines(verse.hypograph, morphism);
}

// Consumes `block` and appends zero, one or many blocks to `out`. Nested block lists go through
// apply_morph_rules, so they get the group pass as well as the sim rules.
void rewrite_block_into(Block& block, const Morphism& morphism, Blocks& out) {
    if (auto* para = block.as<blocks::ParaSimmere>()) {
        const SimRule* rule = rule_of(morphism, para->symbol);
        // Without a rule the block goes out whole, with its contents not rewritten. apply_morphism
        // rejects such a document before it gets here.
        if (!rule) {
            out.push_back(std::move(block));
            return;
        }
        if (const auto* rename = std::get_if<simrule::Rename>(rule)) {
            para->symbol = rename->target;
            // Runs before the parts are rewritten, so a lemma or hypograph the target forbids is
            // already empty by then.
            rename_parts(parts_of(*para), *rename, morphism);
            rewrite_inlines(para->lemma, morphism);
            apply_morph_rules(para->grammata, morphism);
            rewrite_inlines(para->hypograph, morphism);
            out.push_back(std::move(block));
            return;
        }
        if (std::holds_alternative<simrule::Drop>(*rule)) return;
        const auto& dissolve = std::get<simrule::Dissolve>(*rule);
        if (dissolve.mode == DissolveMode::Unwrap) {
            // Unwrapping keeps the grammata alone; lemma, hypograph, taxis and episim are lost.
            apply_morph_rules(para->grammata, morphism);
            for (Block& inner : para->grammata) out.push_back(std::move(inner));
        } else {
            extract_into(*para, dissolve, morphism, out);
        }
        return;
    }
    if (auto* verse = block.as<blocks::Stichoi>()) {
        // A verse block without a symbol has no rule to look up, yet its inlines are still
        // rewritten below.
        const SimRule* rule = verse->symbol ? rule_of(morphism, *verse->symbol) : nullptr;
        if (rule && std::holds_alternative<simrule::Drop>(*rule)) return;
        if (const auto* rename = rule ? std::get_if<simrule::Rename>(rule) : nullptr) {
            verse->symbol = rename->target;
            rename_parts(parts_of(*verse), *rename, morphism);
        }
        // A dissolve of a verse block is refused when the morphism is read.
        rewrite_stichoi_inlines(*verse, morphism);
        out.push_back(std::move(block));
        return;
    }
    if (auto* paragraph = block.as<blocks::Paragraph>()) {
        rewrite_inlines(paragraph->inlines, morphism);
        // A paragraph that held nothing but dropped inlines disappears instead of staying behind
        // empty.
        if (!paragraph->inlines.empty()) out.push_back(std::move(block));
        return;
    }
    if (auto* diaphane = block.as<blocks::Paradiaphane>()) {
        apply_morph_rules(diaphane->blocks, morphism);
    } else if (auto* englossis = block.as<blocks::Englossis>()) {
        // A passage in another dialektos is passed through untouched, because the rules speak of
        // the source's sims. collect_unmapped_sims applies the same test, so such a passage cannot
        // cause an unmapped-sim error either.
        if (englossis->dialektos == morphism.source) {
            apply_morph_rules(englossis->blocks, morphism);
            englossis->dialektos = morphism.target;
        }
    }
    out.push_back(std::move(block));
}

// --- The group pass ---------------------------------------------------------------------

struct Region {
    // Wrap becomes a para-simmere on closing, Drop discards its blocks, and Pass hands them to the
    // enclosing list. The wrapper, lemma and episim fields matter for Wrap alone.
    enum class Kind : std::uint8_t { Wrap, Drop, Pass };
    Blocks blocks;
    Kind kind = Kind::Pass;
    // Nesting rank: a region with a lower order can enclose one with a higher order, not the
    // reverse.
    std::uint64_t order = 0;
    std::string wrapper;
    Inlines lemma;
    EpisimSuffix episim;
};

// Turns a flat run of blocks into nested regions. A trigger paragraph closes open regions of equal
// or higher order and opens its own; other blocks are rewritten into the innermost open region.
// The orders on the stack therefore rise strictly from bottom to top. With orders 1, 2, 2, 1, the
// second 2 closes the first and lands inside the region of order 1, and the last 1 closes both.
class GroupPass {
public:
    explicit GroupPass(const Morphism& morphism) : morphism_(morphism) {}

    // The reference may dangle once a region is opened or closed, since the stack can reallocate
    // or shrink, so fetch it again after either step.
    Blocks& current() { return stack_.empty() ? output_ : stack_.back().blocks; }

    void close_region() {
        Region region = std::move(stack_.back());
        stack_.pop_back();
        // Must come after the pop: before it, current() would be the region being closed, not its
        // parent.
        Blocks& enclosing = current();
        switch (region.kind) {
            case Region::Kind::Wrap: {
                blocks::ParaSimmere wrapper;
                // Has to precede the next line, which moves the name out of the region.
                wrapper.mirrored = target_mirrored(morphism_, region.wrapper);
                wrapper.symbol = std::move(region.wrapper);
                wrapper.taxis = Taxis::absent();
                wrapper.lemma = std::move(region.lemma);
                wrapper.grammata = std::move(region.blocks);
                wrapper.episim = std::move(region.episim);
                enclosing.emplace_back(std::move(wrapper));
                break;
            }
            // The collected blocks are destroyed with the region, including whatever inner regions
            // had already been folded into it.
            case Region::Kind::Drop: break;
            case Region::Kind::Pass:
                for (Block& block : region.blocks) enclosing.push_back(std::move(block));
                break;
        }
    }

    void open(Region::Kind kind, std::uint64_t order) {
        Region region;
        region.kind = kind;
        region.order = order;
        stack_.push_back(std::move(region));
    }

    void trigger(Block& block, const GroupRule& rule) {
        while (!stack_.empty() && stack_.back().order >= rule.order) close_region();
        // The casts need no null check because trigger_paragraph_rule has just matched this exact
        // shape. The endo-simmere is moved out, so the paragraph is spent afterwards.
        inlines::EndoSimmere endo =
            std::move(*block.as<blocks::Paragraph>()->inlines.front().as<inlines::EndoSimmere>());
        // The content follows the sim rules, but the trigger's own symbol is governed by the group
        // rule.
        rewrite_inlines(endo.content, morphism_);
        if (const auto* group = std::get_if<groupaction::Group>(&rule.action)) {
            append(endo.episim.genoses, group->genoses);
            open(Region::Kind::Wrap, rule.order);
            // Taken after open(), whose push_back could have invalidated an earlier reference.
            Region& region = stack_.back();
            region.wrapper = group->wrapper;
            // When the trigger is not used as lemma, its content is discarded.
            if (group->trigger_as_lemma) region.lemma = std::move(endo.content);
            // The trigger's onym moves to the wrapper, which is what lets a deixis renamed to the
            // wrapper still find its target.
            region.episim = std::move(endo.episim);
        } else if (std::holds_alternative<groupaction::Deplain>(rule.action)) {
            // Emitted before the region opens, so the plain paragraph stands in the enclosing list
            // ahead of the blocks that follow. The trigger's episim is dropped, and
            // rewrite_inline_into removes deixes to it accordingly.
            if (!endo.content.empty())
                current().emplace_back(blocks::Paragraph{std::move(endo.content)});
            open(Region::Kind::Pass, rule.order);
        } else if (const auto* relabel = std::get_if<groupaction::Relabel>(&rule.action)) {
            append(endo.episim.genoses, relabel->genoses);
            inlines::EndoSimmere label;
            label.symbol = relabel->sim;
            label.content = std::move(endo.content);
            label.episim = std::move(endo.episim);
            label.mirrored = target_mirrored(morphism_, relabel->sim);
            Inlines one;
            one.emplace_back(std::move(label));
            current().emplace_back(blocks::Paragraph{std::move(one)});
            open(Region::Kind::Pass, rule.order);
        } else if (std::holds_alternative<groupaction::RegionDrop>(rule.action)) {
            // Everything up to the next trigger of equal or lower order goes. With a drop of order
            // 2, a group of order 3 inside it is lost too, while a trigger of order 2 or 1 ends
            // the loss.
            open(Region::Kind::Drop, rule.order);
        } else {
            // The trigger paragraph vanishes along with its content, but the blocks after it are
            // kept.
            open(Region::Kind::Pass, rule.order);
        }
    }

    // Regions still open at the end of the input are closed innermost first, so the list's end
    // acts as a final boundary.
    Blocks run(Blocks input) {
        for (Block& block : input) {
            if (const GroupRule* rule = trigger_paragraph_rule(block, morphism_)) {
                trigger(block, *rule);
            } else {
                rewrite_block_into(block, morphism_, current());
            }
        }
        while (!stack_.empty()) close_region();
        // Empties the member, so a GroupPass serves a single run.
        return std::move(output_);
    }

private:
    const Morphism& morphism_;
    Blocks output_;
    std::vector<Region> stack_;
};

}  // namespace

// Defined outside the anonymous namespace and mutually recursive with rewrite_inline_into.
// Neighbouring text nodes brought together by an unwrap are left separate.
void rewrite_inlines(Inlines& list, const Morphism& morphism) {
    Inlines out;
    out.reserve(list.size());
    for (Inline& node : list) rewrite_inline_into(node, morphism, out);
    list = std::move(out);
}

void rewrite_blocks(Blocks& list, const Morphism& morphism) {
    Blocks out;
    out.reserve(list.size());
    for (Block& block : list) rewrite_block_into(block, morphism, out);
    list = std::move(out);
}

// A nested list gets a GroupPass of its own, with an empty stack. A trigger inside a
// para-simmere's grammata therefore cannot close a region outside it, nor can its region reach
// past that block.
void apply_morph_rules(Blocks& list, const Morphism& morphism) {
    if (morphism.group_rules.empty()) {
        rewrite_blocks(list, morphism);
        return;
    }
    GroupPass pass(morphism);
    list = pass.run(std::move(list));
}

// Descends without regard to what the rules will do, so a sim inside a block that is to be dropped
// still needs a rule.
void collect_unmapped_sims(const Blocks& list, const Morphism& morphism,
                           std::vector<std::string>& out) {
    for (const Block& block : list) {
        if (const auto* paragraph = block.as<blocks::Paragraph>()) {
            // A trigger paragraph is covered by its group rule, so its symbol is not reported, but
            // its content is checked like other inlines.
            if (!morphism.group_rules.empty() && trigger_paragraph_rule(block, morphism))
                collect_unmapped_inlines(
                    paragraph->inlines.front().as<inlines::EndoSimmere>()->content, morphism, out);
            else
                collect_unmapped_inlines(paragraph->inlines, morphism, out);
        } else if (const auto* para = block.as<blocks::ParaSimmere>()) {
            if (!rule_of(morphism, para->symbol)) out.push_back(para->symbol);
            collect_unmapped_inlines(para->lemma, morphism, out);
            collect_unmapped_sims(para->grammata, morphism, out);
            collect_unmapped_inlines(para->hypograph, morphism, out);
        } else if (const auto* verse = block.as<blocks::Stichoi>()) {
            if (verse->symbol && !rule_of(morphism, *verse->symbol)) out.push_back(*verse->symbol);
            collect_unmapped_inlines(verse->lemma, morphism, out);
            for (const Strophe& strophe : verse->strophes)
                for (const StichosLine& line : strophe)
                    collect_unmapped_inlines(line, morphism, out);
            collect_unmapped_inlines(verse->hypograph, morphism, out);
        } else if (const auto* diaphane = block.as<blocks::Paradiaphane>()) {
            collect_unmapped_sims(diaphane->blocks, morphism, out);
        } else if (const auto* englossis = block.as<blocks::Englossis>()) {
            if (englossis->dialektos == morphism.source)
                collect_unmapped_sims(englossis->blocks, morphism, out);
        }
    }
}

// The source document is left alone: the work is done on a copy, and the checks run on the
// rewritten result.
Result<Document> apply_morphism(const Document& document, const Morphism& morphism) {
    if (document.dialektos != morphism.source)
        return Error(ErrorKind::InvalidMorphism, "document declares `" + document.dialektos +
                                                     "` but the morphism is from `" +
                                                     morphism.source + "`");
    std::vector<std::string> unmapped;
    collect_unmapped_sims(document.blocks, morphism, unmapped);
    if (!unmapped.empty()) {
        // std::unique removes neighbouring repeats alone, so the sort has to come first. Names
        // found as `b`, `a`, `b` are reported as `a, b`.
        std::sort(unmapped.begin(), unmapped.end());
        unmapped.erase(std::unique(unmapped.begin(), unmapped.end()), unmapped.end());
        return Error(ErrorKind::UnmappedSims, morph_detail::join_texts(unmapped, ", "));
    }

    Document result;
    result.dialektos = morphism.target;
    result.blocks = document.blocks;
    apply_morph_rules(result.blocks, morphism);

    // Onyms are gathered after the rewriting, so one that vanished with a dropped or unwrapped sim
    // does not count as declared. The whole tree is gathered before the deixes are checked, so a
    // deixis may stand ahead of its target.
    DeclaredOnyms declared;
    collect_declared_onyms(result.blocks, declared);
    OVREN_TRY_STATUS(check_deixis_references(result.blocks, declared));
    // Comes last because the rules can remove, unwrap and wrap blocks and take away taxis, so just
    // the final tree has the right sequence.
    OVREN_TRY_STATUS(number_taxis(result.blocks, {}, TaxisScope{}));
    return result;
}

// Every intermediate document must pass apply_morphism's checks in full, and the first error ends
// the route. Since a result declares its morphism's target, a next step with a different source is
// refused.
Result<Document> apply_route_staged(const Document& document, const MorphismRoute& route) {
    if (route.empty()) return Error(ErrorKind::InvalidMorphism, "empty morphism route");
    OVREN_TRY(Document current, apply_morphism(document, route.front()));
    for (std::size_t i = 1; i < route.size(); ++i) {
        OVREN_TRY(Document next, apply_morphism(current, route[i]));
        current = std::move(next);
    }
    return current;
}

Result<Document> apply_morphism_route(const Document& document, const MorphismRoute& route) {
    if (route.empty()) return Error(ErrorKind::InvalidMorphism, "empty morphism route");
    if (route.size() == 1) return apply_morphism(document, route.front());
    // Fusion runs from the left: for three steps, the first two are composed and that result is
    // composed with the third. The loop tests ok() before reading *fused, so it stops at the first
    // refusal.
    Result<Morphism> fused = compose_morphisms(route[0], route[1]);
    for (std::size_t i = 2; fused.ok() && i < route.size(); ++i)
        fused = compose_morphisms(*fused, route[i]);
    // A refused fusion is no failure: the route is then applied one step at a time.
    if (!fused.ok()) return apply_route_staged(document, route);
    // An error from applying the fused morphism is returned as it is; the staged way is taken when
    // composing fails, not when applying does.
    return apply_morphism(document, *fused);
}

}  // namespace ovren
