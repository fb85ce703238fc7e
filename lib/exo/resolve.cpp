// Assembling the rule set for a dialektos and a target: the rule sets of the imported
// dialektoi (filtered and re-keyed as the import takes their sims), the dialektos's own file
// or built-in text laid over them, and a named variant laid over the result.
#include <array>

#include "builtin/builtin.hpp"
#include "exo/exo.hpp"

namespace ovren {
namespace {

// The built-in library in table order: "<dialektos>.<target>.exo" (the target of a variant
// row is "<target>.<variant>").
constexpr std::array<std::string_view, 42> kBuiltinFiles = {
    "ov-aphanes.latex.exo",        "ov-aphanes.html.exo",        "ov-aphanes.gemtext.exo",
    "ov-aphanes.epub.exo",         "ov-aphanes.kindle.exo",      "ov-aphanes.tei.exo",
    "ov-aphanes.usfm.exo",         "ov-aphanes.usx.exo",         "ov-aphanes.osis.exo",
    "ov-aphanes.docbook.exo",      "ov-epimerismos.latex.exo",   "ov-epimerismos.html.exo",
    "ov-epimerismos.gemtext.exo",  "ov-epimerismos.epub.exo",    "ov-epimerismos.kindle.exo",
    "ov-epimerismos.tei.exo",      "ov-epimerismos.docbook.exo", "ov-html.html.exo",
    "ov-html.xhtml.exo",           "ov-markdown.md.exo",         "ov-markdown.html.exo",
    "ov-djot.dj.exo",              "ov-docbook.docbook.exo",     "ov-org.org.exo",
    "ov-rst.rst.exo",              "ov-tei.tei.exo",             "ov-usfm.usfm.exo",
    "ov-usfm.usx.exo",             "ov-usfm.osis.exo",           "ov-usfm.latex.exo",
    "koine.latex.exo",             "ov-usfm.latex.redletter.exo", "ov-usfm.latex.a5.exo",
    "ov-usfm.latex.ru.exo",        "zaduvovodi.html.exo",        "zaduvovodi.gemtext.exo",
    "zaduvovodi.latex.exo",        "dezovadorora.bib.exo",       "dezovadorora.tei.exo",
    "dezovadorora.bibtex.exo",     "dovevovodu.latex.exo",       "dovevovodu.kindle.exo",
};

// A listed file with no embedded text is skipped, so the table may hold fewer rows than the list,
// still in its order.
std::vector<BuiltinExomorphosis> build_table() {
    std::vector<BuiltinExomorphosis> rows;
    rows.reserve(kBuiltinFiles.size());
    for (std::string_view file : kBuiltinFiles) {
        auto text = embedded_file(std::string("exomorphoses/") + std::string(file));
        if (!text) continue;
        // The split is at the first dot, which leaves any variant in the target.
        // "ov-usfm.latex.a5.exo" becomes the stem "ov-usfm.latex.a5" with its dot at 7, giving
        // dialektos "ov-usfm" and target "latex.a5". The views point into string literals, so they
        // never dangle.
        std::string_view stem = file.substr(0, file.size() - 4);  // less ".exo"
        std::size_t dot = stem.find('.');
        rows.push_back({stem.substr(0, dot), stem.substr(dot + 1), file, *text});
    }
    return rows;
}

// Names built from a target or variant are file names beside the document; one that holds
// a path separator could name a file elsewhere, so it is never looked up.
bool is_plain_file_name(const std::string& name) {
    return name.find_first_of("/\\") == std::string::npos;
}

Result<std::optional<std::string>> read_named_text(const SourceProvider& source,
                                                   const std::string& name) {
    // A refused name gives an empty optional rather than an error, so callers go on to the
    // built-in table.
    if (!is_plain_file_name(name)) return std::optional<std::string>();
    return read_source_text(source, name);
}

// Merges rule by rule: within a pattern, a rule with equal genoses is replaced in its old position
// and others are appended. If base holds genoses {} and {a}, and the overlay {a} and {b}, the list
// ends as base {}, overlay {a}, overlay {b}. Should the overlay repeat the same genoses, its later
// rule wins, since the growing list is searched each time.
void overlay_rules(ExoRuleMap& base, ExoRuleMap overlay) {
    for (auto& [pattern, rules] : overlay) {
        std::vector<ExoRule>& list = base[pattern];
        for (ExoRule& rule : rules) {
            bool replaced = false;
            for (ExoRule& existing : list) {
                if (existing.genoses == rule.genoses) {
                    existing = std::move(rule);
                    // The rule has been moved from by now, so the flag must stop it from being
                    // appended as well.
                    replaced = true;
                    break;
                }
            }
            if (!replaced) list.push_back(std::move(rule));
        }
    }
}

bool contains(const std::vector<std::string>& list, std::string_view s) {
    for (const std::string& x : list)
        if (x == s) return true;
    return false;
}

// Patterns without key text can never be listed, so they survive an exclusion and are dropped by
// an inclusion. With the list {"b"} and rules for "a", "b" and a keyless pattern, keep_listed
// leaves only "b"; otherwise "a" and the keyless one stay.
ExoRuleMap keep_if(ExoRuleMap rules, const std::vector<std::string>& list, bool keep_listed) {
    for (auto it = rules.begin(); it != rules.end();) {
        auto key = it->first.key_text();
        bool listed = key && contains(list, *key);
        bool keep = keep_listed ? listed : (!key || !listed);
        // erase returns the iterator after the removed entry, which keeps the walk valid while the
        // map shrinks.
        it = keep ? std::next(it) : rules.erase(it);
    }
    return rules;
}

}  // namespace

// The table is built on the first call and never changed afterwards, so the span and pointers to
// its rows stay valid for the rest of the program's normal run.
std::span<const BuiltinExomorphosis> builtin_exomorphoses() {
    static const std::vector<BuiltinExomorphosis> table = build_table();
    return table;
}

// Both parts must match exactly, and null means no such row. To find a variant, pass
// "<target>.<variant>" as the target.
const BuiltinExomorphosis* find_builtin_exomorphosis(std::string_view dialektos,
                                                     std::string_view target) {
    for (const BuiltinExomorphosis& row : builtin_exomorphoses())
        if (row.dialektos == dialektos && row.target == target) return &row;
    return nullptr;
}

Result<Exomorphosis> parse_builtin_exomorphosis(std::string_view text, std::string_view file_name,
                                                const std::string& expected_dialektos,
                                                const std::string& expected_target,
                                                const Dialektos& dialektos) {
    // The prefix sets the built-in text's name apart from a file beside the document:
    // "ov-org.org.exo" is parsed as "std:ov-org.org.exo".
    return parse_exomorphosis(text, "std:" + std::string(file_name), expected_dialektos,
                              expected_target, dialektos);
}

Exomorphosis overlay_exomorphosis(Exomorphosis base, Exomorphosis overlay) {
    overlay_rules(base.rules, std::move(overlay.rules));
    // Unlike the rules, these three are replaced whole. An overlay with a single escape discards
    // all the base's escapes, and an empty one leaves the base's in place, so an overlay cannot
    // clear them.
    if (!overlay.escapes.empty()) base.escapes = std::move(overlay.escapes);
    if (!overlay.associations.empty()) base.associations = std::move(overlay.associations);
    if (!overlay.assets.empty()) base.assets = std::move(overlay.assets);
    // The result takes the overlay's identity, even when the overlay brought no rules.
    base.dialektos = std::move(overlay.dialektos);
    base.target = std::move(overlay.target);
    return base;
}

// Gives the rules a new symbol while keeping each pattern's kind, so sim and deixis rules for one
// symbol stay apart. Structural and milestone patterns pass through unchanged.
ExoRuleMap rename_rules_along_aliases(ExoRuleMap rules, const std::string& new_symbol) {
    ExoRuleMap out;
    out.reserve(rules.size());
    for (auto& [pattern, list] : rules) {
        // Map keys are const, so the pattern is copied before it is changed; only the rule list is
        // moved.
        ExoPattern renamed = pattern;
        switch (pattern.kind) {
            case ExoPattern::Kind::Structural:
            case ExoPattern::Kind::Milestone:
                break;
            default:
                renamed.first = new_symbol;
        }
        // Expects rules already narrowed to one symbol. Two patterns that differ only in their
        // first part would become equal here, and the later list would overwrite the earlier.
        out[std::move(renamed)] = std::move(list);
    }
    return out;
}

// Applies an import's mode to rules only. An exclusion keeps the keyless patterns, while the
// including and single modes drop them.
ExoRuleMap filter_exo_rules(ExoRuleMap rules, const ImportMode& mode) {
    if (std::holds_alternative<importmode::All>(mode)) return rules;
    if (const auto* excluding = std::get_if<importmode::Excluding>(&mode))
        return keep_if(std::move(rules), excluding->symbols, false);
    if (const auto* only = std::get_if<importmode::Including>(&mode))
        return keep_if(std::move(rules), only->symbols, true);
    const auto& single = std::get<importmode::Single>(mode);
    // Filtering must come before renaming, because the list holds the original symbol. Importing
    // "a" as "b" from rules for "a" and "c" first leaves "a", then turns it into "b"; the other
    // way round, nothing would match.
    ExoRuleMap kept = keep_if(std::move(rules), {single.symbol}, true);
    if (single.alias) kept = rename_rules_along_aliases(std::move(kept), *single.alias);
    return kept;
}

// Calls itself for each import with the same target, so deeper ancestors are merged before their
// importer. An empty optional means that neither the imports nor this dialektos has anything for
// the target; the callers turn that into an error.
Result<std::optional<Exomorphosis>> resolve_exomorphosis_lineage(const SourceProvider& source,
                                                                 const std::string& dialektos,
                                                                 const std::string& target) {
    LoadingStack stack;
    OVREN_TRY(Dialektos resolved, resolve_dialektos(source, dialektos, stack));

    std::optional<Exomorphosis> inherited;
    for (const DialektosImport& import : resolved.imports) {
        OVREN_TRY(std::optional<Exomorphosis> parent,
                  resolve_exomorphosis_lineage(source, import.dialektos, target));
        // An import with nothing for this target is passed over, not treated as a failure.
        if (!parent) continue;
        // Each import is filtered before it is merged, so its mode limits its own rules alone. Its
        // escapes, associations and assets come through unfiltered.
        parent->rules = filter_exo_rules(std::move(parent->rules), import.mode);
        // Imports are laid down in order, so where two define the same pattern and genoses, the
        // later import wins.
        if (!inherited) inherited = std::move(parent);
        else inherited = overlay_exomorphosis(std::move(*inherited), std::move(*parent));
    }

    std::optional<Exomorphosis> own;
    std::string file_name = dialektos + "." + target + ".exo";
    OVREN_TRY(std::optional<std::string> text, read_named_text(source, file_name));
    // Text from the source takes the place of the built-in row entirely; the two are not merged. A
    // text that fails to parse returns its error and does not fall back to the built-in.
    if (text) {
        OVREN_TRY(Exomorphosis parsed,
                  parse_exomorphosis(*text, file_name, dialektos, target, resolved));
        own = std::move(parsed);
    } else if (const BuiltinExomorphosis* row = find_builtin_exomorphosis(dialektos, target)) {
        OVREN_TRY(Exomorphosis parsed,
                  parse_builtin_exomorphosis(row->text, file_name, dialektos, target, resolved));
        own = std::move(parsed);
    }

    // The dialektos's own rules go on top, so they override what any import supplied.
    if (inherited && own) return std::optional<Exomorphosis>(
        overlay_exomorphosis(std::move(*inherited), std::move(*own)));
    if (inherited) {
        // After merging, the identity is still that of the last contributing import, so it is set
        // to the one asked for.
        inherited->dialektos = dialektos;
        inherited->target = target;
        return inherited;
    }
    return own;
}

// The variant is looked up for this dialektos only; variants of its imports are not searched.
Result<Exomorphosis> resolve_exomorphosis_variant(const SourceProvider& source,
                                                  const std::string& dialektos,
                                                  const std::string& target,
                                                  const std::optional<std::string>& variant) {
    OVREN_TRY(std::optional<Exomorphosis> walked,
              resolve_exomorphosis_lineage(source, dialektos, target));
    // The base must exist first: a variant text alone is not enough to resolve.
    if (!walked) return Error(ErrorKind::UnresolvedExomorphosis, dialektos + "=>" + target);
    if (!variant) return std::move(*walked);

    LoadingStack stack;
    // The variant is parsed against the resolved dialektos, which the lineage walk does not hand
    // back, so it is resolved again here.
    OVREN_TRY(Dialektos resolved, resolve_dialektos(source, dialektos, stack));
    std::string file_name = dialektos + "." + target + "." + *variant + ".exo";
    OVREN_TRY(std::optional<std::string> text, read_named_text(source, file_name));
    std::optional<Exomorphosis> overlay;
    if (text) {
        // The parser is given the plain target, although the name carries the variant. For
        // "ov-usfm", "latex" and "a5", the file is "ov-usfm.latex.a5.exo", the built-in row's
        // target is "latex.a5", and the expected target is "latex".
        OVREN_TRY(Exomorphosis parsed,
                  parse_exomorphosis(*text, file_name, dialektos, target, resolved));
        overlay = std::move(parsed);
    } else if (const BuiltinExomorphosis* row =
                   find_builtin_exomorphosis(dialektos, target + "." + *variant)) {
        OVREN_TRY(Exomorphosis parsed,
                  parse_builtin_exomorphosis(row->text, file_name, dialektos, target, resolved));
        overlay = std::move(parsed);
    } else {
        // A variant that was asked for but not found is an error; the plain base is not returned
        // in its place.
        return Error(ErrorKind::UnresolvedExomorphosis,
                     dialektos + "=>" + target + " variant `" + *variant + "`");
    }
    return overlay_exomorphosis(std::move(*walked), std::move(*overlay));
}

Result<Exomorphosis> resolve_exomorphosis(const std::string& directory,
                                          const std::string& dialektos,
                                          const std::string& target,
                                          const std::optional<std::string>& variant) {
    // An empty directory means the current one.
    FileSystemSource source(directory.empty() ? std::string(".") : directory);
    return resolve_exomorphosis_variant(source, dialektos, target, variant);
}

// Gives the same result as resolve_exomorphosis without a variant: the merged lineage, or an error
// when nothing was found.
Result<Exomorphosis> load_associated_exomorphosis(const std::string& directory,
                                                  const std::string& dialektos,
                                                  const std::string& target) {
    FileSystemSource source(directory.empty() ? std::string(".") : directory);
    OVREN_TRY(std::optional<Exomorphosis> found,
              resolve_exomorphosis_lineage(source, dialektos, target));
    if (!found) return Error(ErrorKind::UnresolvedExomorphosis, dialektos + "=>" + target);
    return std::move(*found);
}

}  // namespace ovren
