// Finding a morphism: the three candidate names beside the document, then the built-in
// table, then the embedding derived from the source's import lines; and the breadth-first
// search for a route of several morphisms when no single one leads to the target.
#include <algorithm>
#include <array>
#include <map>
#include <utility>

#include "builtin/builtin.hpp"
#include "source/load_session.hpp"
#include "morph.hpp"
#include "text.hpp"

namespace ovren {
namespace {

struct BuiltinRow {
    const char* source;
    const char* target;
    const char* kind;
};

// Each row stands for an embedded text whose key joins its three parts with dots, as in
// `ov-djot.ov-markdown.iso`. An iso row serves both directions, because `load_morphism` also tries
// the iso name with the ends swapped.
constexpr std::array<BuiltinRow, 10> kBuiltinRows{{
    {"ov-html", "ov-markdown", "hom"},
    {"ov-djot", "ov-markdown", "iso"},
    {"ov-org", "ov-html", "hom"},
    {"ov-html", "ov-org", "hom"},
    {"ov-rst", "ov-html", "hom"},
    {"ov-html", "ov-rst", "hom"},
    {"zaduvovodi", "ov-html", "hom"},
    {"zaduvovodi", "ov-docbook", "hom"},
    {"zaduvovodi", "ov-tei", "hom"},
    {"ov-docbook", "zaduvovodi", "hom"},
}};

struct BuiltinTable {
    std::array<std::string, kBuiltinRows.size()> keys;
    std::array<BuiltinMorphism, kBuiltinRows.size()> rows;
};

// The table is built on the first call and lives until the program ends, so the span given out by
// `builtin_morphisms` stays valid.
const BuiltinTable& builtin_table() {
    static const BuiltinTable table = [] {
        BuiltinTable t;
        for (std::size_t i = 0; i < kBuiltinRows.size(); ++i) {
            const BuiltinRow& row = kBuiltinRows[i];
            t.keys[i] = std::string(row.source) + "." + row.target + "." + row.kind;
            std::string_view text = embedded_file("morphisms/" + t.keys[i]).value_or("");
            t.rows[i] = BuiltinMorphism{row.source, row.target, row.kind, t.keys[i], text};
        }
        return t;
    }();
    return table;
}

// A name built from a variant is a file name beside the document; one holding a path
// separator (or a NUL) could name a file elsewhere, so it is never looked up.
bool is_plain_file_name(const std::string& name) {
    // The length 3 is spelled out because a view made from the bare literal would end before the
    // NUL and never look for it.
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

// One name to try, with the way its text is to be read; `reversed` marks an iso written from
// target to source.
struct Candidate {
    std::string name;
    MorphismKind kind;
    bool reversed;
};

}  // namespace

std::span<const BuiltinMorphism> builtin_morphisms() { return builtin_table().rows; }

// Builds a morphism from what the source imports from the target: each imported sim is renamed
// back to the symbol it has there. Without such an import the result is nothing. Source sims that
// were not imported get no rule, and totality is not tested here.
std::optional<Morphism> derive_embedding(const Dialektos& source, const Dialektos& target) {
    bool any = false;
    SimRules rules;
    auto map_onto = [&rules](const std::string& from, const std::string& to) {
        // Several imports may name the same dialektos; where two of them map the same source
        // symbol, the later one wins.
        rules.insert_or_assign(from, simrule::Rename{to, {}});
    };
    for (const DialektosImport& import : source.imports) {
        if (import.dialektos != target.name) continue;
        any = true;
        if (std::holds_alternative<importmode::All>(import.mode)) {
            // The import takes in all target sims, but only symbols that the source actually has
            // can be given a rule.
            for (const auto& [symbol, sim] : target.sims)
                if (source.sims.contains(symbol)) map_onto(symbol, symbol);
        } else if (const auto* excluding = std::get_if<importmode::Excluding>(&import.mode)) {
            for (const auto& [symbol, sim] : target.sims) {
                bool skipped = std::find(excluding->symbols.begin(), excluding->symbols.end(),
                                         symbol) != excluding->symbols.end();
                if (!skipped && source.sims.contains(symbol)) map_onto(symbol, symbol);
            }
        } else if (const auto* single = std::get_if<importmode::Single>(&import.mode)) {
            // An alias is the name on the source side. Importing `b` under the alias `a` gives the
            // rule a -> b; without an alias it is b -> b.
            map_onto(single->alias.value_or(single->symbol), single->symbol);
        } else {
            for (const std::string& symbol : std::get<importmode::Including>(import.mode).symbols)
                map_onto(symbol, symbol);
        }
    }
    if (!any) return std::nullopt;
    Morphism morphism;
    morphism.source = source.name;
    morphism.target = target.name;
    morphism.source_dialektos = source;
    morphism.target_dialektos = target;
    morphism.rules = std::move(rules);
    return morphism;
}

// Tries the candidate names in order of precedence and falls back on the embedding. The first text
// found decides: if it does not parse, its error is returned and no later candidate is tried. Both
// dialektoi are resolved first, so a fault in either ends the load before any morphism is sought.
Result<Morphism> load_morphism(const SourceProvider& provider, const std::string& source,
                               const std::string& target,
                               const std::optional<std::string>& variant) {
    LoadingStack stack;
    OVREN_TRY(Dialektos from, resolve_dialektos(provider, source, stack));
    OVREN_TRY(Dialektos to, resolve_dialektos(provider, target, stack));
    std::string suffix = variant ? "." + *variant : std::string();

    // For ov-markdown to ov-djot the names are `ov-markdown.ov-djot.hom`,
    // `ov-markdown.ov-djot.iso` and `ov-djot.ov-markdown.iso`. The last is a built-in key and is
    // read reversed.
    const std::array<Candidate, 3> candidates{{
        {source + "." + target + suffix + ".hom", MorphismKind::Hom, false},
        {source + "." + target + suffix + ".iso", MorphismKind::Iso, false},
        {target + "." + source + suffix + ".iso", MorphismKind::Iso, true},
    }};
    // File and built-in table are consulted per candidate, not one after the other for all three.
    // A file therefore overrides the built-in row of the same name, while a built-in hom still
    // comes before an iso file.
    for (const Candidate& candidate : candidates) {
        std::optional<std::string> text;
        if (is_plain_file_name(candidate.name)) {
            OVREN_TRY(text, read_source_text(provider, candidate.name));
        }
        // `from` and `to` are passed in the requested direction even for a reversed iso; the flag
        // alone tells the parser that the text runs the other way.
        if (text)
            return parse_morphism(*text, candidate.name, candidate.kind, candidate.reversed, from,
                                  to);
        for (const BuiltinMorphism& row : builtin_morphisms())
            if (row.key == candidate.name)
                return parse_morphism(row.text, candidate.name, candidate.kind,
                                      candidate.reversed, from, to);
    }
    // A variant has to be found by name. The embedding knows nothing of variants, so falling back
    // on it would silently answer a different request.
    if (variant)
        return Error(ErrorKind::UnresolvedMorphism,
                     source + "=>" + target + " (variant " + *variant + ")");
    if (std::optional<Morphism> embedding = derive_embedding(from, to)) return std::move(*embedding);
    return Error(ErrorKind::UnresolvedMorphism, source + "=>" + target);
}

Result<Morphism> load_direct_morphism(const std::string& directory, const std::string& source,
                                      const std::string& target,
                                      const std::optional<std::string>& variant) {
    // An empty directory means the current one.
    FileSystemSource provider(directory.empty() ? std::string(".") : directory);
    return load_morphism(provider, source, target, variant);
}

// The source of the first morphism followed by each target, as in `a => b => c`. It relies on
// neighbours sharing an end, and an empty route gives an empty text.
std::string route_chain_text(const MorphismRoute& route) {
    if (route.empty()) return {};
    std::string text = route.front().source;
    for (const Morphism& morphism : route) text += " => " + morphism.target;
    return text;
}

namespace {

// The node list: the source, the target, every dialektos defined beside the document and
// the built-in ones, sorted by bytes without repeats.
std::vector<std::string> route_nodes(const std::vector<std::string>& listed,
                                     const std::string& source, const std::string& target) {
    std::vector<std::string> nodes{source, target};
    for (const std::string& name : listed) {
        std::string_view stem;
        std::string_view view(name);
        // The stem before the extension is the name of the dialektos: `notes.lektos` gives notes.
        if (view.size() >= 7 && view.ends_with(".lektos"))
            stem = view.substr(0, view.size() - 7);
        else if (view.size() >= 4 && view.ends_with(".dia"))
            stem = view.substr(0, view.size() - 4);
        else
            continue;
        // Morphism names use dots to separate their parts, so a stem with a dot is no node:
        // `a.b.dia` is skipped, as is a bare `.dia`.
        if (stem.empty() || stem.find('.') != std::string_view::npos) continue;
        nodes.emplace_back(stem);
    }
    for (const BuiltinDialektos& builtin : builtin_dialektoi()) nodes.emplace_back(builtin.name);
    // `unique` removes only neighbouring repeats and so needs the sort. The order also fixes the
    // sequence in which the search lists its routes.
    std::sort(nodes.begin(), nodes.end());
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
    return nodes;
}

}  // namespace

// Returns the direct morphism if there is one, otherwise the single shortest route through the
// known dialektoi. The search runs level by level over whole paths. Two shortest routes of equal
// length are an error, since nothing here ranks one above the other. If source and target are the
// same and no direct morphism exists, the search cannot find a route, as the source counts as
// visited from the start.
Result<MorphismRoute> discover_morphism_route(const SourceProvider& provider,
                                              const std::string& source,
                                              const std::string& target) {
    LoadScope run;  // every dialektos of the search is read once
    Result<Morphism> direct = load_morphism(provider, source, target, std::nullopt);
    if (direct.ok()) return MorphismRoute{std::move(direct).value()};
    // Only a missing morphism leads to the search. A text that exists but fails to load is
    // reported, and not bypassed by a detour.
    if (direct.error().kind() != ErrorKind::UnresolvedMorphism) return std::move(direct).error();

    const std::vector<std::string> listed = provider.list();
    const std::vector<std::string> nodes = route_nodes(listed, source, target);
    // Each dialektos resolved once; a failure ends the search as it would end a load.
    std::map<std::string, Result<Dialektos>> resolved;
    // The reference returned stays valid while later names are added, because a `std::map` does
    // not move its elements. `may_have_edge` needs this, as it holds the result for `from` while
    // resolving `to`.
    auto resolve = [&](const std::string& name) -> const Result<Dialektos>& {
        auto it = resolved.find(name);
        if (it == resolved.end()) {
            LoadingStack stack;
            it = resolved.emplace(name, resolve_dialektos(provider, name, stack)).first;
        }
        return it->second;
    };
    // A morphism can only load when a file or built-in row of a candidate name exists or the
    // source imports the target; every other pair is no edge, known without loading.
    auto may_have_edge = [&](const std::string& from, const std::string& to) -> Result<bool> {
        const Result<Dialektos>& a = resolve(from);
        if (!a.ok()) return a.error();
        const Result<Dialektos>& b = resolve(to);
        if (!b.ok()) return b.error();
        for (const std::string& name :
             {from + "." + to + ".hom", from + "." + to + ".iso", to + "." + from + ".iso"}) {
            // Binary search requires `listed` in byte order, so the provider's `list()` has to
            // return its names sorted; otherwise existing files could be missed.
            if (std::binary_search(listed.begin(), listed.end(), name)) return true;
            for (const BuiltinMorphism& row : builtin_morphisms())
                if (row.key == name) return true;
        }
        return std::any_of(a.value().imports.begin(), a.value().imports.end(),
                           [&](const DialektosImport& i) { return i.dialektos == to; });
    };
    // Whether an edge exists depends only on its two ends, so each edge is tested once per
    // search even when several paths reach the same node on one level.
    std::map<std::pair<std::string, std::string>, bool> edges;
    auto has_edge = [&](const std::string& from, const std::string& to) -> Result<bool> {
        auto key = std::make_pair(from, to);
        if (auto it = edges.find(key); it != edges.end()) return it->second;
        OVREN_TRY(bool candidate, may_have_edge(from, to));
        if (!candidate) {
            edges.emplace(std::move(key), false);
            return false;
        }
        // A candidate name is only a hint, so the morphism is really loaded to settle the matter.
        // Unresolved means no edge; any other error ends the whole search.
        Result<Morphism> loaded = load_morphism(provider, from, to, std::nullopt);
        bool exists = loaded.ok();
        if (!exists && loaded.error().kind() != ErrorKind::UnresolvedMorphism)
            return std::move(loaded).error();
        edges.emplace(std::move(key), exists);
        return exists;
    };

    std::vector<std::vector<std::string>> frontier{{source}};
    // Holds the level at which a node was first reached. `emplace` further down never overwrites
    // it, so it remains the shortest distance from the source.
    std::map<std::string, std::size_t> visited{{source, 0}};
    std::vector<std::vector<std::string>> found;
    for (std::size_t level = 1; level <= nodes.size(); ++level) {
        std::vector<std::vector<std::string>> next;
        for (const std::vector<std::string>& path : frontier) {
            for (const std::string& node : nodes) {
                if (std::find(path.begin(), path.end(), node) != path.end()) continue;
                // Nodes from an earlier level are skipped, but one reached on the current level
                // may be reached again by another path. With edges s-a, s-b, a-t and b-t, t is
                // first met at level 2 through a and is still accepted through b, which is how the
                // ambiguity comes to light.
                if (auto it = visited.find(node); it != visited.end() && it->second < level)
                    continue;
                OVREN_TRY(bool exists, has_edge(path.back(), node));
                if (!exists) continue;
                std::vector<std::string> extended = path;
                extended.push_back(node);
                visited.emplace(node, level);
                if (node == target)
                    found.push_back(std::move(extended));
                else
                    next.push_back(std::move(extended));
            }
        }
        // The test waits until the level is complete, so that all routes of the shortest length
        // are collected before the search stops.
        if (!found.empty()) break;
        if (next.empty()) break;
        frontier = std::move(next);
    }

    if (found.empty()) return Error(ErrorKind::UnresolvedMorphism, source + "=>" + target);
    // In the example of s, a, b and t the error lists `s => a => t | s => b => t`.
    if (found.size() > 1) {
        std::vector<std::string> routes;
        for (const std::vector<std::string>& path : found)
            routes.push_back(morph_detail::join_texts(path, " => "));
        return Error(ErrorKind::AmbiguousRoute, morph_detail::join_texts(routes, " | "));
    }
    MorphismRoute route;
    const std::vector<std::string>& path = found.front();
    // The search kept only whether an edge exists, so the morphisms of the chosen path are loaded
    // again here, one for each pair of neighbours.
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        OVREN_TRY(Morphism step, load_morphism(provider, path[i], path[i + 1], std::nullopt));
        route.push_back(std::move(step));
    }
    return route;
}

Result<MorphismRoute> find_morphism_route(const std::string& directory, const std::string& source,
                                          const std::string& target) {
    FileSystemSource provider(directory.empty() ? std::string(".") : directory);
    return discover_morphism_route(provider, source, target);
}

}  // namespace ovren
