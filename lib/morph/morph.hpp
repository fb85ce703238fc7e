// Morphisms: mapping documents of one dialektos onto another. Reading `.hom` and `.iso`
// texts against the two dialektoi, writing `.hom` texts, looking a morphism up beside the
// document or in the built-in library (or deriving an embedding from import lines), finding
// a route of several, composing morphisms, and applying a morphism or a route to a document.
//
// Errors raised here carry no location and no include chain.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "dendron/dendron.hpp"
#include "dialektos/dialektos.hpp"
#include "error.hpp"
#include "source/source.hpp"

namespace ovren {

// --- Model ------------------------------------------------------------------------------

// Which text a reader expects: a one-way `.hom` or a two-way `.iso`.
enum class MorphismKind : std::uint8_t { Hom, Iso };

enum class DissolveMode : std::uint8_t { Unwrap, ExtractPlain, ExtractHeading };

namespace simrule {
// The occurrence becomes an occurrence of `target`, `genoses` appended after its own.
struct Rename {
    std::string target;
    std::vector<std::string> genoses;
    friend bool operator==(const Rename&, const Rename&) = default;
};
// The occurrence is removed with everything inside it.
struct Drop {
    friend bool operator==(const Drop&, const Drop&) = default;
};
// The occurrence is taken apart and its content stays in its place. `sim` and `genoses`
// are meaningful for ExtractHeading only.
struct Dissolve {
    DissolveMode mode = DissolveMode::Unwrap;
    std::string sim;
    std::vector<std::string> genoses;
    friend bool operator==(const Dissolve&, const Dissolve&) = default;
};
}  // namespace simrule

using SimRule = std::variant<simrule::Rename, simrule::Drop, simrule::Dissolve>;
using SimRules = std::unordered_map<std::string, SimRule>;

namespace groupaction {
// The region is wrapped in one `wrapper` para-simmere.
struct Group {
    std::string wrapper;
    std::vector<std::string> genoses;
    bool trigger_as_lemma = false;
    friend bool operator==(const Group&, const Group&) = default;
};
// The trigger becomes a plain paragraph; the region stays.
struct Deplain {
    friend bool operator==(const Deplain&, const Deplain&) = default;
};
// The trigger and its region are dropped.
struct RegionDrop {
    friend bool operator==(const RegionDrop&, const RegionDrop&) = default;
};
// The trigger becomes a paragraph holding one `sim` endo-simmere; the region stays.
struct Relabel {
    std::string sim;
    std::vector<std::string> genoses;
    friend bool operator==(const Relabel&, const Relabel&) = default;
};
// The trigger is deleted; the region stays.
struct TriggerDeletion {
    friend bool operator==(const TriggerDeletion&, const TriggerDeletion&) = default;
};
}  // namespace groupaction

using GroupAction = std::variant<groupaction::Group, groupaction::Deplain, groupaction::RegionDrop,
                                 groupaction::Relabel, groupaction::TriggerDeletion>;

struct GroupRule {
    std::string trigger;  // an endo-simmere symbol of the source dialektos
    GroupAction action;
    std::uint64_t order = 0;  // position among the group lines, from 0
    friend bool operator==(const GroupRule&, const GroupRule&) = default;
};

struct Morphism {
    std::string source;
    std::string target;
    std::vector<GroupRule> group_rules;
    std::vector<std::string> provenance;  // hop texts, each holding "=>"
    Dialektos source_dialektos;
    Dialektos target_dialektos;
    SimRules rules;  // by source sim symbol; explicit rules and implicit identities
    friend bool operator==(const Morphism&, const Morphism&) = default;
};

// Morphisms in order: each one's target is the next one's source.
using MorphismRoute = std::vector<Morphism>;

// --- Reading and checking ---------------------------------------------------------------

// Reads a `.hom` or `.iso` text against the two resolved dialektoi (always in the requested
// direction). `reversed` reads an iso stored under the target's name first.
Result<Morphism> parse_morphism(std::string_view text, const std::string& label, MorphismKind kind,
                                bool reversed, const Dialektos& source, const Dialektos& target);

// A rule line as read, before the checks.
struct ReadRule {
    std::string source;
    SimRule rule;
};
struct ReadGroupLine {
    std::string trigger;
    GroupAction action;
};
struct CheckedRules {
    SimRules rules;
    std::vector<GroupRule> group_rules;
};

// The second phase of reading: operands against the dialektoi, implicit identities,
// bijectivity of an iso, totality.
Result<CheckedRules> check_morphism_rules(const std::vector<ReadRule>& rules,
                                          const std::vector<ReadGroupLine>& group_lines,
                                          MorphismKind kind, const std::string& label,
                                          const Dialektos& source, const Dialektos& target);

// Why a sim of the first form cannot become a sim of the second, or nothing.
std::optional<std::string> form_incompatibility(const SimForm& from, const SimForm& to,
                                                bool lenient);
std::optional<std::string> form_incompatibility_both_ways(const SimForm& a, const SimForm& b);
// Adds a rename onto itself for every source sim that the rules do not name and whose
// symbol the target defines with a compatible form.
void add_implicit_identities(SimRules& rules, const Dialektos& source, const Dialektos& target,
                             bool lenient);

// The source sim symbols (byte order) that have no rule and trigger no group rule.
std::vector<std::string> unaccounted_sims(const Morphism& morphism);

// --- Writing ----------------------------------------------------------------------------

// The `.hom` text of a morphism, leaving out the identities that reading restores.
std::string write_hom(const Morphism& morphism, bool with_provenance);
// write_hom with its provenance: what `compose` writes.
std::string render_composed_hom(const Morphism& morphism);

// --- Lookup and routes ------------------------------------------------------------------

struct BuiltinMorphism {
    std::string_view source;
    std::string_view target;
    std::string_view kind;  // "hom" or "iso"
    std::string_view key;   // "<source>.<target>.<kind>"
    std::string_view text;  // CRLF line ends
};
// BUILTIN_MORPHISMS, in table order.
std::span<const BuiltinMorphism> builtin_morphisms();

// The morphism from `source` to `target` (or its named variant): beside the document first,
// then built in, then (without a variant) the embedding derived from import lines.
Result<Morphism> load_morphism(const SourceProvider& provider, const std::string& source,
                               const std::string& target,
                               const std::optional<std::string>& variant);
// load_morphism over the files of a directory ("" means ".").
Result<Morphism> load_direct_morphism(const std::string& directory, const std::string& source,
                                      const std::string& target,
                                      const std::optional<std::string>& variant);
// The embedding of a dialektos into one it imports, or nothing when it imports none.
std::optional<Morphism> derive_embedding(const Dialektos& source, const Dialektos& target);

// The one shortest route of morphisms from `source` to `target`.
Result<MorphismRoute> discover_morphism_route(const SourceProvider& provider,
                                              const std::string& source,
                                              const std::string& target);
Result<MorphismRoute> find_morphism_route(const std::string& directory, const std::string& source,
                                          const std::string& target);

// "a => b => c": the first morphism's source, then every morphism's target.
std::string route_chain_text(const MorphismRoute& route);

// --- Composition ------------------------------------------------------------------------

// The morphism a=>c with the effect of applying a=>b then b=>c, or a refusal.
Result<Morphism> compose_morphisms(const Morphism& first, const Morphism& second);

// A chain of dialektoi made one morphism: the routes between neighbours, found among the
// files of a directory, fused in turn; a composition that leaves a sim unaccounted for is
// refused.
struct ComposedChain {
    Morphism composed;
    MorphismRoute route;              // every morphism fused, in order
    std::set<std::string> read_paths; // every file read to find them
};
Result<ComposedChain> compose_chain(const std::vector<std::string>& chain,
                                    const std::string& directory);
// The .hom text of a composed chain, refused when it does not read back (as `label`) to
// the composed rules.
Result<std::string> write_composed_hom(const ComposedChain& chain, const std::string& label);

// --- Application ------------------------------------------------------------------------

// Maps a document of the morphism's source onto its target; the input is only read.
Result<Document> apply_morphism(const Document& document, const Morphism& morphism);
// Group pass, then the sim rules, on one block list in place.
void apply_morph_rules(Blocks& blocks, const Morphism& morphism);
// The sim rules on each block of the list, in place.
void rewrite_blocks(Blocks& blocks, const Morphism& morphism);
// The sim rules on one inline list, in place.
void rewrite_inlines(Inlines& inlines, const Morphism& morphism);
// Appends the symbol of every sim occurrence without a rule, in document order.
void collect_unmapped_sims(const Blocks& blocks, const Morphism& morphism,
                           std::vector<std::string>& out);

// Fuses the route and applies it once, or applies it step by step when fusing fails.
Result<Document> apply_morphism_route(const Document& document, const MorphismRoute& route);
Result<Document> apply_route_staged(const Document& document, const MorphismRoute& route);

}  // namespace ovren
