// Inline rendering: each inline node through the rule its pattern selects.
#include "exo/render_common.hpp"

namespace ovren {

using namespace exo_detail;

namespace {

// Exact match over the rule's list; an empty list matches nothing. render_inlines_except_named
// uses the answer to decide which nodes to leave out.
bool is_named_slot(const ExoRule& rule, const std::string& symbol) {
    for (const std::string& s : rule.named_slots)
        if (s == symbol) return true;
    return false;
}

// A node's rule filled with its rendered grammata, its genoses and onym; named slots read
// from its content.
Result<std::string> render_with_grammata(ExoRenderContext& context, const ExoRule& rule,
                                         const std::string& grammata, const EpisimSuffix& episim,
                                         const Inlines& content) {
    // The joined string sits in a local that lives until render_template returns, so the slot
    // values stay valid even where they only refer to it. The same goes for content, which is
    // passed by pointer.
    std::string genoses = join_genoses(episim.genoses);
    SlotValues values;
    values.grammata = grammata;
    values.genoses = genoses;
    values.onym = onym_or_empty(episim);
    values.named_inlines = &content;
    return render_template(context, rule.template_pieces, values);
}

// Text carries no genoses, so the lookup passes an empty list. With a rule, the text enters the
// content slot unescaped, leaving its treatment to the template.
Result<std::string> render_text(ExoRenderContext& context, const inlines::Text& node) {
    static const ExoPattern pattern = ExoPattern::structural("text");
    OVREN_TRY(const ExoRule* rule, find_exo_rule(*context.exomorphosis, pattern, {}));
    // A missing rule is no error for text: it falls back to the escaped text itself.
    if (!rule) return escape_exo_text(context, node.text);
    SlotValues values;
    values.content = node.text;
    return render_template(context, rule->template_pieces, values);
}

Result<std::string> render_endo(ExoRenderContext& context, const inlines::EndoSimmere& node) {
    OVREN_TRY(const ExoRule* rule, find_exo_rule(*context.exomorphosis,
                                                 ExoPattern::sim(node.symbol), node.episim.genoses));
    if (!rule) return no_exo_rule_error(node.symbol);
    std::string grammata;
    {
        // The raw depth is raised only while the content renders. The inner braces end the guard
        // before render_with_grammata runs, so the rule's own template is filled at the raw depth
        // found on entry; an early return from OVREN_TRY restores it as well.
        RawGuard raw(context, template_uses_slot(rule->template_pieces,
                                                 SlotKind::of(SlotKind::Tag::Grammata)));
        OVREN_TRY(grammata, render_inlines_except_named(context, *rule, node.content));
    }
    return render_with_grammata(context, *rule, grammata, node.episim, node.content);
}

// The verbatim text goes in as content without any nested rendering. Unlike render_text there is
// no fallback, so an exomorphosis without this rule fails on the first such node.
Result<std::string> render_enlexis(ExoRenderContext& context, const inlines::Enlexis& node) {
    static const ExoPattern pattern = ExoPattern::structural("verbatim-inline");
    OVREN_TRY(const ExoRule* rule,
              find_exo_rule(*context.exomorphosis, pattern, node.episim.genoses));
    if (!rule) return no_exo_rule_error("*verbatim-inline");
    std::string genoses = join_genoses(node.episim.genoses);
    SlotValues values;
    values.content = node.text;
    values.genoses = genoses;
    values.onym = onym_or_empty(node.episim);
    return render_template(context, rule->template_pieces, values);
}

Result<std::string> render_diaphane(ExoRenderContext& context, const inlines::Diaphane& node) {
    static const ExoPattern pattern = ExoPattern::structural("diaphane-inline");
    OVREN_TRY(const ExoRule* rule,
              find_exo_rule(*context.exomorphosis, pattern, node.episim.genoses));
    // Without a rule the wrapper disappears: its content renders in full, and its genoses and onym
    // leave no trace in the output.
    if (!rule) return render_inlines(context, node.content);
    // A raw grammata slot here does not stop the content's escaping.
    OVREN_TRY(std::string grammata, render_inlines_except_named(context, *rule, node.content));
    return render_with_grammata(context, *rule, grammata, node.episim, node.content);
}

// The lookup uses the same sim pattern as render_endo, so one symbol's rules serve both node
// kinds. Here the node supplies a param and no nested content, so grammata and the named slots are
// left unset.
Result<std::string> render_monosim(ExoRenderContext& context, const inlines::Monosim& node) {
    OVREN_TRY(const ExoRule* rule, find_exo_rule(*context.exomorphosis,
                                                 ExoPattern::sim(node.symbol), node.episim.genoses));
    if (!rule) return no_exo_rule_error(node.symbol);
    std::string genoses = join_genoses(node.episim.genoses);
    SlotValues values;
    values.param = node.param;
    values.genoses = genoses;
    values.onym = onym_or_empty(node.episim);
    return render_template(context, rule->template_pieces, values);
}

Result<std::string> render_anchor(ExoRenderContext& context, const inlines::OnymAnchor& node) {
    static const ExoPattern pattern = ExoPattern::structural("onym-anchor");
    OVREN_TRY(const ExoRule* rule, find_exo_rule(*context.exomorphosis, pattern, {}));
    if (!rule) return no_exo_rule_error("*onym-anchor");
    SlotValues values;
    values.onym = node.onym;
    return render_template(context, rule->template_pieces, values);
}

Result<std::string> render_milestone(ExoRenderContext& context, const inlines::Milestone& node) {
    const auto& genoses = node.episim.genoses;
    OVREN_TRY(const ExoRule* rule,
              find_exo_rule(*context.exomorphosis, ExoPattern::milestone(node.scheme), genoses));
    // The second lookup drops the scheme, so a general milestone rule serves as the fallback. For
    // a node with scheme "page", a rule for "page" wins; only if none is found for these genoses
    // is the schemeless pattern tried. An error from either lookup returns at once.
    if (!rule) {
        OVREN_TRY(rule, find_exo_rule(*context.exomorphosis, ExoPattern::milestone(), genoses));
    }
    if (!rule) return no_exo_rule_error("*milestone");
    std::string joined = join_genoses(genoses);
    SlotValues values;
    values.scheme = node.scheme;
    values.value = node.value;
    values.genoses = joined;
    return render_template(context, rule->template_pieces, values);
}

Result<std::string> render_deixis(ExoRenderContext& context, const inlines::Deixis& node) {
    OVREN_TRY(const ExoRule* rule,
              find_exo_rule(*context.exomorphosis, ExoPattern::deixis(node.symbol),
                            node.episim.genoses));
    if (!rule) return no_exo_rule_error("*deixis " + node.symbol);
    std::string genoses = join_genoses(node.episim.genoses);
    // The pointer's text: what its target reads as, not the (possibly generated) onym.
    std::string_view label = node.onym;
    // Stays empty when there are no targets, the onym has no body, the rule does not read
    // grammata, or the body was already carried.
    std::string body;
    if (ExoPointerTargets* targets = context.targets) {
        auto found = targets->labels.find(node.onym);
        if (found != targets->labels.end()) label = found->second;
        // A rule that reads `grammata` carries the target's body here, once per target.
        auto target = targets->bodies.find(node.onym);
        // The order of these tests matters. The insert comes last, so a pointer whose rule ignores
        // grammata does not use up the target's one turn. It also comes before render_blocks, so a
        // pointer to the same target inside that body finds it taken and gets an empty body
        // instead of recursing. With two pointers to "n1", the first insert succeeds and renders
        // the body; the second reports false and leaves it empty.
        if (target != targets->bodies.end() &&
            template_reads_slot(rule->template_pieces, SlotKind::Tag::Grammata) &&
            targets->carried.insert(node.onym).second) {
            OVREN_TRY(body, render_blocks(context, *target->second));
        }
    }
    // The label is escaped here, whether it came from the labels or fell back to the onym, while
    // the onym slot receives the onym as it stands.
    std::string lemma = escape_exo_text(context, label);
    SlotValues values;
    values.onym = node.onym;
    values.genoses = genoses;
    values.lemma = lemma;
    values.grammata = body;
    return render_template(context, rule->template_pieces, values);
}

}  // namespace

// Every nested inline passes through here, so this is where depth is counted. The count lives in
// the context and covers nesting, not siblings: a depth of 512 still renders and 513 fails. The
// guard lowers it again on every return.
Result<std::string> render_inline(ExoRenderContext& context, const Inline& node) {
    DepthGuard guard(context);
    if (guard.too_deep()) return too_deep_error();
    switch (node.kind()) {
        case InlineKind::Text: return render_text(context, *node.as<inlines::Text>());
        case InlineKind::EndoSimmere: return render_endo(context, *node.as<inlines::EndoSimmere>());
        case InlineKind::Enlexis: return render_enlexis(context, *node.as<inlines::Enlexis>());
        case InlineKind::Diaphane: return render_diaphane(context, *node.as<inlines::Diaphane>());
        case InlineKind::Monosim: return render_monosim(context, *node.as<inlines::Monosim>());
        case InlineKind::OnymAnchor: return render_anchor(context, *node.as<inlines::OnymAnchor>());
        case InlineKind::Milestone: return render_milestone(context, *node.as<inlines::Milestone>());
        case InlineKind::Deixis: return render_deixis(context, *node.as<inlines::Deixis>());
        case InlineKind::EndoAxioma:
        case InlineKind::AxiomaRef:
            return unexpanded_error();
    }
    // Reached only if kind() yields a value outside the cases above; it keeps every path returning
    // a result.
    return unexpanded_error();
}

// Results are joined with no separator, and an empty list gives an empty string. The first failing
// node ends the loop and discards what was gathered.
Result<std::string> render_inlines(ExoRenderContext& context, const Inlines& nodes) {
    std::string out;
    for (const Inline& node : nodes) {
        OVREN_TRY(std::string text, render_inline(context, node));
        out += text;
    }
    return out;
}

// Leaves out the nodes that the rule's template reads as named slots, which would otherwise appear
// a second time in the running content. Only this level is filtered; deeper nodes fall to the rule
// of the node that holds them.
Result<std::string> render_inlines_except_named(ExoRenderContext& context, const ExoRule& rule,
                                                const Inlines& nodes) {
    if (rule.named_slots.empty()) return render_inlines(context, nodes);
    std::string out;
    for (const Inline& node : nodes) {
        // Only a Monosim can be skipped. With named slots {"title"}, a Monosim "title" is dropped,
        // while a Monosim "note" or an EndoSimmere "title" still renders.
        if (const auto* m = node.as<inlines::Monosim>(); m && is_named_slot(rule, m->symbol))
            continue;
        OVREN_TRY(std::string text, render_inline(context, node));
        out += text;
    }
    return out;
}

Result<std::string> render_slot_inlines(ExoRenderContext& context, const ExoRule& rule,
                                        const SlotKind& kind, const Inlines& nodes) {
    // Held until the function returns, so it covers both branches below.
    RawGuard raw(context, template_uses_slot(rule.template_pieces, kind));
    // A hypograph keeps all its nodes, even those whose symbol is one of the rule's named slots.
    if (kind.tag == SlotKind::Tag::Hypograph) return render_inlines(context, nodes);
    return render_inlines_except_named(context, rule, nodes);
}

}  // namespace ovren
