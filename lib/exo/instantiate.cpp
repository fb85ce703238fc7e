// Rule selection and template instantiation: which rule renders a node, and how its
// template turns the node's slot values into output text.
#include "exo/render_common.hpp"
#include "unicode/unicode.hpp"

namespace ovren {
namespace {

// Chooses the rule that renders a node and fills in its template. find_exo_rule looks up the
// pattern, drops rules asking for a genos the node lacks and keeps the one with the longest list.
// instantiate_template walks the pieces in order, appends literals and slot values to one output
// string and calls itself for conditional sections; its result tells whether every slot directly
// in that list had text. render_template wraps it for callers that want just the string. The two
// queries at the end search a template without rendering it.
bool rule_applies(const ExoRule& rule, std::span<const std::string> genoses) {
    for (const std::string& wanted : rule.genoses) {
        bool found = false;
        for (const std::string& g : genoses) {
            if (g == wanted) {
                found = true;
                break;
            }
        }
        if (!found) return false;
    }
    // A rule that lists no genoses arrives here at once, so it fits any node and acts as the
    // fallback for its pattern.
    return true;
}

// Points into `values` instead of copying, so the result lasts only as long as `values` does.
// Named has no field, because named_value builds its text; instantiate_template must branch on
// that tag first, since it dereferences this result without a null check.
const std::optional<std::string_view>* field_of(const SlotValues& values, SlotKind::Tag tag) {
    using T = SlotKind::Tag;
    switch (tag) {
        case T::Lemma: return &values.lemma;
        case T::Grammata: return &values.grammata;
        case T::Hypograph: return &values.hypograph;
        case T::TaxisSlot: return &values.taxis;
        case T::Onym: return &values.onym;
        case T::Genoses: return &values.genoses;
        case T::Param: return &values.param;
        case T::Dialect: return &values.dialect;
        case T::Content: return &values.content;
        case T::Cells: return &values.cells;
        case T::Scheme: return &values.scheme;
        case T::Value: return &values.value;
        case T::Named: return nullptr;
    }
    return nullptr;
}

// Lemma, grammata, hypograph and cells hold output already rendered (and escaped).
bool is_escaped_kind(SlotKind::Tag tag) {
    using T = SlotKind::Tag;
    // True means the value is still plain text and has to be escaped. Escaping the other four
    // again would spoil them: with `<` mapped to `&lt;` and `&` to `&amp;`, a second pass turns
    // `&lt;` into `&amp;lt;`.
    return tag != T::Lemma && tag != T::Grammata && tag != T::Hypograph && tag != T::Cells;
}

// The parameters of the monosims of `symbol` among the named inlines, joined with spaces.
std::string named_value(const SlotValues& values, const std::string& symbol) {
    std::string out;
    if (!values.named_inlines) return out;
    for (const Inline& node : *values.named_inlines) {
        const auto* m = node.as<inlines::Monosim>();
        if (!m || m->symbol != symbol) continue;
        // Testing `out` rather than a counter means that empty parameters at the front leave no
        // leading space.
        if (!out.empty()) out += ' ';
        out += m->param;
    }
    return out;
}

// Puts `prefix` before each line of the value except the first. For the value "a\n\nb\n" and the
// prefix "> " it appends "a\n>\n> b\n": the blank line gets the prefix without its trailing white
// space.
void append_hanging(std::string& out, std::string_view value, std::string_view prefix) {
    bool final_lf = !value.empty() && value.back() == '\n';
    // The final line break is set aside and added back at the end; left in, it would open one more
    // line holding nothing but a prefix.
    if (final_lf) value.remove_suffix(1);
    std::string_view empty_prefix = trim_white_space_end(prefix);
    std::size_t start = 0;
    bool first = true;
    while (true) {
        std::size_t lf = value.find('\n', start);
        std::string_view line =
            value.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
        if (!first) {
            out += '\n';
            out += line.empty() ? empty_prefix : prefix;
        }
        out += line;
        first = false;
        if (lf == std::string_view::npos) break;
        start = lf + 1;
    }
    if (final_lf) out += '\n';
}

}  // namespace

Result<const ExoRule*> find_exo_rule(const Exomorphosis& exomorphosis, const ExoPattern& pattern,
                                     std::span<const std::string> genoses) {
    auto it = exomorphosis.rules.find(pattern);
    // Having no rule for the pattern is a normal result, told apart from an error by a null
    // pointer.
    if (it == exomorphosis.rules.end()) return static_cast<const ExoRule*>(nullptr);
    const ExoRule* best = nullptr;
    bool tie = false;
    for (const ExoRule& rule : it->second) {
        if (!rule_applies(rule, genoses)) continue;
        // A longer list wins and also clears a tie among shorter ones. Fitting rules with 1, 1 and
        // 2 genoses yield the third; with 1, 2 and 2 the tie stands and the call fails. The order
        // of the rules in the file does not matter.
        if (!best || rule.genoses.size() > best->genoses.size()) {
            best = &rule;
            tie = false;
        } else if (rule.genoses.size() == best->genoses.size()) {
            tie = true;
        }
    }
    if (tie) return Error(ErrorKind::AmbiguousRules, display_exo_pattern(pattern));
    return best;
}

std::string escape_exo_text(const ExoRenderContext& context, std::string_view text) {
    const EscapeTable& table = context.exomorphosis->escapes;
    // Inside raw output, counted by raw_depth, text passes through unchanged, as it does when the
    // exomorphosis defines no escapes.
    if (table.empty() || context.raw_depth > 0) return std::string(text);
    std::string out;
    out.reserve(text.size());
    table.escape_into(text, out);
    return out;
}

Result<bool> instantiate_template(ExoRenderContext& context, const ExoTemplate& pieces,
                                  const SlotValues& values, std::string& output) {
    bool full = true;
    for (const TemplatePiece& p : pieces) {
        if (const auto* literal = p.as<piece::Literal>()) {
            output += literal->text;
            continue;
        }
        if (const auto* section = p.as<piece::Conditional>()) {
            // The section is built apart because its fullness is known only at its end. If a slot
            // in it was empty, the whole scratch text is dropped, and `full` of the enclosing list
            // stays as it was.
            std::string scratch;
            OVREN_TRY(bool section_full, instantiate_template(context, section->pieces, values, scratch));
            if (section_full) output += scratch;
            continue;
        }
        const auto& slot = std::get<piece::Slot>(p.node);
        std::string built;
        std::string_view value;
        if (slot.kind.tag == SlotKind::Tag::Named) {
            built = named_value(values, slot.kind.symbol);
            value = built;
        } else {
            const auto& field = *field_of(values, slot.kind.tag);
            // An unset field is an error, while a field set to an empty string is a legal value
            // that merely makes the list not full.
            if (!field)
                return Error(ErrorKind::InvalidExomorphosis,
                             "slot `" + display_slot_kind(slot.kind) +
                                 "` is not available to this rule's node kind");
            value = *field;
        }
        // This has to come before the gate test: a gate slot prints nothing and exists only to
        // decide whether its section appears.
        if (value.empty()) full = false;
        if (slot.gate) continue;
        std::string escaped;
        if (is_escaped_kind(slot.kind.tag) && !slot.raw) {
            escaped = escape_exo_text(context, value);
            // `value` now views `escaped`, which lives to the end of this pass, long enough for
            // the append below.
            value = escaped;
        }
        // The prefix is added after escaping, so it reaches the output exactly as the template
        // holds it.
        if (slot.hanging_prefix) append_hanging(output, value, *slot.hanging_prefix);
        else output += value;
    }
    return full;
}

Result<std::string> render_template(ExoRenderContext& context, const ExoTemplate& pieces,
                                     const SlotValues& values) {
    std::string out;
    // Fullness matters only to an enclosing section, so at the top level it is discarded and an
    // empty slot simply leaves a gap.
    OVREN_TRY_STATUS(instantiate_template(context, pieces, values, out));
    return out;
}

bool template_uses_slot(const ExoTemplate& pieces, const SlotKind& kind) {
    for (const TemplatePiece& p : pieces) {
        if (const auto* slot = p.as<piece::Slot>()) {
            if (slot->raw && slot->kind == kind) return true;
        } else if (const auto* section = p.as<piece::Conditional>()) {
            if (template_uses_slot(section->pieces, kind)) return true;
        }
    }
    return false;
}

// Compares tags alone, so a Named slot matches whatever its symbol is. Sections count even if
// rendering would later drop them.
bool exo_detail::template_reads_slot(const ExoTemplate& pieces, SlotKind::Tag tag) {
    for (const TemplatePiece& p : pieces) {
        if (const auto* slot = p.as<piece::Slot>()) {
            if (slot->kind.tag == tag) return true;
        } else if (const auto* section = p.as<piece::Conditional>()) {
            if (template_reads_slot(section->pieces, tag)) return true;
        }
    }
    return false;
}

}  // namespace ovren
