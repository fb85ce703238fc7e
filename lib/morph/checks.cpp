// The checks of a read morphism against its two dialektoi: operands and forms, implicit
// identities, group lines, bijectivity of an iso, and totality over the source.
#include <algorithm>
#include <map>

#include "morph.hpp"
#include "text.hpp"

namespace ovren {
namespace {

using morph_detail::join_texts;

// Compares one component of a para form in the direction source to target, and returns why it does
// not fit or nothing. A component that is optional on both sides passes both tests.
std::optional<std::string> presence_reason(const char* word, Presence from, Presence to,
                                           bool lenient) {
    // This holds even when lenient: a source simmere without the component would leave the
    // target's requirement unmet, and a rename has nothing to fill it with.
    if (to == Presence::Required && from != Presence::Required)
        return std::string("target requires a ") + word + " the source may omit";
    // Leniency excuses this case alone. The component is then lost in the rename, which is the
    // loss `dropped_components` in compose.cpp has to account for.
    if (to == Presence::Forbidden && from != Presence::Forbidden && !lenient)
        return std::string("source may carry a ") + word + " the target does not support";
    return std::nullopt;
}

// The pointer refers into the dialektos and is valid as long as its sims are; null means that the
// symbol is not defined there.
const SimDef* find_sim(const Dialektos& dialektos, const std::string& symbol) {
    auto it = dialektos.sims.find(symbol);
    return it == dialektos.sims.end() ? nullptr : &it->second;
}

// Null is accepted and gives false, as does a form of any kind other than para.
bool is_ordinary_para(const SimDef* sim) {
    const simform::Para* para = sim ? sim->para() : nullptr;
    return para && !para->stichos;
}

// The source sims, in symbol order, with no rule that are the trigger of no group rule.
std::vector<std::string> unaccounted_symbols(const Dialektos& source, const SimRules& rules,
                                             const std::vector<GroupRule>& group_rules) {
    std::vector<std::string> unaccounted;
    for (const auto& entry : source.sims) {
        const std::string& symbol = entry.first;
        if (rules.contains(symbol)) continue;
        // A sim may have no rule of its own and still be settled by the group rule it triggers, so
        // a trigger is not reported.
        bool triggers = std::any_of(group_rules.begin(), group_rules.end(),
                                    [&symbol](const GroupRule& g) { return g.trigger == symbol; });
        if (!triggers) unaccounted.push_back(symbol);
    }
    return unaccounted;
}

// Runs the checks of one morphism and words their errors with its label. It keeps references to
// the label and both dialektoi, so these must outlive it; the rules found good are collected by
// the caller and passed in.
class Checker {
public:
    Checker(MorphismKind kind, const std::string& label, const Dialektos& source,
            const Dialektos& target)
        : kind_(kind), label_(label), source_(source), target_(target) {}

    Error fail(const std::string& message) const {
        return Error(ErrorKind::InvalidMorphism, label_ + ": " + message);
    }
    Error undefined(const std::string& symbol, const Dialektos& dialektos) const {
        return fail("`" + symbol + "` is not defined in dialektos `" + dialektos.name + "`");
    }

    // Tests one read rule and adds it to `rules` only after every test has passed. A rule that is
    // neither a rename nor a dissolve needs no more than a defined source sim.
    Status check_rule(const ReadRule& read, SimRules& rules) const {
        const std::string& s = read.source;
        const SimDef* from = find_sim(source_, s);
        if (!from) return undefined(s, source_);
        if (const auto* rename = std::get_if<simrule::Rename>(&read.rule)) {
            const SimDef* to = find_sim(target_, rename->target);
            if (!to) return undefined(rename->target, target_);
            // A hom is judged in one direction and leniently, any other kind strictly in both. A
            // lemma that is optional in the source and forbidden in the target therefore passes
            // for a hom and fails for an iso.
            std::optional<std::string> reason =
                kind_ == MorphismKind::Hom ? form_incompatibility(from->form, to->form, true)
                                           : form_incompatibility_both_ways(from->form, to->form);
            if (reason)
                return fail("rename `" + s + "` -> `" + rename->target +
                            "` is form-incompatible: " + *reason);
        } else if (const auto* dissolve = std::get_if<simrule::Dissolve>(&read.rule)) {
            if (dissolve->mode == DissolveMode::Unwrap) {
                if (const simform::Para* para = from->para(); para && para->stichos)
                    return fail("stichoi-form sim `" + s + "` cannot be unwrapped");
                if (from->monosim()) return fail("monosim `" + s + "` cannot be unwrapped");
            } else {
                if (!is_ordinary_para(from))
                    return fail("extract of `" + s + "`: source must be an ordinary para-simmere");
                if (dissolve->mode == DissolveMode::ExtractHeading) {
                    // The heading is looked up in the target dialektos, where the extracted lemma
                    // will stand. `compose_rule` depends on it being an endo-simmere when it
                    // treats a dissolved heading as an unwrapped one.
                    const SimDef* heading = find_sim(target_, dissolve->sim);
                    if (!heading || !heading->is_endo())
                        return fail("extract target `" + dissolve->sim +
                                    "` is not an endo-simmere of `" + target_.name + "`");
                }
            }
        }
        // `emplace` keeps the earlier rule, so a second one is an error and not an override. As
        // this comes last, a duplicate that is also wrong in itself is reported for the other
        // reason.
        if (!rules.emplace(s, read.rule).second) return fail("duplicate rule for `" + s + "`");
        return {};
    }

    // Tests one group line and appends it to `group_rules`. The ordinary rules are not consulted,
    // so a sim may have both a rule and a group rule.
    Status check_group(const ReadGroupLine& line, std::vector<GroupRule>& group_rules) const {
        const std::string& t = line.trigger;
        const SimDef* trigger = find_sim(source_, t);
        if (!trigger) return undefined(t, source_);
        if (!trigger->is_endo())
            return fail("group trigger `" + t + "` is not an endo-simmere of `" + source_.name + "`");
        for (const GroupRule& earlier : group_rules)
            if (earlier.trigger == t) return fail("duplicate group rule for `" + t + "`");
        if (const auto* group = std::get_if<groupaction::Group>(&line.action)) {
            const std::string& w = group->wrapper;
            const SimDef* wrapper = find_sim(target_, w);
            if (!wrapper) return undefined(w, target_);
            if (!is_ordinary_para(wrapper))
                return fail("group target `" + w + "` is not an ordinary para-simmere of `" +
                            target_.name + "`");
            const simform::Para& para = *wrapper->para();
            // Grouping can give the wrapper a lemma, taken from the trigger, but neither a
            // hypograph nor a taxis. A wrapper that requires one of these would come out
            // incomplete; one where they are optional or forbidden is accepted.
            if (para.hypograph == Presence::Required)
                return fail("group target `" + w + "` requires a hypograph grouping cannot supply");
            if (para.taxis == Presence::Required)
                return fail("group target `" + w + "` requires a taxis grouping cannot supply");
            // The two lemma tests mirror each other: using the trigger as lemma needs a wrapper
            // that allows one, and discarding it needs a wrapper that can do without. A wrapper
            // with an optional lemma passes either way.
            if (group->trigger_as_lemma && para.lemma == Presence::Forbidden)
                return fail("group target `" + w + "` cannot carry a lemma");
            if (!group->trigger_as_lemma && para.lemma == Presence::Required)
                return fail("group target `" + w + "` requires a lemma the rule discards");
        } else if (const auto* relabel = std::get_if<groupaction::Relabel>(&line.action)) {
            const SimDef* sim = find_sim(target_, relabel->sim);
            if (!sim || !sim->is_endo())
                return fail("relabel target `" + relabel->sim + "` is not an endo-simmere of `" +
                            target_.name + "`");
        }
        // The size before the append becomes the rule's order, so accepted lines are numbered 0,
        // 1, 2 and so on. Composition carries these numbers along and sorts by them.
        group_rules.push_back({t, line.action, group_rules.size()});
        return {};
    }

    // Every rule of an iso is a rename; no two sources may share a target. Visited in source
    // symbol order so that the report is stable.
    Status check_bijective(const SimRules& rules) const {
        std::map<std::string, const SimRule*> ordered;
        for (const auto& [symbol, rule] : rules) ordered.emplace(symbol, &rule);
        std::map<std::string, std::string> seen;  // target to the source met first
        for (const auto& [symbol, rule] : ordered) {
            const auto* rename = std::get_if<simrule::Rename>(rule);
            if (!rename) continue;  // not readable from an iso text
            // On a clash `emplace` leaves the first entry in place, so `it->second` is the source
            // met earlier. With a -> x and b -> x the message names a, then b.
            auto [it, inserted] = seen.emplace(rename->target, symbol);
            if (!inserted)
                return fail("not bijective: both `" + it->second + "` and `" + symbol +
                            "` map to `" + rename->target + "`");
        }
        return {};
    }

private:
    MorphismKind kind_;
    const std::string& label_;
    const Dialektos& source_;
    const Dialektos& target_;
};

}  // namespace

// Returns the first mismatch or nothing. Kind and structural flags must be equal whatever
// `lenient` says, since it is passed on to the three presence tests alone.
std::optional<std::string> form_incompatibility(const SimForm& from, const SimForm& to,
                                                bool lenient) {
    if (from.index() != to.index()) return std::string("different form kinds");
    const auto* a = std::get_if<simform::Para>(&from);
    const auto* b = std::get_if<simform::Para>(&to);
    // The kinds are equal at this point, so both forms are para or neither is; two equal kinds
    // other than para have nothing more to compare.
    if (!a || !b) return std::nullopt;
    if (a->stichos != b->stichos) return std::string("stichoi-form flag differs");
    if (a->rows != b->rows || a->cells != b->cells || a->header != b->header)
        return std::string("rows/cells-form flag differs");
    if (auto reason = presence_reason("taxis", a->taxis, b->taxis, lenient)) return reason;
    if (auto reason = presence_reason("lemma", a->lemma, b->lemma, lenient)) return reason;
    return presence_reason("hypograph", a->hypograph, b->hypograph, lenient);
}

// Together the two strict passes demand equal presences: required fits only required and forbidden
// only forbidden, which leaves optional with optional.
std::optional<std::string> form_incompatibility_both_ways(const SimForm& a, const SimForm& b) {
    if (auto reason = form_incompatibility(a, b, false)) return reason;
    if (auto reason = form_incompatibility(b, a, false))
        return "in the reverse direction, " + *reason;
    return std::nullopt;
}

// Gives a source sim without a rule a rename onto the target sim of the same symbol, provided the
// forms fit. A pair that does not fit is passed over without an error, and the sim then shows up
// in the totality check unless it triggers a group rule.
void add_implicit_identities(SimRules& rules, const Dialektos& source, const Dialektos& target,
                             bool lenient) {
    for (const auto& [symbol, sim] : source.sims) {
        if (rules.contains(symbol)) continue;
        auto it = target.sims.find(symbol);
        if (it == target.sims.end()) continue;
        std::optional<std::string> reason =
            lenient ? form_incompatibility(sim.form, it->second.form, true)
                    : form_incompatibility_both_ways(sim.form, it->second.form);
        if (!reason) rules.emplace(symbol, simrule::Rename{symbol, {}});
    }
}

Result<CheckedRules> check_morphism_rules(const std::vector<ReadRule>& rules,
                                          const std::vector<ReadGroupLine>& group_lines,
                                          MorphismKind kind, const std::string& label,
                                          const Dialektos& source, const Dialektos& target) {
    Checker checker(kind, label, source, target);
    CheckedRules checked;
    for (const ReadRule& rule : rules) OVREN_TRY_STATUS(checker.check_rule(rule, checked.rules));
    // This follows the written rules so that they take precedence, and precedes the bijectivity
    // test so that identities take part in it. If an iso writes a -> b and a fitting b exists on
    // both sides, b -> b is added here and the two then clash.
    add_implicit_identities(checked.rules, source, target, kind == MorphismKind::Hom);
    for (const ReadGroupLine& line : group_lines)
        OVREN_TRY_STATUS(checker.check_group(line, checked.group_rules));
    if (kind == MorphismKind::Iso) OVREN_TRY_STATUS(checker.check_bijective(checked.rules));

    // Totality can only be judged once identities and group rules are both in, as either can
    // account for a sim.
    std::vector<std::string> unaccounted =
        unaccounted_symbols(source, checked.rules, checked.group_rules);
    if (!unaccounted.empty())
        return Error(ErrorKind::MorphismNotTotal, label + ": " + join_texts(unaccounted, ", "));
    return checked;
}

// Applies the same totality test to a finished morphism. A composite needs it because its rules
// are put together without `check_morphism_rules`.
std::vector<std::string> unaccounted_sims(const Morphism& morphism) {
    return unaccounted_symbols(morphism.source_dialektos, morphism.rules, morphism.group_rules);
}

}  // namespace ovren
