// Dialektos definitions: the model, the definition reader with its imports, resolution by
// name (beside the input, then built in), glossae, sim look-ups and the canonical writer.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "error.hpp"
#include "source/source.hpp"

namespace ovren {

enum class Presence : std::uint8_t { Required, Optional, Forbidden };

namespace simform {
struct Endo {
    friend bool operator==(const Endo&, const Endo&) = default;
};
struct Para {
    bool stichos = false;
    bool autonym = false;
    bool rows = false;
    bool cells = false;
    bool header = false;
    Presence taxis = Presence::Forbidden;
    Presence lemma = Presence::Forbidden;
    Presence hypograph = Presence::Forbidden;
    friend bool operator==(const Para&, const Para&) = default;
};
struct Monosim {
    std::string param;
    friend bool operator==(const Monosim&, const Monosim&) = default;
};
}  // namespace simform

using SimForm = std::variant<simform::Endo, simform::Para, simform::Monosim>;

struct SimDef {
    std::string name;
    std::string symbol;
    std::optional<std::string> parent;
    std::optional<std::string> lemma_vocabulary;
    std::optional<std::string> genos_vocabulary;
    std::optional<std::string> short_description;
    std::optional<std::string> long_description;
    SimForm form;
    bool mirrored = true;

    const simform::Para* para() const { return std::get_if<simform::Para>(&form); }
    const simform::Monosim* monosim() const { return std::get_if<simform::Monosim>(&form); }
    bool is_endo() const { return std::holds_alternative<simform::Endo>(form); }
    friend bool operator==(const SimDef&, const SimDef&) = default;
};

namespace importmode {
struct All {
    friend bool operator==(const All&, const All&) = default;
};
struct Excluding {
    std::vector<std::string> symbols;
    friend bool operator==(const Excluding&, const Excluding&) = default;
};
struct Single {
    std::string symbol;
    std::optional<std::string> alias;
    friend bool operator==(const Single&, const Single&) = default;
};
struct Including {
    std::vector<std::string> symbols;
    friend bool operator==(const Including&, const Including&) = default;
};
}  // namespace importmode

using ImportMode =
    std::variant<importmode::All, importmode::Excluding, importmode::Single, importmode::Including>;

struct DialektosImport {
    std::string dialektos;
    ImportMode mode;
    friend bool operator==(const DialektosImport&, const DialektosImport&) = default;
};

struct Vocabulary {
    // Canonical term to its aliases; both ordered by bytes.
    std::map<std::string, std::set<std::string>> terms;
    friend bool operator==(const Vocabulary&, const Vocabulary&) = default;
};

// One language's names for the sims: symbol to name.
using Glossa = std::map<std::string, std::string>;

struct Dialektos {
    std::string name;
    std::vector<DialektosImport> imports;
    std::map<std::string, SimDef> sims;  // by symbol
    std::map<std::string, Vocabulary> vocabularies;
    std::map<std::string, Glossa> glossae;  // by language
    friend bool operator==(const Dialektos&, const Dialektos&) = default;
};

// The names whose definitions are being read along one chain of imports, innermost last.
using LoadingStack = std::vector<std::string>;

// Adds a sim under its symbol; an existing symbol is a ConflictingSymbol error there.
Status insert_sim(std::map<std::string, SimDef>& sims, const SourceLocation& location,
                  SimDef sim);

// The definition reader: `text` is a .dia or .lektos text, `label` names it in error
// locations, `name` is the dialektos name, imports resolve through `source`.
Result<Dialektos> parse_definition(std::string_view text, const std::string& label,
                                   const std::string& name, const SourceProvider& source,
                                   LoadingStack& stack);

// Resolution by name: "<name>.lektos", then "<name>.dia" through the source, then the
// built-in library ("std:/<name>.dia"); glossae merged.
Result<Dialektos> resolve_dialektos(const SourceProvider& source, const std::string& name,
                                    LoadingStack& stack);
// Resolution beside a directory ("" means ".").
Result<Dialektos> resolve_dialektos_near(const std::string& directory, const std::string& name);
// A definition text that is itself the input: named after the file stem, imports resolved
// in the file's directory, no glossae merged.
Result<Dialektos> load_definition_text(std::string text, const std::string& path);
Result<Dialektos> load_definition_file(const std::string& path);

// The sim of the longest symbol that begins `text`, or null.
const SimDef* find_sim_by_symbol(const Dialektos& dialektos, std::string_view text);

struct SimNameLookup {
    enum class Kind : std::uint8_t { NotFound, Found, Shared };
    Kind kind = Kind::NotFound;
    const SimDef* sim = nullptr;  // set when Found
};
// By the sims' own names, then every glossa; Shared when the name designates two sims.
SimNameLookup find_sim_by_name(const Dialektos& dialektos, std::string_view name);

// Glossae.
Result<Glossa> parse_glossa(std::string_view text, const Dialektos& dialektos,
                            const std::string& language);
Status merge_directory_glossae(const SourceProvider& source, Dialektos& dialektos);

// The built-in library.
struct BuiltinDialektos {
    std::string_view name;
    std::string_view text;  // CRLF line ends
};
struct BuiltinGlossa {
    std::string_view dialektos;
    std::string_view language;
    std::string_view text;
};
std::span<const BuiltinDialektos> builtin_dialektoi();  // BUILTIN_DIALEKTOI, in table order
std::span<const BuiltinGlossa> builtin_glossae();       // BUILTIN_GLOSSAE, in table order
std::optional<std::string_view> find_builtin_dialektos(std::string_view name);
// The label of a built-in definition in error locations: "std:/<name>.dia".
std::string builtin_label(std::string_view name);

// The canonical .lektos text of a dialektos.
std::string write_lektos(const Dialektos& dialektos);

}  // namespace ovren
