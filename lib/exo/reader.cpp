// The `.exo` reader: one forward pass over the lines of a rule file.
#include "ident/ident.hpp"
#include "exo/exo.hpp"
#include "parser/parser.hpp"
#include "unicode/unicode.hpp"

namespace ovren {
namespace {

// Turns the text of a rule file into an Exomorphosis in one forward pass. parse_exomorphosis
// checks the encoding and starts a Reader, whose run method takes the sigil from the declaration
// line, builds the line markers from it and sends each later line to a matching read method.
// Methods for multi-line sections receive the line index by reference and leave it on their
// closing line. read_pattern turns the head of a rule into a key, genoses and an optional
// separator. The first error ends the pass.
std::string_view trim_start(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t next = i;
        char32_t c = decode_utf8(s, next);
        if (!is_white_space(c)) break;
        i = next;
    }
    return s.substr(i);
}

bool starts_with(std::string_view s, std::string_view prefix) {
    // substr clips at the end of the text, so a line shorter than the prefix simply compares
    // unequal.
    return s.substr(0, prefix.size()) == prefix;
}

// Splits at runs of white space.
std::vector<std::string_view> words_of(std::string_view s) {
    // The words are views into `s`, so they last only as long as the line they were cut from.
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t next = i;
        char32_t c = decode_utf8(s, next);
        if (is_white_space(c)) {
            i = next;
            continue;
        }
        std::size_t start = i;
        while (i < s.size()) {
            std::size_t n = i;
            if (is_white_space(decode_utf8(s, n))) break;
            i = n;
        }
        words.push_back(s.substr(start, i - start));
    }
    return words;
}

// The head of one rule taken apart: the map key, the genoses a node must have, and the separator
// character, which only `*row` sets.
struct PatternRead {
    ExoPattern pattern;
    std::vector<std::string> genoses;
    std::optional<char32_t> separator;
};

// Keeps views and references to its arguments, so it must not outlive them; parse_exomorphosis
// uses it as a temporary within one call.
class Reader {
public:
    Reader(std::string_view text, const std::string& label, const std::string& dialektos_name,
           const std::string& target, const Dialektos& dialektos)
        : lines_(split_lines_one_cr(text)), label_(label), expected_dialektos_(dialektos_name),
          expected_target_(target), dialektos_(dialektos) {}

    Result<Exomorphosis> run() {
        // A first line starting with `#!` is skipped, so a rule file may begin with an interpreter
        // line. The declaration must follow directly, with no blank line or comment in between.
        std::size_t header = (!lines_.empty() && starts_with(lines_[0], "#!")) ? 1 : 0;
        if (header >= lines_.size())
            return exo_error_at_index(label_, header, "missing `@@@!ovren-exo` declaration");
        std::string_view h = trim_white_space(lines_[header]);
        if (h != "@@@!ovren-exo" && h != "\\\\\\!ovren-exo")
            return exo_error_at_index(label_, header, "missing `@@@!ovren-exo` declaration");
        // The sigil is the first character of the declaration, `@` or a backslash, and every
        // marker below is built from it. A file that opens with `@@@!ovren-exo` has rules between
        // `@-> ` and `>-@`.
        s_ = h[0];
        const std::string s(1, s_);
        comment_ = s + s + "/";
        declaration_ = s + "=";
        asset_ = s + "=* ";
        association_ = s + "+";
        escape_open_ = s + "%";
        escape_close_ = "%" + s;
        rule_open_ = s + "-> ";
        rule_close_ = ">-" + s;

        for (std::size_t i = header + 1; i < lines_.size(); ++i) {
            std::string_view line = trim_white_space(lines_[i]);
            Status status;
            // Comments and blank lines are skipped only between sections. The section readers
            // consume their own lines, so `@@/` inside a rule body or an asset is content.
            if (line.empty() || starts_with(line, comment_)) continue;
            // The asset test must come before the declaration test: `@=* ` also starts with `@=`
            // and would be read as a declaration.
            if (starts_with(line, asset_)) status = read_asset(i, line);
            else if (starts_with(line, association_)) status = read_association(i, line);
            else if (starts_with(line, declaration_)) status = read_declaration(i, line);
            else if (line == escape_open_) status = read_escapes(i);
            else if (starts_with(line, rule_open_)) status = read_rule(i, line);
            else status = exo_error_at_index(label_, i, "unexpected line: `" + std::string(line) + "`");
            if (!status.ok()) return std::move(status).error();
        }
        if (exo_.dialektos.empty())
            return exo_error_at_line(label_, 1, "missing metamorphosis declaration");
        // Moves the result out of the reader, so run can be called only once.
        return std::move(exo_);
    }

private:
    Error error(std::size_t index, std::string message) const {
        return exo_error_at_index(label_, index, std::move(message));
    }

    Status read_declaration(std::size_t i, std::string_view line) {
        // The name doubles as the mark that a declaration was seen.
        if (!exo_.dialektos.empty()) return error(i, "duplicate metamorphosis declaration");
        std::string_view rest = line.substr(declaration_.size());
        std::size_t arrow = rest.find("=>");
        if (arrow == std::string_view::npos)
            return error(i, "malformed metamorphosis declaration `" + std::string(line) + "`");
        std::string d(trim_white_space(rest.substr(0, arrow)));
        std::string t(trim_white_space(rest.substr(arrow + 2)));
        // Both names must agree with the ones the caller expects, so a file that was renamed or
        // copied without editing its declaration is refused.
        if (d != expected_dialektos_ || t != expected_target_)
            return error(i, "metamorphosis declaration `" + d + "=>" + t + "` does not match `" +
                                expected_dialektos_ + "." + expected_target_ + ".exo`");
        exo_.dialektos = std::move(d);
        exo_.target = std::move(t);
        return {};
    }

    Status read_association(std::size_t i, std::string_view line) {
        std::string_view rest = line.substr(association_.size());
        std::size_t arrow = rest.find("=>");
        if (arrow == std::string_view::npos)
            return error(i, "malformed association `" + std::string(line) +
                                "` (expected `@+dialect=>target`)");
        // Associations are kept in file order, with white space around both names removed. Neither
        // name is checked here.
        exo_.associations.push_back({std::string(trim_white_space(rest.substr(0, arrow))),
                                     std::string(trim_white_space(rest.substr(arrow + 2)))});
        return {};
    }

    // Reads one asset up to its sentinel line. For `@=* style.css END`, the lines before `END`
    // become the content of style.css.
    Status read_asset(std::size_t& i, std::string_view line) {
        std::vector<std::string_view> words = words_of(line.substr(asset_.size()));
        if (words.size() != 2)
            return error(i, "malformed asset section `" + std::string(line) +
                                "` (expected `@=* <filename> <sentinel>`)");
        std::string name(words[0]);
        std::string_view sentinel = words[1];
        // An asset is placed beside the output by its name alone, so a name with a path in it is
        // refused while the file is read.
        if (name.find_first_of("/\\") != std::string::npos)
            return error(i, "asset filename `" + name + "` must not contain path separators");
        for (const ExoAsset& a : exo_.assets)
            if (a.file_name == name) return error(i, "duplicate asset `" + name + "`");
        std::string content;
        for (std::size_t j = i + 1; j < lines_.size(); ++j) {
            // The sentinel is compared with the untrimmed line, so an indented copy of the word
            // stays part of the content.
            if (lines_[j] == sentinel) {
                exo_.assets.push_back({std::move(name), std::move(content)});
                // Leaves the index on the closing line; the loop in run then steps past it.
                i = j;
                return {};
            }
            content += lines_[j];
            // Each content line gets its line break back, so a non-empty asset always ends in one.
            content += '\n';
        }
        return error(i, "asset `" + name + "`: missing sentinel line `" + std::string(sentinel) + "`");
    }

    Status read_escapes(std::size_t& i) {
        if (!exo_.escapes.empty()) return error(i, "duplicate escape table");
        for (std::size_t j = i + 1; j < lines_.size(); ++j) {
            std::string_view raw = lines_[j];
            std::string_view trimmed = trim_white_space(raw);
            if (trimmed == escape_close_) {
                i = j;
                return {};
            }
            if (trimmed.empty()) continue;
            // The key is taken from the untrimmed line, which lets a space be escaped. `< &lt;`
            // gives the key `<` and the replacement `&lt;`, while a line starting with a space
            // gives the space as its key. Trailing white space stays in the replacement.
            std::size_t after = 0;
            char32_t key = decode_utf8(raw, after);
            std::string key_text(raw.substr(0, after));
            std::string replacement(trim_start(raw.substr(after)));
            // EscapeTable uses an empty string to mean no entry, so an empty replacement must not
            // reach insert.
            if (replacement.empty())
                return error(j, "escape entry for `" + key_text + "` has no replacement");
            if (!exo_.escapes.insert(key, std::move(replacement)))
                return error(j, "duplicate escape for `" + key_text + "`");
        }
        // Reported at the last line of the file, since the search for the closing marker ran to
        // the end.
        return exo_error_at_line(label_, lines_.size(), "unterminated escape table");
    }

    // Reads a rule from its head to the closing marker. The pattern is checked before the body,
    // and errors in either are reported at the line of the head.
    Status read_rule(std::size_t& i, std::string_view line) {
        std::string_view after_prefix = line.substr(rule_open_.size());
        std::string pattern_text(trim_white_space(after_prefix));
        auto read = read_pattern(pattern_text);
        if (!read.ok()) return error(i, std::move(read).error().text());
        std::size_t close = i + 1;
        while (close < lines_.size() && trim_white_space(lines_[close]) != rule_close_) ++close;
        if (close >= lines_.size())
            return error(i, "unterminated rule `" + std::string(after_prefix) + "`");
        std::string body;
        for (std::size_t j = i + 1; j < close; ++j) {
            // Line breaks go between lines only, so the body has none at its end and a rule with
            // no lines gives an empty template.
            if (j > i + 1) body += '\n';
            body += lines_[j];
        }
        TemplateParse parsed = parse_template(body, s_, dialektos_);
        if (parsed.failure) return error(i, std::move(*parsed.failure));
        std::vector<ExoRule>& list = exo_.rules[read->pattern];
        for (const ExoRule& r : list)
            if (r.genoses == read->genoses)
                return error(i, "duplicate pattern `" + std::string(after_prefix) + "`");
        ExoRule rule;
        rule.genoses = std::move(read->genoses);
        // The slots must be collected before the next line moves the pieces away.
        rule.named_slots = collect_named_slots(parsed.pieces);
        rule.template_pieces = std::move(parsed.pieces);
        rule.separator = read->separator;
        list.push_back(std::move(rule));
        i = close;
        return {};
    }

    // Pattern errors travel as a Message whose text is the reader's message.
    static Error pattern_error(std::string message) { return Error::message(std::move(message)); }

    // Reads the pattern first, then an optional ` in ` part, then the genoses. For `*text.a in #`,
    // the name is `text` and `rest` is `.a in #`; the ` in ` step takes `#` and leaves `.a`, so
    // the key is `*text in #` and the genoses are `a`. This assumes that the dialektos defines
    // `#`.
    Result<PatternRead> read_pattern(std::string_view p) const {
        const std::string& d = dialektos_.name;
        PatternRead out;
        // Declared at this level because `rest` may view it until the function returns.
        std::string owned_rest;  // backs `rest` when it is built rather than cut from `p`
        std::string_view rest;
        bool may_take_in = false;  // only Sim and Structural patterns take " in "
        // A letter or digit right after the star marks a structural name, so a sim symbol that
        // begins with a star can still be matched by the last branch.
        if (p.size() >= 2 && p[0] == '*' &&
            ((p[1] >= 'a' && p[1] <= 'z') || (p[1] >= '0' && p[1] <= '9'))) {
            std::string name(take_pattern_name(p.substr(1)));
            rest = p.substr(1 + name.size());
            if (name == "solo" || name == "deixis" || name == "row" || name == "cell") {
                std::string_view arg = trim_start(rest);
                if (arg.empty())
                    return pattern_error("`*" + name + "` requires a sim symbol argument");
                const SimDef* sim = find_sim_by_symbol(dialektos_, arg);
                if (!sim)
                    return pattern_error("`*" + name + "` argument `" + std::string(arg) +
                                         "` does not start with a defined sim symbol of dialektos `" +
                                         d + "`");
                // The symbol's own length decides where the argument ends, so no space is needed
                // after it.
                std::string_view remainder = trim_start(arg.substr(sim->symbol.size()));
                if (name == "row") {
                    if (remainder.empty())
                        return pattern_error("`*row` requires a separator character");
                    std::size_t n = 0;
                    // For `*row # ,.wide` with a sim `#`, the remainder is `,.wide`: the comma
                    // becomes the separator and `.wide` is left as a genos suffix. Decoding a full
                    // character allows separators outside ASCII.
                    out.separator = decode_utf8(remainder, n);
                    rest = trim_start(remainder.substr(n));
                    out.pattern = ExoPattern::row(sim->symbol);
                } else {
                    rest = remainder;
                    out.pattern = name == "solo"     ? ExoPattern::solo(sim->symbol)
                                  : name == "deixis" ? ExoPattern::deixis(sim->symbol)
                                                     : ExoPattern::cell(sim->symbol);
                }
            } else if (name == "milestone") {
                std::string_view a = trim_white_space(rest);
                // A milestone without a scheme is a pattern of its own, with an empty first part,
                // and cannot carry genos suffixes.
                if (a.empty()) {
                    out.pattern = ExoPattern::milestone();
                    rest = {};
                } else {
                    std::string_view scheme = take_pattern_name(a);
                    if (scheme.empty())
                        return pattern_error("`*milestone` argument `" + std::string(a) +
                                             "` is not a scheme");
                    out.pattern = ExoPattern::milestone(std::string(scheme));
                    rest = trim_start(a.substr(scheme.size()));
                }
            } else if (is_structural_name(name)) {
                out.pattern = ExoPattern::structural(name);
                may_take_in = true;
            } else {
                return pattern_error("unknown structural pattern `*" + name + "`");
            }
        } else if (std::size_t in = p.find(" in ");
                   in != std::string_view::npos && in > 0 && p[0] == '*') {
            std::string_view before = p.substr(0, in);
            while (!before.empty() && before.front() == '*') before.remove_prefix(1);
            std::string name(trim_white_space(before));
            if (!is_structural_name(name))
                return pattern_error("unknown structural pattern `*" + name + "`");
            out.pattern = ExoPattern::structural(name);
            owned_rest = " in " + std::string(trim_white_space(p.substr(in + 4)));
            rest = owned_rest;
            may_take_in = true;
        } else {
            const SimDef* sim = find_sim_by_symbol(dialektos_, p);
            if (!sim)
                return pattern_error("pattern `" + std::string(p) +
                                     "` does not start with a defined sim symbol of dialektos `" +
                                     d + "`");
            rest = p.substr(sim->symbol.size());
            // Only a parenthesis right after the symbol opens a vocabulary term. Without a closing
            // one the pattern counts as a plain sim, and the leftover `(` then fails in the suffix
            // loop.
            std::size_t close = rest.empty() || rest[0] != '(' ? std::string_view::npos
                                                               : rest.find(')', 1);
            if (close != std::string_view::npos) {
                std::string term(trim_white_space(rest.substr(1, close - 1)));
                if (term.empty()) return pattern_error("empty vocabulary term in pattern");
                out.pattern = ExoPattern::term(sim->symbol, std::move(term));
                rest = rest.substr(close + 1);
            } else {
                out.pattern = ExoPattern::sim(sim->symbol);
                may_take_in = true;
            }
        }

        if (std::size_t in = rest.find(" in "); in != std::string_view::npos) {
            if (!may_take_in) return pattern_error("`in` applies to a sim or structural pattern");
            // Everything after ` in ` must be exactly one symbol, so genoses have to stand before
            // it: `*text in #.a` is refused as trailing text.
            std::string right(trim_white_space(rest.substr(in + 4)));
            rest = rest.substr(0, in);
            const SimDef* enclosing = find_sim_by_symbol(dialektos_, right);
            if (!enclosing)
                return pattern_error("`in " + right +
                                     "` does not name a defined sim symbol of dialektos `" + d + "`");
            if (enclosing->symbol != right)
                return pattern_error("`in " + right + "`: trailing text after the symbol");
            // The star keeps a structural name apart from a sim whose symbol is the same text.
            std::string inner = out.pattern.kind == ExoPattern::Kind::Structural
                                    ? "*" + out.pattern.first
                                    : out.pattern.first;
            out.pattern = ExoPattern::in(std::move(inner), enclosing->symbol);
        }

        // Each pass removes the dot and one name, so `.a.b` gives `a` and then `b`, in written
        // order. Anything that does not start with a dot is an error.
        while (!rest.empty()) {
            if (rest[0] != '.')
                return pattern_error("unexpected pattern suffix `" + std::string(rest) + "`");
            std::string_view genos = take_genos_name(rest.substr(1));
            if (!is_valid_genos(genos))
                return pattern_error("invalid genos suffix `." + std::string(rest.substr(1)) + "`");
            out.genoses.emplace_back(genos);
            rest = rest.substr(1 + genos.size());
        }
        return out;
    }

    std::vector<std::string_view> lines_;
    const std::string& label_;
    const std::string& expected_dialektos_;
    const std::string& expected_target_;
    const Dialektos& dialektos_;
    char s_ = '@';
    std::string comment_, declaration_, asset_, association_, escape_open_, escape_close_,
        rule_open_, rule_close_;
    Exomorphosis exo_;
};

}  // namespace

// Takes the longest run of ASCII lowercase letters, digits and hyphens. The result may be empty,
// which the milestone branch checks for.
std::string_view take_pattern_name(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && ((text[i] >= 'a' && text[i] <= 'z') ||
                               (text[i] >= '0' && text[i] <= '9') || text[i] == '-'))
        ++i;
    return text.substr(0, i);
}

std::string_view take_genos_name(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t next = i;
        char32_t c = decode_utf8(text, next);
        // Stops at an uppercase letter but accepts letters of scripts without case. The caller
        // then validates the name, since this only finds where it ends.
        if (c != '-' && !(is_alphanumeric(c) && !is_uppercase(c))) break;
        i = next;
    }
    return text.substr(0, i);
}

Result<Exomorphosis> parse_exomorphosis(std::string_view text, const std::string& label,
                                        const std::string& expected_dialektos,
                                        const std::string& expected_target,
                                        const Dialektos& dialektos) {
    // Checked first because the reader decodes characters throughout and has no error path for
    // malformed bytes.
    if (!is_valid_utf8(text)) return Error(ErrorKind::InvalidUtf8);
    return Reader(text, label, expected_dialektos, expected_target, dialektos).run();
}

}  // namespace ovren
