// Composition: a morphism a=>b and a morphism b=>c fused into one a=>c whose application has
// the effect of applying the two in turn, or a refusal where that cannot be promised.
#include <algorithm>

#include "morph.hpp"
#include "text.hpp"

namespace ovren {
namespace {

// Keeps order and duplicates. Callers pass the first factor's part as `a`, so genoses and hops
// stay in the order in which the factors apply.
std::vector<std::string> concat(const std::vector<std::string>& a,
                                const std::vector<std::string>& b) {
    std::vector<std::string> out;
    out.reserve(a.size() + b.size());
    out.insert(out.end(), a.begin(), a.end());
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Null stands both for an undefined symbol and for a sim whose form is not para; callers treat the
// two alike.
const simform::Para* para_of(const Dialektos& dialektos, const std::string& symbol) {
    auto it = dialektos.sims.find(symbol);
    return it == dialektos.sims.end() ? nullptr : it->second.para();
}

struct Dropped {
    bool taxis = false;
    bool lemma = false;
    bool hypograph = false;
};

// The components that a rename from s (in the first factor's source) onto t (in its
// target) drops: present or optional for s, forbidden for t.
Dropped dropped_components(const Morphism& first, const std::string& s, const std::string& t) {
    Dropped dropped;
    const simform::Para* from = para_of(first.source_dialektos, s);
    const simform::Para* to = para_of(first.target_dialektos, t);
    // Components exist on para forms only, so without one on both sides nothing counts as dropped.
    if (!from || !to) return dropped;
    // A component that is merely optional for s counts too, because some simmere may carry it and
    // would lose it.
    dropped.taxis = from->taxis != Presence::Forbidden && to->taxis == Presence::Forbidden;
    dropped.lemma = from->lemma != Presence::Forbidden && to->lemma == Presence::Forbidden;
    dropped.hypograph =
        from->hypograph != Presence::Forbidden && to->hypograph == Presence::Forbidden;
    return dropped;
}

// An empty provenance marks a single hop, named by its two ends; a composite already lists its
// hops. Fusing a=>b, b=>c and c=>d from the left thus gives three flat entries.
std::vector<std::string> hops_of(const Morphism& morphism) {
    if (!morphism.provenance.empty()) return morphism.provenance;
    return {morphism.source + "=>" + morphism.target};
}

// Works out composite rules one at a time, by following a sim through the first factor and looking
// up what the second does with the result. Both factors are held by reference and must outlive it.
// Where no single rule would have the staged effect, it returns an error instead of an
// approximation.
class Composer {
public:
    Composer(const Morphism& first, const Morphism& second) : first_(first), second_(second) {}

    std::string names() const {
        return first_.source + "=>" + first_.target + " with " + second_.source + "=>" +
               second_.target;
    }
    std::string second_names() const { return second_.source + "=>" + second_.target; }
    Error refuse(const std::string& text) const { return Error(ErrorKind::InvalidMorphism, text); }

    const SimRule* second_rule(const std::string& symbol) const {
        auto it = second_.rules.find(symbol);
        return it == second_.rules.end() ? nullptr : &it->second;
    }

    // The composite rule for s, or nothing when s gets no entry.
    Result<std::optional<SimRule>> compose_rule(const std::string& s, const SimRule& rule) const {
        using Out = std::optional<SimRule>;
        if (const auto* rename = std::get_if<simrule::Rename>(&rule)) {
            const SimRule* next = second_rule(rename->target);
            // The second factor has no ordinary rule for the renamed sim, so s gets no entry. If
            // that sim triggers a group rule, `compose_second_groups` adds one for s; otherwise
            // `compose_chain` reports s as unaccounted for.
            if (!next) return Out();
            if (const auto* rename2 = std::get_if<simrule::Rename>(next)) {
                OVREN_TRY_STATUS(check_rename_rename(s, rename->target, rename2->target));
                return Out(simrule::Rename{rename2->target,
                                           concat(rename->genoses, rename2->genoses)});
            }
            if (std::holds_alternative<simrule::Drop>(*next)) return Out(simrule::Drop{});
            const auto& dissolve = std::get<simrule::Dissolve>(*next);
            if (dissolve.mode == DissolveMode::Unwrap) return Out(unwrap());
            // In a staged run the lemma is already gone when the second factor tries to extract
            // it, and only the body remains. A fused extract would see the original lemma and
            // bring it back, so the rule becomes an unwrap.
            if (dropped_components(first_, s, rename->target).lemma) return Out(unwrap());
            return Out(dissolve);
        }
        if (std::holds_alternative<simrule::Drop>(rule)) return Out(simrule::Drop{});
        const auto& dissolve = std::get<simrule::Dissolve>(rule);
        // Unwrap and plain extraction name no sim of the middle dialektos, so there is nothing to
        // translate. A heading does name one, and its own rule in the second factor decides what
        // becomes of it.
        if (dissolve.mode != DissolveMode::ExtractHeading) return Out(dissolve);
        const SimRule* next = second_rule(dissolve.sim);
        if (!next)
            return refuse("cannot compose: heading `" + dissolve.sim + "` has no mapping in " +
                          second_names());
        if (const auto* rename2 = std::get_if<simrule::Rename>(next))
            return Out(simrule::Dissolve{DissolveMode::ExtractHeading, rename2->target,
                                         concat(dissolve.genoses, rename2->genoses)});
        // When the heading is dropped, the body of s still stays, which is the effect of
        // unwrapping s.
        if (std::holds_alternative<simrule::Drop>(*next)) return Out(unwrap());
        // The heading is an endo-simmere, so the second factor can only unwrap it here.
        return Out(simrule::Dissolve{DissolveMode::ExtractPlain, {}, {}});
    }

    // Restates a group action of the first factor in terms of the second factor's target. A
    // wrapper that is renamed stays a group; one that is dropped or dissolved turns the action
    // into whatever would remain of the region and its trigger.
    Result<GroupAction> compose_first_group(const GroupAction& action) const {
        if (const auto* group = std::get_if<groupaction::Group>(&action)) {
            const SimRule* next = second_rule(group->wrapper);
            if (!next)
                return refuse("cannot compose: group wrapper `" + group->wrapper +
                              "` has no mapping in " + second_names());
            if (const auto* rename2 = std::get_if<simrule::Rename>(next)) {
                bool as_lemma = group->trigger_as_lemma;
                const simform::Para* wrapper = para_of(second_.target_dialektos, rename2->target);
                // The first factor may put the trigger into a lemma that the final wrapper
                // forbids. Staged application loses it at the second step, and clearing the flag
                // makes the fused rule lose it as well.
                if (wrapper && wrapper->lemma == Presence::Forbidden) as_lemma = false;
                return GroupAction(groupaction::Group{
                    rename2->target, concat(group->genoses, rename2->genoses), as_lemma});
            }
            // Dropping the wrapper takes its contents along, so the whole region goes and not just
            // the trigger.
            if (std::holds_alternative<simrule::Drop>(*next))
                return GroupAction(groupaction::RegionDrop{});
            const auto& dissolve = std::get<simrule::Dissolve>(*next);
            // In each of these modes the wrapper disappears and the region's contents stay, so
            // only the trigger's fate is open. Unwrapping discards the lemma, so the trigger is
            // deleted. The extract modes keep it, plain or as a heading, but only if it had become
            // the lemma in the first place.
            switch (dissolve.mode) {
                case DissolveMode::Unwrap: return GroupAction(groupaction::TriggerDeletion{});
                case DissolveMode::ExtractPlain:
                    if (group->trigger_as_lemma) return GroupAction(groupaction::Deplain{});
                    return GroupAction(groupaction::TriggerDeletion{});
                case DissolveMode::ExtractHeading:
                    if (group->trigger_as_lemma)
                        return GroupAction(groupaction::Relabel{
                            dissolve.sim, concat(group->genoses, dissolve.genoses)});
                    return GroupAction(groupaction::TriggerDeletion{});
            }
        }
        if (const auto* relabel = std::get_if<groupaction::Relabel>(&action)) {
            const SimRule* next = second_rule(relabel->sim);
            if (!next)
                return refuse("cannot compose: relabel target `" + relabel->sim +
                              "` has no mapping in " + second_names());
            if (const auto* rename2 = std::get_if<simrule::Rename>(next))
                return GroupAction(groupaction::Relabel{
                    rename2->target, concat(relabel->genoses, rename2->genoses)});
            // A relabelled trigger stands by itself, so dropping its sim removes the trigger
            // alone, unlike the dropped wrapper above.
            if (std::holds_alternative<simrule::Drop>(*next))
                return GroupAction(groupaction::TriggerDeletion{});
            // The relabel target is an endo-simmere: the second factor can only unwrap it.
            return GroupAction(groupaction::Deplain{});
        }
        // An action that is neither a group nor a relabel, such as a `TriggerDeletion` left by an
        // earlier composition, passes through unchanged.
        return action;
    }

    // Carries the second factor's group rules back to the source: a rule triggered by t becomes
    // one triggered by the sim that the first factor renames onto t. Only renames are searched,
    // which suffices because `compose_morphisms` lets group rules of the second factor through
    // only when the first is a pure rename table.
    Status compose_second_groups(std::vector<GroupRule>& out) const {
        for (const GroupRule& rule : second_.group_rules) {
            std::vector<const std::string*> symbols;
            for (const auto& [symbol, first_rule] : first_.rules) {
                const auto* rename = std::get_if<simrule::Rename>(&first_rule);
                if (rename && rename->target == rule.trigger) symbols.push_back(&symbol);
            }
            // No source sim becomes this trigger, so the group could never start and its rule can
            // be left out.
            if (symbols.empty()) continue;
            // A single source is required here, which also means that the iteration order of the
            // rules cannot affect the result.
            if (symbols.size() > 1)
                return refuse("cannot fuse " + names() +
                              ": two source sims rename onto the group trigger `" + rule.trigger +
                              "`; apply the route staged");
            const std::string* from = symbols.front();
            const auto* via = &std::get<simrule::Rename>(first_.rules.at(*from));
            // The copied action already names sims of the final target, so only its genoses
            // change. If the rename gives x and the group gives y, the composite carries x, y.
            GroupAction action = rule.action;
            if (auto* group = std::get_if<groupaction::Group>(&action))
                group->genoses = concat(via->genoses, group->genoses);
            else if (auto* relabel = std::get_if<groupaction::Relabel>(&action))
                relabel->genoses = concat(via->genoses, relabel->genoses);
            // The order number is taken over as it stands. Skipped rules may leave gaps, which do
            // no harm because only the relative order counts.
            out.push_back({*from, std::move(action), rule.order});
        }
        return {};
    }

private:
    static SimRule unwrap() { return simrule::Dissolve{DissolveMode::Unwrap, {}, {}}; }

    // Refuses a pair of renames that would lose a component when staged but keep it when fused.
    // Say s has an optional lemma, t forbids it and u allows it: staged, the lemma is lost at t,
    // while a direct rename of s to u would carry it through. If u forbids it too, both ways lose
    // it and the fusion stands.
    Status check_rename_rename(const std::string& s, const std::string& t,
                               const std::string& u) const {
        const simform::Para* landing = para_of(second_.target_dialektos, u);
        if (!landing) return {};
        Dropped dropped = dropped_components(first_, s, t);
        std::vector<std::string> again;
        if (dropped.taxis && landing->taxis != Presence::Forbidden) again.emplace_back("taxis");
        if (dropped.lemma && landing->lemma != Presence::Forbidden) again.emplace_back("lemma");
        if (dropped.hypograph && landing->hypograph != Presence::Forbidden)
            again.emplace_back("hypograph");
        if (again.empty()) return {};
        return refuse("cannot fuse " + names() + ": the rename `" + s + "` -> `" + t +
                      "` drops the " + morph_detail::join_texts(again, " and ") + " that `" + u +
                      "` carries again; apply the route staged");
    }

    const Morphism& first_;
    const Morphism& second_;
};

// A morphism with no rules at all also counts as pure, since `all_of` is true for an empty range.
bool is_pure_rename_table(const Morphism& morphism) {
    if (!morphism.group_rules.empty()) return false;
    return std::all_of(morphism.rules.begin(), morphism.rules.end(), [](const auto& entry) {
        return std::holds_alternative<simrule::Rename>(entry.second);
    });
}

}  // namespace

Result<Morphism> compose_morphisms(const Morphism& first, const Morphism& second) {
    Composer composer(first, second);
    if (first.target != second.source)
        return Error(ErrorKind::InvalidMorphism, "cannot compose " + composer.names());
    // Group rules of the second factor act on the output of the first. They can be traced back to
    // one source sim through a rename, but not through drops, dissolves or earlier groupings, so
    // this must be settled before any rule is composed.
    if (!second.group_rules.empty() && !is_pure_rename_table(first))
        return Error(ErrorKind::InvalidMorphism,
                     "cannot fuse " + composer.names() +
                         ": the second factor groups and the first is not a pure rename table; "
                         "apply the route staged");

    Morphism composite;
    composite.source = first.source;
    composite.target = second.target;
    // Going through the symbols in sorted order makes the first refusal, and so the reported
    // error, the same on each run.
    for (const std::string* symbol : morph_detail::sorted_symbols(first.rules)) {
        OVREN_TRY(std::optional<SimRule> rule, composer.compose_rule(*symbol, first.rules.at(*symbol)));
        if (rule) composite.rules.emplace(*symbol, std::move(*rule));
    }

    for (const GroupRule& rule : first.group_rules) {
        OVREN_TRY(GroupAction action, composer.compose_first_group(rule.action));
        composite.group_rules.push_back({rule.trigger, std::move(action), rule.order});
    }
    OVREN_TRY_STATUS(composer.compose_second_groups(composite.group_rules));
    // Restores application order by the numbers the rules were given when read. The trigger breaks
    // ties, so the result does not hang on the order of appending.
    std::stable_sort(composite.group_rules.begin(), composite.group_rules.end(),
                     [](const GroupRule& a, const GroupRule& b) {
                         if (a.order != b.order) return a.order < b.order;
                         return a.trigger < b.trigger;
                     });

    composite.provenance = concat(hops_of(first), hops_of(second));
    composite.source_dialektos = first.source_dialektos;
    composite.target_dialektos = second.target_dialektos;
    return composite;
}

namespace {

// The files of a directory, remembering every one that was read.
class RecordingSource final : public SourceProvider {
public:
    explicit RecordingSource(std::string directory) : files_(std::move(directory)) {}
    SourceRead read(const std::string& name) const override {
        SourceRead text = files_.read(name);
        // A read can succeed and yet bring no text; such a name is not recorded, nor is a failed
        // read. `read` is const, which is why the set is mutable.
        if (text.ok() && *text) read_.insert(join_path(files_.directory(), name));
        return text;
    }
    std::vector<std::string> list() const override { return files_.list(); }
    // Moves the set out of the object, so it is meant to be called once, after the last read.
    std::set<std::string> take_read_paths() { return std::move(read_); }

private:
    FileSystemSource files_;
    mutable std::set<std::string> read_;
};

}  // namespace

// Finds a route for each neighbouring pair of names, strings the routes together and fuses them
// from left to right. One link may stand for several morphisms: the chain a, d with the route a =>
// b => d puts two into `joined`.
Result<ComposedChain> compose_chain(const std::vector<std::string>& chain,
                                    const std::string& directory) {
    RecordingSource files(directory);
    MorphismRoute joined;
    // Comparing `i + 1` with the size skips the loop for one name or none; subtracting 1 from the
    // unsigned size would wrap around for an empty chain. Both cases end in the empty route error
    // below.
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
        OVREN_TRY(MorphismRoute route, discover_morphism_route(files, chain[i], chain[i + 1]));
        for (Morphism& morphism : route) joined.push_back(std::move(morphism));
    }
    if (joined.empty()) return Error(ErrorKind::InvalidMorphism, "empty morphism route");

    // A copy, because `joined` is returned as well, with its factors intact for a staged
    // application.
    Morphism composed = joined.front();
    for (std::size_t i = 1; i < joined.size(); ++i) {
        OVREN_TRY(Morphism next, compose_morphisms(composed, joined[i]));
        composed = std::move(next);
    }
    // `compose_rule` may leave a source sim without an entry, so totality is tested on the end
    // result and not inferred from the factors. A chain of just one morphism passes through here
    // too.
    std::vector<std::string> unaccounted = unaccounted_sims(composed);
    if (!unaccounted.empty()) {
        std::string payload;
        for (std::size_t i = 0; i < unaccounted.size(); ++i) {
            if (i) payload += ", ";
            payload += unaccounted[i];
        }
        return Error(ErrorKind::MorphismNotTotal, payload);
    }
    return ComposedChain{std::move(composed), std::move(joined), files.take_read_paths()};
}

// Renders the composite as a hom text and returns it only if parsing that text gives the same
// rules and group rules. Composition can produce combinations that were never read from a text, so
// the round trip is what shows that the written form is faithful.
Result<std::string> write_composed_hom(const ComposedChain& chain, const std::string& label) {
    const Morphism& composed = chain.composed;
    std::string text = render_composed_hom(composed);
    Result<Morphism> back = parse_morphism(text, label, MorphismKind::Hom, false,
                                           composed.source_dialektos, composed.target_dialektos);
    // The error test comes first, as `back` may be dereferenced only when it holds a morphism.
    // Provenance takes no part in the comparison.
    if (!back.ok() || back->rules != composed.rules || back->group_rules != composed.group_rules)
        return Error::message("the composition of " + route_chain_text(chain.route) +
                              " cannot be written so that it reads back" +
                              (back.ok() ? std::string() : " (" + back.error().kind_message() + ")"));
    return text;
}

}  // namespace ovren
