// Resolution of a dialektos by name, the loaders of a definition given by path, and the
// look-ups of a sim by symbol and by name.
#include <algorithm>

#include "dialektos.hpp"
#include "ident/ident.hpp"
#include "io/io.hpp"
#include "source/load_session.hpp"
#include "unicode/unicode.hpp"

namespace ovren {
namespace {

// Imports may nest this deep; a longer chain of distinct names is refused rather than
// exhausting the stack.
constexpr std::size_t kMaxImportDepth = 256;

// A definition resolved once in a run, with the number of import levels it spans (itself
// counted), so that a later import of it still honours the depth limit where it stands.
struct ResolvedDefinition {
    Dialektos dialektos;
    std::size_t height = 1;
};

// The deepest loading stack reached by the resolution under way on this thread.
thread_local std::size_t deepest_stack = 0;

Error import_depth_error() {
    return Error::message("dialektos imports nest deeper than " + std::to_string(kMaxImportDepth) +
                          " levels");
}

}  // namespace

Result<Dialektos> resolve_dialektos(const SourceProvider& source, const std::string& name,
                                    LoadingStack& stack) {
    // A name that is not a valid dialektos name never reaches the source, so a name taken
    // from a document or a definition cannot make the lookup read outside its directory.
    if (!is_valid_name(name)) return Error(ErrorKind::UnresolvedDialektos, name);
    if (std::find(stack.begin(), stack.end(), name) != stack.end())
        return Error::message("dialektos inheritance cycle through `" + name + "`");
    if (stack.size() >= kMaxImportDepth) return import_depth_error();

    LoadScope scope;
    const std::string key = "dialektos\n" + load_key(source) + "\n" + name;
    const std::size_t level = stack.size();
    if (const auto* known = scope.session().find<ResolvedDefinition>(key)) {
        if (level + known->height > kMaxImportDepth) return import_depth_error();
        deepest_stack = std::max(deepest_stack, level + known->height - 1);
        return known->dialektos;
    }

    std::optional<std::string> file_text;
    std::string_view text;
    std::string label;
    bool builtin = false;
    OVREN_TRY(file_text, read_source_text(source, name + ".lektos"));
    if (file_text) {
        label = name + ".lektos";
    } else {
        OVREN_TRY(file_text, read_source_text(source, name + ".dia"));
        if (file_text) {
            label = name + ".dia";
        } else if (auto found = find_builtin_dialektos(name)) {
            text = *found;
            label = builtin_label(name);
            builtin = true;
        } else {
            return Error(ErrorKind::UnresolvedDialektos, name);
        }
    }
    if (file_text) text = *file_text;
    OVREN_TRY_STATUS(scope.session().charge(text.size()));

    const std::size_t outer_deepest = deepest_stack;
    deepest_stack = level;
    stack.push_back(name);
    Result<Dialektos> parsed = parse_definition(text, label, name, source, stack);
    stack.pop_back();
    const std::size_t height = deepest_stack - level + 1;
    deepest_stack = std::max(outer_deepest, deepest_stack);
    if (!parsed) return std::move(parsed).error();
    Dialektos dialektos = std::move(parsed).value();

    if (builtin) {
        for (const BuiltinGlossa& row : builtin_glossae()) {
            if (row.dialektos != name) continue;
            std::string language(row.language);
            OVREN_TRY(Glossa glossa, parse_glossa(row.text, dialektos, language));
            dialektos.glossae[language] = std::move(glossa);
        }
    }
    OVREN_TRY_STATUS(merge_directory_glossae(source, dialektos));
    scope.session().keep(key, ResolvedDefinition{dialektos, height});
    return dialektos;
}

Result<Dialektos> resolve_dialektos_near(const std::string& directory, const std::string& name) {
    FileSystemSource source(directory.empty() ? std::string(".") : directory);
    LoadingStack stack;
    return resolve_dialektos(source, name, stack);
}

Result<Dialektos> load_definition_text(std::string text, const std::string& path) {
    // The dialektos is named after the file stem: the file name less its last extension.
    std::string file_name = utf8_lossy(file_name_of(path));
    std::size_t dot = file_name.rfind('.');
    std::string name = (dot == std::string::npos || dot == 0) ? file_name : file_name.substr(0, dot);
    std::string directory = parent_dir_of(path);
    if (directory.empty()) directory = ".";
    text = to_nfc(std::move(text));
    LoadScope scope;
    LoadingStack stack{name};
    FileSystemSource source(directory);
    return parse_definition(text, path, name, source, stack);
}

Result<Dialektos> load_definition_file(const std::string& path) {
    OVREN_TRY(std::string bytes, read_file_bytes(path));
    if (!is_valid_utf8(bytes)) return Error(ErrorKind::InvalidUtf8);
    return load_definition_text(std::move(bytes), path);
}

const SimDef* find_sim_by_symbol(const Dialektos& dialektos, std::string_view text) {
    // Extend the prefix one symbolic character at a time while some symbol still begins
    // with it; the last prefix that is itself a symbol is the longest match. The walk
    // stops within the longest symbol, whatever the length of the run.
    const SimDef* best = nullptr;
    std::string prefix;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t next = pos;
        if (!is_symbolic_char(decode_utf8(text, next)) || next > text.size()) break;
        prefix.append(text.substr(pos, next - pos));
        pos = next;
        auto it = dialektos.sims.lower_bound(prefix);
        if (it == dialektos.sims.end()) break;
        if (it->first == prefix) {
            best = &it->second;
        } else if (it->first.compare(0, prefix.size(), prefix) != 0) {
            break;
        }
    }
    return best;
}

SimNameLookup find_sim_by_name(const Dialektos& dialektos, std::string_view name) {
    const std::string* fixed = nullptr;
    auto match = [&](const std::string& symbol) {
        if (!fixed) {
            fixed = &symbol;
            return true;
        }
        return *fixed == symbol;
    };
    for (const auto& [symbol, sim] : dialektos.sims)
        if (sim.name == name && !match(symbol)) return {SimNameLookup::Kind::Shared, nullptr};
    for (const auto& [language, glossa] : dialektos.glossae)
        for (const auto& [symbol, glossa_name] : glossa)
            if (glossa_name == name && !match(symbol))
                return {SimNameLookup::Kind::Shared, nullptr};
    if (!fixed) return {};
    auto it = dialektos.sims.find(*fixed);
    if (it == dialektos.sims.end()) return {};
    return {SimNameLookup::Kind::Found, &it->second};
}

}  // namespace ovren
