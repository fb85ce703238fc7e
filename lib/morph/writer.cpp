// The `.hom` writer: the header, the hops, the group lines in order, then every rule that
// reading would not restore as an implicit identity, sorted by source symbol.
#include "morph.hpp"
#include "text.hpp"

namespace ovren {
namespace {

// Turns a morphism back into text, one rule per line, with write_hom as the driver. Header and hop
// lines go straight into the result, while rule lines collect in a separate body that is joined on
// at the end. Group rules keep their stored order. Symbol rules follow in sorted order, after
// comparison with a baseline of implicit identities built from the same two dialektoi. The line
// writers append to the string they are handed and end each line with a newline.
void append_genoses(const std::vector<std::string>& genoses, std::string& out) {
    for (const std::string& genos : genoses) {
        out += " .";
        out += genos;
    }
}

void write_group_line(const GroupRule& rule, std::string& out) {
    if (const auto* group = std::get_if<groupaction::Group>(&rule.action)) {
        // The `@>#` marker is shared with the Deplain branch below, so what follows the trigger
        // tells the two apart: `@># x y` wraps in y, a bare `@># x` is Deplain.
        out += group->trigger_as_lemma ? "@># " : "@>< ";
        out += rule.trigger;
        out += ' ';
        out += group->wrapper;
        append_genoses(group->genoses, out);
    } else if (std::holds_alternative<groupaction::Deplain>(rule.action)) {
        out += "@># " + rule.trigger;
    } else if (std::holds_alternative<groupaction::RegionDrop>(rule.action)) {
        out += "@>- " + rule.trigger;
    } else if (const auto* relabel = std::get_if<groupaction::Relabel>(&rule.action)) {
        out += "@>: " + rule.trigger + " " + relabel->sim;
        append_genoses(relabel->genoses, out);
    } else {
        out += "@>: " + rule.trigger;
    }
    out += '\n';
}

void write_rule_line(const std::string& symbol, const SimRule& rule, std::string& out) {
    if (const auto* rename = std::get_if<simrule::Rename>(&rule)) {
        out += "@:: " + symbol + " " + rename->target;
        append_genoses(rename->genoses, out);
    } else if (std::holds_alternative<simrule::Drop>(rule)) {
        out += "@-- " + symbol;
    } else {
        const auto& dissolve = std::get<simrule::Dissolve>(rule);
        switch (dissolve.mode) {
            case DissolveMode::Unwrap: out += "@<< " + symbol; break;
            case DissolveMode::ExtractPlain: out += "@<# " + symbol; break;
            case DissolveMode::ExtractHeading:
                // The sim after the symbol is what separates this form from ExtractPlain, which
                // has the same marker and ends at the symbol.
                out += "@<# " + symbol + " " + dissolve.sim;
                append_genoses(dissolve.genoses, out);
                break;
        }
    }
    out += '\n';
}

}  // namespace

std::string write_hom(const Morphism& morphism, bool with_provenance) {
    SimRules baseline;
    add_implicit_identities(baseline, morphism.source_dialektos, morphism.target_dialektos, true);

    std::string text = "@@@!ovren-hom\n@=" + morphism.source + "=>" + morphism.target + "\n";
    if (with_provenance)
        for (const std::string& hop : morphism.provenance) text += "@=via " + hop + "\n";

    std::string body;
    for (const GroupRule& rule : morphism.group_rules) write_group_line(rule, body);
    for (const std::string* symbol : morph_detail::sorted_symbols(morphism.rules)) {
        const SimRule& rule = morphism.rules.at(*symbol);
        auto same = baseline.find(*symbol);
        // Both symbol and rule must match the baseline for a line to be left out. A Drop on a
        // symbol that has an implicit identity differs from it and is written.
        if (same != baseline.end() && same->second == rule) continue;
        write_rule_line(*symbol, rule, body);
    }
    // The blank separator line belongs to the body, so a morphism with nothing to list ends right
    // after its header.
    if (!body.empty()) {
        text += '\n';
        text += body;
    }
    return text;
}

std::string render_composed_hom(const Morphism& morphism) { return write_hom(morphism, true); }

}  // namespace ovren
