// The built-in library's tables, built on first use from the embedded files
// dialektoi/<name>.dia and glossae/<dialektos>.<lang>.glossa.
#include <string>
#include <vector>

#include "builtin/builtin.hpp"
#include "dialektos.hpp"

namespace ovren {
namespace {

// BUILTIN_DIALEKTOI: the rows in table order; the texts come from the embedded files.
constexpr std::string_view kDialektosRows[] = {
    "ov-djot", "koine",  "ov-prosa",  "ov-poesia", "ov-drama",   "ov-aphanes",
    "ov-epimerismos", "ov-docbook", "ov-html", "ov-markdown", "ov-org", "ov-rst",
    "ov-tei", "ov-usfm", "zaduvovodi", "dezovadorora", "dovevovodu",
};

// BUILTIN_GLOSSAE: dialektos and language of each row, in table order.
constexpr std::pair<std::string_view, std::string_view> kGlossaRows[] = {
    {"ov-aphanes", "en"},
    {"ov-aphanes", "ru"},
    {"ov-epimerismos", "en"},
    {"ov-epimerismos", "ru"},
};

// A row whose file is not embedded is left out, so a missing text resolves as unknown.
const std::vector<BuiltinDialektos>& dialektos_table() {
    static const std::vector<BuiltinDialektos> table = [] {
        std::vector<BuiltinDialektos> rows;
        for (std::string_view name : kDialektosRows)
            if (auto text = embedded_file("dialektoi/" + std::string(name) + ".dia"))
                rows.push_back({name, *text});
        return rows;
    }();
    return table;
}

const std::vector<BuiltinGlossa>& glossa_table() {
    static const std::vector<BuiltinGlossa> table = [] {
        std::vector<BuiltinGlossa> rows;
        for (const auto& [dialektos, language] : kGlossaRows) {
            std::string path = "glossae/" + std::string(dialektos) + "." + std::string(language) +
                               ".glossa";
            if (auto text = embedded_file(path)) rows.push_back({dialektos, language, *text});
        }
        return rows;
    }();
    return table;
}

}  // namespace

std::span<const BuiltinDialektos> builtin_dialektoi() { return dialektos_table(); }
std::span<const BuiltinGlossa> builtin_glossae() { return glossa_table(); }

std::optional<std::string_view> find_builtin_dialektos(std::string_view name) {
    for (const BuiltinDialektos& row : dialektos_table())
        if (row.name == name) return row.text;
    return std::nullopt;
}

std::string builtin_label(std::string_view name) {
    return "std:/" + std::string(name) + ".dia";
}

}  // namespace ovren
