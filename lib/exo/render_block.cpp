// Block rendering: every block kind through the rule its patterns select, verse and
// tables, englossis blocks under other rule sets, and the export driver.
#include "exo/render_common.hpp"
#include "unicode/unicode.hpp"

namespace ovren {

using namespace exo_detail;

namespace {

// Only a numbered taxis gives text; any other kind gives an empty string, so the taxis slot is
// then filled with nothing.
std::string taxis_text(const Taxis& taxis) {
    return taxis.kind == Taxis::Kind::Number ? std::to_string(taxis.number) : std::string();
}

// Line feeds go between parts only, never after the last. An empty part still keeps its place:
// "a", "", "b" gives "a\n\nb", and an empty list gives an empty string.
std::string join_lines(const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += '\n';
        out += parts[i];
    }
    return out;
}

bool is_named_slot(const ExoRule& rule, const std::string& symbol) {
    for (const std::string& s : rule.named_slots)
        if (s == symbol) return true;
    return false;
}

// Walks forward one code point at a time. `next` runs ahead of `i`, so the first character that is
// not white space is looked at but not dropped. The result is a view into `s` and is valid only as
// long as that text is.
std::string_view trim_start_ws(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t next = i;
        if (!is_white_space(decode_utf8(s, next))) break;
        i = next;
    }
    return s.substr(i);
}

// The mirror of trim_start_ws, stepping backward by whole code points so that a multi-byte
// character is never cut. The result is again a view into `s`.
std::string_view trim_end_ws(std::string_view s) {
    std::size_t end = s.size();
    while (end > 0) {
        std::size_t start = end;
        if (!is_white_space(decode_utf8_backward(s, start))) break;
        end = start;
    }
    return s.substr(0, end);
}

// Renders `first` (when given) followed by `rest`, joined with line feeds.
Result<std::string> render_sequence(ExoRenderContext& context, const Block* first,
                                    std::span<const Block> rest) {
    std::string out;
    // Tracks whether a block was rendered, not whether text was produced. A block that renders to
    // an empty string still gets its line feed, so testing `out.empty()` instead would change the
    // output.
    bool any = false;
    if (first) {
        OVREN_TRY(out, render_block(context, *first));
        any = true;
    }
    for (const Block& block : rest) {
        OVREN_TRY(std::string text, render_block(context, block));
        if (any) out += '\n';
        out += text;
        any = true;
    }
    return out;
}

// Tries rules from the narrowest to the widest: a solo rule when the paragraph is one sim or
// monosim, then a paragraph rule tied to the enclosing sim, then the general paragraph rule. Only
// when the last is missing too is it an error.
Result<std::string> render_paragraph(ExoRenderContext& context, const blocks::Paragraph& para) {
    const Exomorphosis& exo = *context.exomorphosis;
    // The count is exact: a second inline, even a text of white space, sends the paragraph to the
    // general rules below.
    if (para.inlines.size() == 1) {
        if (const auto* endo = para.inlines[0].as<inlines::EndoSimmere>()) {
            OVREN_TRY(const ExoRule* rule, find_exo_rule(exo, ExoPattern::solo(endo->symbol),
                                                         endo->episim.genoses));
            if (rule) {
                // The content is rendered without the inlines that the rule's named slots claim.
                // The full content is still handed over as `named_inlines`, so those slots can
                // find theirs.
                OVREN_TRY(std::string grammata,
                          render_inlines_except_named(context, *rule, endo->content));
                std::string genoses = join_genoses(endo->episim.genoses);
                SlotValues values;
                values.grammata = grammata;
                values.genoses = genoses;
                values.onym = onym_or_empty(endo->episim);
                values.named_inlines = &endo->content;
                return render_template(context, rule->template_pieces, values);
            }
        } else if (const auto* mono = para.inlines[0].as<inlines::Monosim>()) {
            OVREN_TRY(const ExoRule* rule, find_exo_rule(exo, ExoPattern::solo(mono->symbol),
                                                         mono->episim.genoses));
            if (rule) {
                std::string genoses = join_genoses(mono->episim.genoses);
                SlotValues values;
                // A monosim fills the param slot where a sim would fill grammata, and no named
                // inlines are passed.
                values.param = mono->param;
                values.genoses = genoses;
                values.onym = onym_or_empty(mono->episim);
                return render_template(context, rule->template_pieces, values);
            }
        }
    }
    const ExoRule* rule = nullptr;
    // Only the innermost open sim is asked. A paragraph in sim b, itself inside sim a, can match a
    // rule for paragraphs in b but not one for paragraphs in a.
    if (!context.sim_stack.empty()) {
        OVREN_TRY(rule, find_exo_rule(exo, ExoPattern::in("*paragraph", context.sim_stack.back()), {}));
    }
    if (!rule) {
        static const ExoPattern paragraph = ExoPattern::structural("paragraph");
        OVREN_TRY(rule, find_exo_rule(exo, paragraph, {}));
    }
    if (!rule) return no_exo_rule_error("*paragraph");
    OVREN_TRY(std::string grammata, render_inlines_except_named(context, *rule, para.inlines));
    SlotValues values;
    values.grammata = grammata;
    values.named_inlines = &para.inlines;
    return render_template(context, rule->template_pieces, values);
}

// Picks the rule first, because the rule decides which monosims leave the body. The body is then
// rendered with this sim on the stack, and the lemma and hypograph after it has been taken off
// again.
Result<std::string> render_para_simmere(ExoRenderContext& context, const blocks::ParaSimmere& sim) {
    // A body is rendered once: where a pointer carried it (nothing is left here), else here,
    // and then no later pointer carries it again.
    if (context.targets && sim.episim.onym &&
        !context.targets->carried.insert(*sim.episim.onym).second)
        return std::string();
    const Exomorphosis& exo = *context.exomorphosis;
    const auto& genoses = sim.episim.genoses;

    // A term rule needs a lemma that is exactly one text node. White space at its ends is ignored,
    // so " Note " matches the term "Note", while a lemma holding any markup never matches a term.
    const ExoRule* term_rule = nullptr;
    if (sim.lemma.size() == 1) {
        if (const auto* text = sim.lemma[0].as<inlines::Text>()) {
            OVREN_TRY(term_rule, find_exo_rule(exo, ExoPattern::term(sim.symbol,
                                                        std::string(trim_white_space(text->text))),
                                               genoses));
        }
    }
    // The top of the stack is still the parent here, since this sim's own symbol is pushed only
    // when its body is rendered.
    const ExoRule* in_rule = nullptr;
    if (!context.sim_stack.empty()) {
        OVREN_TRY(in_rule, find_exo_rule(exo, ExoPattern::in(sim.symbol, context.sim_stack.back()),
                                         genoses));
    }
    // A rule for the exact term beats one for the enclosing sim, and the plain rule for the symbol
    // is looked up only when both are absent.
    const ExoRule* rule = term_rule ? term_rule : in_rule;
    if (!rule) {
        OVREN_TRY(rule, find_exo_rule(exo, ExoPattern::sim(sim.symbol), genoses));
    }
    if (!rule) return no_exo_rule_error(sim.symbol);

    // Named slots read the lemma, then the monosims that open the first paragraph.
    const blocks::Paragraph* first_para =
        sim.grammata.empty() ? nullptr : sim.grammata.front().as<blocks::Paragraph>();
    // Works on a copy, because the leading monosims are appended to it and the document must stay
    // as it is.
    Inlines named = sim.lemma;
    std::size_t leading_monosims = 0;
    if (first_para) {
        for (const Inline& node : first_para->inlines) {
            // The first inline of another kind ends the run, and that includes a text node holding
            // only white space.
            if (!node.as<inlines::Monosim>()) break;
            named.push_back(node);
            ++leading_monosims;
        }
    }

    // The monosims the rule reads are taken out of the first paragraph before it renders.
    std::optional<Block> stripped;
    // When the rule has no named slots the paragraph is rendered as written, monosims included. A
    // true value also implies that the body has a first block, which `subspan(1)` below relies on.
    bool strip = first_para && leading_monosims > 0 && !rule->named_slots.empty();
    if (strip) {
        blocks::Paragraph copy;
        for (const Inline& node : first_para->inlines) {
            if (const auto* m = node.as<inlines::Monosim>(); m && is_named_slot(*rule, m->symbol))
                continue;
            copy.inlines.push_back(node);
        }
        // With the monosims gone, the text that followed them would start with the space that set
        // it apart: a monosim and then " Text" becomes "Text". A text left empty by the trim is
        // dropped.
        if (!copy.inlines.empty()) {
            if (auto* text = copy.inlines.front().as<inlines::Text>()) {
                text->text = std::string(trim_start_ws(text->text));
                if (text->text.empty()) copy.inlines.erase(copy.inlines.begin());
            }
        }
        // If nothing is left, `stripped` stays unset and the body starts at the second block.
        // Rendering an empty paragraph instead would leave an empty wrapper and a stray line feed.
        if (!copy.inlines.empty()) stripped.emplace(std::move(copy));
    }

    // The result is kept unopened so that a failure inside the block below cannot return before
    // `sim_stack` is popped. It is checked once the stack is balanced again.
    Result<std::string> grammata = std::string();
    {
        // Nested blocks match their "in" rules against this symbol. Each push needs its pop, or
        // the blocks that follow would be treated as if they were inside this sim.
        context.sim_stack.push_back(sim.symbol);
        // The guard ends with this scope, so it covers the body alone. The lemma and hypograph are
        // rendered afterwards, each under its own slot kind.
        RawGuard raw(context, template_uses_slot(rule->template_pieces,
                                                 SlotKind::of(SlotKind::Tag::Grammata)));
        std::span<const Block> all(sim.grammata);
        // When stripping, the edited copy stands in for the first block and the rest follow from
        // the second. Passing the whole span as well would render the first paragraph twice.
        grammata = strip ? render_sequence(context, stripped ? &*stripped : nullptr, all.subspan(1))
                         : render_sequence(context, nullptr, all);
        context.sim_stack.pop_back();
    }
    auto lemma = render_slot_inlines(context, *rule, SlotKind::of(SlotKind::Tag::Lemma), sim.lemma);
    if (!lemma.ok()) return std::move(lemma).error();
    if (!grammata.ok()) return std::move(grammata).error();
    OVREN_TRY(std::string hypograph, render_slot_inlines(context, *rule,
                                                         SlotKind::of(SlotKind::Tag::Hypograph),
                                                         sim.hypograph));
    std::string taxis = taxis_text(sim.taxis);
    std::string joined = join_genoses(genoses);
    SlotValues values;
    values.grammata = *grammata;
    values.lemma = *lemma;
    values.hypograph = hypograph;
    values.taxis = taxis;
    values.genoses = joined;
    values.onym = onym_or_empty(sim.episim);
    values.named_inlines = &named;
    return render_template(context, rule->template_pieces, values);
}

// A missing rule is not an error here, unlike for the other block kinds: the inner blocks are then
// rendered with no wrapper, and the block's genoses and onym are not output.
Result<std::string> render_paradiaphane(ExoRenderContext& context, const blocks::Paradiaphane& block) {
    static const ExoPattern pattern = ExoPattern::structural("diaphane");
    OVREN_TRY(const ExoRule* rule,
              find_exo_rule(*context.exomorphosis, pattern, block.episim.genoses));
    if (!rule) return render_blocks(context, block.blocks);
    OVREN_TRY(std::string grammata, render_blocks(context, block.blocks));
    std::string genoses = join_genoses(block.episim.genoses);
    SlotValues values;
    values.grammata = grammata;
    values.genoses = genoses;
    values.onym = onym_or_empty(block.episim);
    return render_template(context, rule->template_pieces, values);
}

// The text goes to the content slot directly from the block, with no inline rendering on the way,
// and a missing rule is an error.
Result<std::string> render_enlexis_block(ExoRenderContext& context, const blocks::Enlexis& block) {
    static const ExoPattern pattern = ExoPattern::structural("verbatim");
    OVREN_TRY(const ExoRule* rule,
              find_exo_rule(*context.exomorphosis, pattern, block.episim.genoses));
    if (!rule) return no_exo_rule_error("*verbatim");
    std::string genoses = join_genoses(block.episim.genoses);
    SlotValues values;
    values.content = block.text;
    values.genoses = genoses;
    values.onym = onym_or_empty(block.episim);
    return render_template(context, rule->template_pieces, values);
}

// The rule is looked up without genoses, and the only value the template receives is the target,
// in the param slot.
Result<std::string> render_enmedia(ExoRenderContext& context, const blocks::Enmedia& block) {
    static const ExoPattern pattern = ExoPattern::structural("media");
    OVREN_TRY(const ExoRule* rule, find_exo_rule(*context.exomorphosis, pattern, {}));
    if (!rule) return no_exo_rule_error("*media");
    SlotValues values;
    values.param = block.target;
    return render_template(context, rule->template_pieces, values);
}

// The inner blocks go one of three ways: to an extra output when the rule set associates their
// dialektos with a target, in place under the current rules when the dialektos is the same, or in
// place under another rule set for the same target. The wrapping rule comes from the outer rule
// set in all three.
Result<std::string> render_englossis(ExoRenderContext& context, const blocks::Englossis& block) {
    static const ExoPattern pattern = ExoPattern::structural("englossis");
    const Exomorphosis& exo = *context.exomorphosis;
    OVREN_TRY(const ExoRule* rule, find_exo_rule(exo, pattern, block.episim.genoses));
    if (!rule) return no_exo_rule_error("*englossis");

    // The first association for the dialektos wins. It is tested before the comparison with the
    // current dialektos, so an association for that same dialektos also sends the block to an
    // extra output.
    const ExoAssociation* association = nullptr;
    for (const ExoAssociation& a : exo.associations) {
        if (a.dialektos == block.dialektos) {
            association = &a;
            break;
        }
    }
    // Stays empty when the text goes to an extra output. The template is still rendered then, so
    // the main text can mark the place.
    std::string grammata;
    if (association) {
        OVREN_TRY(Exomorphosis other, load_associated_exomorphosis(context.directory,
                                                                   block.dialektos,
                                                                   association->target));
        // The inner context starts with an empty sim stack, so "in" rules do not see the sims
        // outside. The raw depth restarts at 0 because the text forms an output of its own, while
        // the depth carries on so that nesting across rule sets counts as one. The shared targets
        // keep a body from being rendered twice.
        ExoRenderContext inner{&other, context.directory, {}, {}, 0, context.depth,
                               context.targets};
        OVREN_TRY(std::string text, render_blocks(inner, block.blocks));
        // Extras made by nested blocks are added before the one for this block, so an inner output
        // precedes the output that surrounds it.
        for (ExoExtraOutput& extra : inner.extras) context.extras.push_back(std::move(extra));
        context.extras.push_back({block.dialektos, association->target, std::move(text)});
    } else if (block.dialektos == exo.dialektos) {
        // Uses the same context, so the sim stack is kept and "in" rules for the surrounding sims
        // still apply inside.
        OVREN_TRY(grammata, render_blocks(context, block.blocks));
    } else {
        OVREN_TRY(Exomorphosis other,
                  load_associated_exomorphosis(context.directory, block.dialektos, exo.target));
        // This text lands inside the outer output, so here the raw depth is carried over rather
        // than reset.
        ExoRenderContext inner{&other, context.directory, {}, {}, context.raw_depth, context.depth,
                               context.targets};
        OVREN_TRY(grammata, render_blocks(inner, block.blocks));
        for (ExoExtraOutput& extra : inner.extras) context.extras.push_back(std::move(extra));
    }
    std::string genoses = join_genoses(block.episim.genoses);
    SlotValues values;
    values.grammata = grammata;
    values.dialect = block.dialektos;
    values.genoses = genoses;
    values.onym = onym_or_empty(block.episim);
    return render_template(context, rule->template_pieces, values);
}

// A line of dashes (with "+", the separator and white space) under a table's header rows.
bool is_header_separator(const Inlines& line, char32_t separator) {
    if (line.empty()) return false;
    // At least one dash is required. With "|" as separator, "|---|---|" and "--+--" qualify, but
    // "| + |" and a line of white space do not.
    bool dash = false;
    for (const Inline& node : line) {
        const auto* text = node.as<inlines::Text>();
        // Any markup in the line makes it an ordinary row, even if the text around it is all
        // dashes.
        if (!text) return false;
        std::string_view s = text->text;
        for (std::size_t i = 0; i < s.size();) {
            char32_t c = decode_utf8(s, i);
            if (c == '-') dash = true;
            else if (c != '+' && c != separator && !is_white_space(c)) return false;
        }
    }
    return dash;
}

// Finds the separator line first, since it decides which rows are headers. Each row is then built
// from the inside out: cell content, cell template, the cells run together, row template.
Result<std::string> render_table_strophe(ExoRenderContext& context, const std::string& symbol,
                                         const Strophe& strophe) {
    const Exomorphosis& exo = *context.exomorphosis;
    const ExoPattern row_pattern = ExoPattern::row(symbol);
    const ExoPattern cell_pattern = ExoPattern::cell(symbol);
    // `at` throws if there is no entry for the pattern. The caller gets here only after checking
    // that the rules contain a row pattern for this symbol.
    const auto& row_rules = exo.rules.at(row_pattern);
    if (row_rules.empty() || !row_rules.front().separator)
        return Error(ErrorKind::InvalidExomorphosis, "`*row " + symbol + "` rule has no separator");
    // The separator is read from the first row rule alone and holds for the whole strophe, even
    // where another row rule is selected by its genoses.
    char32_t separator = *row_rules.front().separator;

    // The strophe's size stands for "no separator line", and then every row is a body row. Only
    // the first such line counts: with dashes at index 1 of four lines, row 0 is a header, rows 2
    // and 3 are body, and a later line of dashes would be rendered as a row.
    std::size_t header_line = strophe.size();
    for (std::size_t i = 0; i < strophe.size(); ++i) {
        if (is_header_separator(strophe[i], separator)) {
            header_line = i;
            break;
        }
    }
    static const std::vector<std::string> header{std::string(HEADER_GENOS)};
    static const std::vector<std::string> body;

    std::vector<std::string> rows;
    for (std::size_t i = 0; i < strophe.size(); ++i) {
        if (i == header_line) continue;
        const auto& genoses = (header_line < strophe.size() && i < header_line) ? header : body;
        std::string cells;
        // Nothing is put between the rendered cells, so whatever divides them in the output has to
        // come from the cell template.
        for (const Inlines& cell : split_table_line(strophe[i], separator)) {
            OVREN_TRY(const ExoRule* rule, find_exo_rule(exo, cell_pattern, genoses));
            if (!rule) return no_exo_rule_error("*cell " + symbol);
            OVREN_TRY(std::string text, render_inlines(context, cell));
            SlotValues values;
            values.grammata = text;
            OVREN_TRY(std::string rendered, render_template(context, rule->template_pieces, values));
            cells += rendered;
        }
        OVREN_TRY(const ExoRule* rule, find_exo_rule(exo, row_pattern, genoses));
        if (!rule) return no_exo_rule_error("*row " + symbol);
        SlotValues values;
        values.cells = cells;
        OVREN_TRY(std::string rendered, render_template(context, rule->template_pieces, values));
        rows.push_back(std::move(rendered));
    }
    return join_lines(rows);
}

// The genoses of a line made of one inline sim (white space around it aside): a rule for
// the line can then tell a line that already carries its own markup from a bare one.
std::span<const std::string> sole_sim_genoses(const StichosLine& line) {
    const inlines::EndoSimmere* sole = nullptr;
    for (const Inline& node : line) {
        if (const auto* text = node.as<inlines::Text>()) {
            if (trim_start_ws(text->text).empty()) continue;
            return {};
        }
        const auto* endo = node.as<inlines::EndoSimmere>();
        // Another kind of inline, or a second sim, means that the line has no single owner, so it
        // is looked up as a bare line with no genoses.
        if (!endo || sole) return {};
        sole = endo;
    }
    if (!sole) return {};
    // The span points into the line's own node, so the line has to stay alive while the result is
    // in use.
    return sole->episim.genoses;
}

// A line of monosims (a verse number) and then one inline sim (its poetry span): the line
// as that sim alone, the monosims moved to the start of its content, so that a rule for a
// line that carries its own markup holds the verse number inside that markup instead of
// leaving it before it. Nothing when the line has another shape.
std::optional<StichosLine> monosims_into_sole_sim(const StichosLine& line) {
    Inlines leading;
    std::optional<inlines::EndoSimmere> sole;
    for (const Inline& node : line) {
        if (const auto* text = node.as<inlines::Text>()) {
            if (trim_start_ws(text->text).empty()) continue;
            return std::nullopt;
        }
        // Monosims are gathered only before the sim. One that comes after it falls through to the
        // check below, and the line is left as written.
        if (node.as<inlines::Monosim>() && !sole) {
            leading.push_back(node);
            continue;
        }
        const auto* endo = node.as<inlines::EndoSimmere>();
        if (!endo || sole) return std::nullopt;
        // Copies the sim, so the change to its content does not reach the document.
        sole = *endo;
    }
    // Without leading monosims there is nothing to move, and the caller uses the written line.
    if (!sole || leading.empty()) return std::nullopt;
    // The monosims come first and the sim's own content after: a monosim v and then a sim holding
    // "arma" become one sim holding v and "arma". White space between the two was skipped above
    // and is not kept.
    leading.insert(leading.end(), std::make_move_iterator(sole->content.begin()),
                   std::make_move_iterator(sole->content.end()));
    sole->content = std::move(leading);
    StichosLine out;
    out.emplace_back(std::move(*sole));
    return out;
}

// Every line goes through the stichos rule that its genoses select. The lines are then joined with
// line feeds and wrapped by the strophe rule, and both rules are required.
Result<std::string> render_verse_strophe(ExoRenderContext& context, const Strophe& strophe) {
    static const ExoPattern stichos = ExoPattern::structural("stichos");
    static const ExoPattern strophe_pattern = ExoPattern::structural("strophe");
    const Exomorphosis& exo = *context.exomorphosis;
    std::vector<std::string> lines;
    for (const StichosLine& written : strophe) {
        // `line` may refer to this value, so it has to live for the whole iteration.
        std::optional<StichosLine> gathered = monosims_into_sole_sim(written);
        const StichosLine& line = gathered ? *gathered : written;
        // The lookup uses the gathered line. On the written one a leading monosim would make
        // `sole_sim_genoses` return nothing, and a numbered line would miss the rule for lines
        // with their own markup.
        OVREN_TRY(const ExoRule* rule, find_exo_rule(exo, stichos, sole_sim_genoses(line)));
        if (!rule) return no_exo_rule_error("*stichos");
        OVREN_TRY(std::string text, render_inlines(context, line));
        SlotValues values;
        values.grammata = text;
        OVREN_TRY(std::string rendered, render_template(context, rule->template_pieces, values));
        lines.push_back(std::move(rendered));
    }
    OVREN_TRY(const ExoRule* rule, find_exo_rule(exo, strophe_pattern, {}));
    if (!rule) return no_exo_rule_error("*strophe");
    std::string joined = join_lines(lines);
    SlotValues values;
    values.grammata = joined;
    return render_template(context, rule->template_pieces, values);
}

}  // namespace

// Cuts only in text nodes at the top level of the line; a separator inside a sim's content stays
// in its cell. With "|", the line "| a | b |" first gives four cells, empty, "a", "b" and empty,
// and the two at the edges are then dropped.
std::vector<Inlines> split_table_line(const Inlines& line, char32_t separator) {
    std::string sep;
    append_utf8(sep, separator);
    // Noted before the split, because afterwards an empty cell at an edge looks the same whatever
    // caused it. Only cells made by an outer separator are removed, so "a || b" keeps its empty
    // middle cell.
    bool leading = false, trailing = false;
    if (!line.empty()) {
        if (const auto* t = line.front().as<inlines::Text>())
            leading = trim_start_ws(t->text).starts_with(sep);
        if (const auto* t = line.back().as<inlines::Text>())
            trailing = trim_end_ws(t->text).ends_with(sep);
    }
    // There is always a current cell to append to, so an empty line yields one empty cell.
    std::vector<Inlines> cells(1);
    for (const Inline& node : line) {
        const auto* text = node.as<inlines::Text>();
        if (!text) {
            cells.back().push_back(node);
            continue;
        }
        std::string_view s = text->text;
        std::size_t start = 0;
        while (true) {
            std::size_t hit = s.find(sep, start);
            std::string_view piece = s.substr(start, hit == std::string_view::npos ? s.npos : hit - start);
            // Empty pieces are not stored, so an empty cell is a list with no nodes, which the
            // checks at the end depend on.
            if (!piece.empty()) cells.back().push_back(inlines::Text{std::string(piece)});
            if (hit == std::string_view::npos) break;
            cells.emplace_back();
            start = hit + sep.size();
        }
    }
    // Trims only the outer edges of each cell; spaces beside markup within the cell are kept. The
    // list is tested again before the back is read, since the first trim may have removed its only
    // node.
    for (Inlines& cell : cells) {
        if (!cell.empty()) {
            if (auto* t = cell.front().as<inlines::Text>()) {
                t->text = std::string(trim_start_ws(t->text));
                if (t->text.empty()) cell.erase(cell.begin());
            }
        }
        if (!cell.empty()) {
            if (auto* t = cell.back().as<inlines::Text>()) {
                t->text = std::string(trim_end_ws(t->text));
                if (t->text.empty()) cell.pop_back();
            }
        }
    }
    if (leading && cells.front().empty()) cells.erase(cells.begin());
    // The size check keeps at least one cell: a line that is just "|" gives two empty cells, the
    // first is erased, and the second stays.
    if (trailing && cells.size() >= 2 && cells.back().empty()) cells.pop_back();
    return cells;
}

// A block with a symbol must have a rule for that symbol and does not fall back to the anonymous
// stichoi rule, which serves blocks without one.
Result<std::string> render_stichoi_block(ExoRenderContext& context, const blocks::Stichoi& block) {
    const Exomorphosis& exo = *context.exomorphosis;
    const auto& genoses = block.episim.genoses;
    const ExoRule* rule = nullptr;
    if (block.symbol) {
        OVREN_TRY(rule, find_exo_rule(exo, ExoPattern::sim(*block.symbol), genoses));
        if (!rule) return no_exo_rule_error(*block.symbol);
    } else {
        static const ExoPattern anonymous = ExoPattern::structural("stichoi");
        OVREN_TRY(rule, find_exo_rule(exo, anonymous, genoses));
        if (!rule) return no_exo_rule_error("*stichoi");
    }
    // The rule set decides between table and verse: a symbol with a row rule makes every strophe
    // of the block a table. A block without a symbol is always verse.
    bool table = block.symbol && exo.rules.contains(ExoPattern::row(*block.symbol));

    std::vector<std::string> strophes;
    // Strophes are rendered one by one, so each strophe of a table looks for its own header
    // separator.
    for (const Strophe& strophe : block.strophes) {
        OVREN_TRY(std::string text, table ? render_table_strophe(context, *block.symbol, strophe)
                                          : render_verse_strophe(context, strophe));
        strophes.push_back(std::move(text));
    }
    OVREN_TRY(std::string lemma, render_inlines(context, block.lemma));
    std::string body = join_lines(strophes);
    OVREN_TRY(std::string hypograph, render_inlines(context, block.hypograph));
    std::string taxis = taxis_text(block.taxis);
    std::string joined = join_genoses(genoses);
    SlotValues values;
    values.grammata = body;
    values.lemma = lemma;
    values.hypograph = hypograph;
    values.taxis = taxis;
    values.genoses = joined;
    values.onym = onym_or_empty(block.episim);
    return render_template(context, rule->template_pieces, values);
}

Result<std::string> render_block(ExoRenderContext& context, const Block& block) {
    // Containers come back here through `render_blocks`, so each level of nesting holds one guard,
    // and the check stops the recursion with an error when the limit is passed.
    DepthGuard guard(context);
    if (guard.too_deep()) return too_deep_error();
    switch (block.kind()) {
        case BlockKind::Paragraph: return render_paragraph(context, *block.as<blocks::Paragraph>());
        case BlockKind::ParaSimmere:
            return render_para_simmere(context, *block.as<blocks::ParaSimmere>());
        case BlockKind::Stichoi: return render_stichoi_block(context, *block.as<blocks::Stichoi>());
        case BlockKind::Paradiaphane:
            return render_paradiaphane(context, *block.as<blocks::Paradiaphane>());
        case BlockKind::Enlexis: return render_enlexis_block(context, *block.as<blocks::Enlexis>());
        case BlockKind::Englossis: return render_englossis(context, *block.as<blocks::Englossis>());
        case BlockKind::Enmedia: return render_enmedia(context, *block.as<blocks::Enmedia>());
        // These kinds have no rendering of their own; one that is still in the tree at this point
        // is reported as an error, not skipped.
        case BlockKind::EnmediaPinned:
        case BlockKind::Anaphor:
        case BlockKind::AnaphorEnlexis:
        case BlockKind::ParaAxioma:
        case BlockKind::AxiomaRef:
            return unexpanded_error();
    }
    return unexpanded_error();
}

Result<std::string> render_blocks(ExoRenderContext& context, const Blocks& blocks) {
    return render_sequence(context, nullptr, blocks);
}

namespace {

// Gathers in one pass, in document order, what pointers need to know about their targets. Where an
// onym occurs twice, the entry stored first is kept. The bodies are pointers into the document,
// which must outlive them.
struct LabelWalk {
    std::unordered_map<std::string, std::string> labels;
    std::unordered_map<std::string, const Blocks*> bodies;
    std::unordered_map<std::string, std::uint64_t> counts;  // onym-carrying blocks per kind

    // The label is the taxis number if there is one, else the title's text, else the block's place
    // among the onym-carrying blocks of its kind. A third such block with neither number nor title
    // is labelled "3".
    void add(const std::optional<std::string>& onym, const std::string& kind, const Taxis& taxis,
             const Inlines& title) {
        if (!onym) return;
        // Counts before the duplicate check and whatever label is chosen, so a block with its own
        // number or title, or a repeated onym, still moves the ordinal on.
        std::uint64_t ordinal = ++counts[kind];
        if (labels.contains(*onym)) return;
        std::string label;
        if (taxis.kind == Taxis::Kind::Number) label = std::to_string(taxis.number);
        else label = lemma_text(title);
        if (label.empty()) label = std::to_string(ordinal);
        labels.emplace(*onym, std::move(label));
    }

    // An inline sim is labelled by its text and has no ordinal to fall back on. If the text is
    // empty no entry is made, and a later holder of the same onym can still supply one.
    void inlines(const Inlines& list) {
        for (const Inline& node : list) {
            if (const auto* endo = node.as<inlines::EndoSimmere>()) {
                if (endo->episim.onym && !labels.contains(*endo->episim.onym)) {
                    std::string label = lemma_text(endo->content);
                    if (!label.empty()) labels.emplace(*endo->episim.onym, std::move(label));
                }
                inlines(endo->content);
            } else if (const auto* diaphane = node.as<inlines::Diaphane>()) {
                inlines(diaphane->content);
            }
        }
    }

    void blocks(const Blocks& list) {
        static const Inlines none;
        for (const Block& block : list) {
            if (const auto* p = block.as<blocks::Paragraph>()) {
                inlines(p->inlines);
            } else if (const auto* sim = block.as<blocks::ParaSimmere>()) {
                // The sim is entered before its lemma and body are walked, so it takes precedence
                // over anything inside it that has the same onym.
                add(sim->episim.onym, sim->symbol, sim->taxis, sim->lemma);
                if (sim->episim.onym) bodies.emplace(*sim->episim.onym, &sim->grammata);
                inlines(sim->lemma);
                blocks(sim->grammata);
            } else if (const auto* verse = block.as<blocks::Stichoi>()) {
                // Blocks without a symbol are counted together under "*stichoi"; the others share
                // the counter of their symbol.
                add(verse->episim.onym, verse->symbol.value_or("*stichoi"), verse->taxis,
                    verse->lemma);
            } else if (const auto* diaphane = block.as<blocks::Paradiaphane>()) {
                // With neither number nor title, these blocks are always labelled by their
                // ordinal.
                add(diaphane->episim.onym, "*paradiaphane", Taxis::absent(), none);
                blocks(diaphane->blocks);
            } else if (const auto* verbatim = block.as<blocks::Enlexis>()) {
                add(verbatim->episim.onym, "*verbatim", Taxis::absent(), none);
            } else if (const auto* glossa = block.as<blocks::Englossis>()) {
                add(glossa->episim.onym, "*englossis", Taxis::absent(), none);
                blocks(glossa->blocks);
            }
        }
    }
};

}  // namespace

ExoPointerTargets exo_pointer_targets(const Document& document) {
    LabelWalk walk;
    walk.blocks(document.blocks);
    // The last member, the set of carried onyms, starts empty and is filled during rendering.
    return {std::move(walk.labels), std::move(walk.bodies), {}};
}

// Takes the first top-level paragraph that is a single sim with a solo rule and has some text.
// Nested blocks are not searched, and an empty result leaves the choice to the caller.
std::string document_title(const Document& document, const Exomorphosis& exomorphosis) {
    for (const Block& block : document.blocks) {
        const auto* paragraph = block.as<blocks::Paragraph>();
        if (!paragraph || paragraph->inlines.size() != 1) continue;
        const auto* endo = paragraph->inlines.front().as<inlines::EndoSimmere>();
        if (!endo) continue;
        // `find` only tests for the pattern and adds nothing. Genoses play no part, so any solo
        // rule for the symbol is enough.
        auto found = exomorphosis.rules.find(ExoPattern::solo(endo->symbol));
        if (found == exomorphosis.rules.end() || found->second.empty()) continue;
        std::string title = lemma_text(endo->content);
        if (!title.empty()) return title;
    }
    return {};
}

Result<ExoOutput> apply_exomorphosis(const Document& document, const Exomorphosis& exomorphosis,
                                     const std::string& directory,
                                     std::string_view fallback_title) {
    // Checked before any work is done, so a document is never rendered with the rules of another
    // dialektos.
    if (document.dialektos != exomorphosis.dialektos)
        return Error(ErrorKind::InvalidExomorphosis, "document declares `" + document.dialektos +
                                                         "` but the exomorphosis is for `" +
                                                         exomorphosis.dialektos + "`");
    // Labels are collected from the whole document before rendering starts, so a pointer can refer
    // to a block that comes later. The context keeps a pointer to this local, which has to last
    // until rendering is done.
    ExoPointerTargets targets = exo_pointer_targets(document);
    ExoRenderContext context;
    context.exomorphosis = &exomorphosis;
    context.directory = directory;
    context.targets = &targets;
    OVREN_TRY(std::string body, render_blocks(context, document.blocks));
    static const ExoPattern pattern = ExoPattern::structural("document");
    OVREN_TRY(const ExoRule* rule, find_exo_rule(exomorphosis, pattern, {}));
    if (!rule) return no_exo_rule_error("*document");
    std::string title = document_title(document, exomorphosis);
    if (title.empty()) title = fallback_title;
    // The title is plain text and still has to be escaped for the target, while `body` is already
    // rendered and is passed on as it is.
    std::string lemma = escape_exo_text(context, title);
    SlotValues values;
    values.grammata = body;
    values.lemma = lemma;
    OVREN_TRY(std::string text, render_template(context, rule->template_pieces, values));
    // The finishing step is applied to the main text only. The extras are moved out here, after
    // the last template has been rendered with this context.
    ExoOutput output{finish_exo_output(exomorphosis.target, std::move(text)),
                     std::move(context.extras)};
    // Assets follow the rendered extras and use the same record, with "*asset" where an englossis
    // output has its dialektos.
    for (const ExoAsset& asset : exomorphosis.assets)
        output.extras.push_back({"*asset", asset.file_name, asset.content});
    return output;
}

}  // namespace ovren
