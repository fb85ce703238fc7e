// Glossae: the reader of a .glossa text and the merge of a source's glossa files.
#include "dialektos.hpp"
#include "ident/ident.hpp"
#include "text_lines.hpp"
#include "source/load_session.hpp"
#include "unicode/unicode.hpp"

namespace ovren {
namespace {

using dialektos_detail::ends_with;
using dialektos_detail::starts_with;

// The error carries a kind and a message but no line number, so the callers quote the offending
// text to make it findable.
Error glossa_error(std::string message) {
    return Error(ErrorKind::InvalidDialektos, "glossa: " + message);
}
std::string quoted(std::string_view s) { return "`" + std::string(s) + "`"; }

}  // namespace

// Reads one declaration line, one pair line and then name lines, and stops at the first error, so
// a caller gets a complete glossa or none. A text with a pair but no name lines gives an empty
// glossa.
Result<Glossa> parse_glossa(std::string_view text, const Dialektos& dialektos,
                            const std::string& language) {
    std::vector<std::string_view> lines = split_lines_one_cr(text);
    std::size_t header = starts_with(text, "#!") ? 1 : 0;
    if (header >= lines.size() || trim_white_space(lines[header]) != "@@@!ovren-glossa")
        return glossa_error("missing `@@@!ovren-glossa` declaration");

    Glossa glossa;
    std::map<std::string, std::string> symbol_of_name;
    bool paired = false;
    for (std::size_t i = header + 1; i < lines.size(); ++i) {
        std::string_view t = trim_white_space(lines[i]);
        // Blank lines and lines starting with "@@/" may stand anywhere after the declaration, even
        // before the pair.
        if (t.empty() || starts_with(t, "@@/")) continue;
        if (!paired) {
            if (!starts_with(t, "@="))
                return glossa_error("expected the `@=<dialektos>=><lang>` pair, found " + quoted(t));
            // The search starts behind "@=", so its "=" cannot be taken for the arrow. In
            // "@=ov-aphanes=>en" the arrow is at 12, which gives the 10 characters "ov-aphanes"
            // and then "en".
            std::size_t arrow = t.find("=>", 2);
            if (arrow == std::string_view::npos)
                return glossa_error("malformed pair " + quoted(t) + " (expected `=>`)");
            if (trim_white_space(t.substr(2, arrow - 2)) != dialektos.name ||
                trim_white_space(t.substr(arrow + 2)) != language)
                return glossa_error("pair " + quoted(t) + " does not match " +
                                    quoted(dialektos.name + "." + language));
            paired = true;
            continue;
        }
        if (t.front() != '@') return glossa_error("unexpected line: " + quoted(t));
        // The symbol runs from after "@" to the first white-space character.
        std::size_t space = std::string_view::npos;
        // Steps by whole UTF-8 characters, since white space may take several bytes. For "@*
        // strong" it stops at space = 2, so the symbol is "*" and the name "strong".
        for (std::size_t p = 1; p < t.size();) {
            std::size_t next = p;
            if (is_white_space(decode_utf8(t, next))) {
                space = p;
                p = next;
                std::string_view symbol = t.substr(1, space - 1);
                std::string_view name = trim_white_space(t.substr(std::min(p, t.size())));
                if (!is_valid_name(name))
                    return glossa_error("name " + quoted(name) + " for " + quoted(symbol) +
                                        ": letters, digits, and hyphens only, beginning and "
                                        "ending alphanumeric");
                if (!dialektos.sims.count(std::string(symbol)))
                    return glossa_error(quoted(symbol) + " is not defined in dialektos " +
                                        quoted(dialektos.name));
                if (glossa.count(std::string(symbol)))
                    return glossa_error("duplicate entry for " + quoted(symbol));
                // Names must be unique within the glossa as symbols are. When the name is already
                // there, emplace leaves the entry alone and it->second is the earlier symbol for
                // the message.
                auto [it, inserted] = symbol_of_name.emplace(name, symbol);
                if (!inserted)
                    return glossa_error("name " + quoted(name) + " is shared by " +
                                        quoted(it->second) + " and " + quoted(symbol));
                glossa.emplace(symbol, name);
                break;
            }
            p = next;
        }
        // Still npos when the line has no white space after its symbol, and so no name.
        if (space == std::string_view::npos)
            return glossa_error("malformed name line: " + quoted(t));
    }
    if (!paired) return glossa_error("missing pair declaration");
    return glossa;
}

Status merge_directory_glossae(const SourceProvider& source, Dialektos& dialektos) {
    const std::string prefix = dialektos.name + ".";
    const std::string_view suffix = ".glossa";
    // The source is listed once per run, however many dialektoi are resolved from it.
    LoadScope scope;
    // The "list\n" prefix keeps this entry apart from one stored under the plain load key.
    const std::string key = "list\n" + load_key(source);
    const auto* listed = scope.session().find<std::vector<std::string>>(key);
    if (!listed) listed = &scope.session().keep(key, source.list());
    for (const std::string& file : *listed) {
        // Leaves at least one byte for the language and keeps the subtraction below from wrapping.
        // For "ov-html.en.glossa" the sizes are 17 > 8 + 7, and the 2 bytes left are "en".
        if (file.size() <= prefix.size() + suffix.size()) continue;
        if (!starts_with(file, prefix) || !ends_with(file, suffix)) continue;
        std::string language =
            file.substr(prefix.size(), file.size() - prefix.size() - suffix.size());
        // A dot here can mean a dialektos with a longer name: for "a", the file "a.b.en.glossa"
        // leaves "b.en", which may belong to "a.b".
        if (language.find('.') != std::string::npos) continue;
        OVREN_TRY(std::optional<std::string> text, read_source_text(source, file));
        if (!text) continue;
        OVREN_TRY(Glossa glossa, parse_glossa(*text, dialektos, language));
        // Replaces a glossa already held for this language. If a later file fails, the ones merged
        // so far stay in the dialektos.
        dialektos.glossae[language] = std::move(glossa);
    }
    return {};
}

}  // namespace ovren
