// The morphism reader: the line shapes of a `.hom` or `.iso` text, collected into rule and
// group lines, then handed to the checks against the two dialektoi.
#include <utility>

#include "ident/ident.hpp"
#include "morph.hpp"
#include "unicode/unicode.hpp"

namespace ovren {
namespace {

// Turns morphism text into lists of rules without asking whether the sims they name exist; that
// question is left to check_morphism_rules. parse_morphism checks the encoding, then has a Reader
// split the text and dispatch each line on its prefix. The line methods append to three public
// vectors, which parse_morphism picks up after read succeeds. The rule and group lists go through
// the checks, while the provenance hops go straight into the Morphism. A Reader serves one text,
// since its lists and its declared flag are not reset.
constexpr std::string_view kHomHeader = "@@@!ovren-hom";
constexpr std::string_view kIsoHeader = "@@@!ovren-iso";

// A text shorter than the prefix compares unequal: substr clamps the count, and position 0 is
// valid even for an empty text.
bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Keeps references to the label and both dialektoi, so these must outlive it. The rules it stores
// own their strings and do not depend on the text staying alive.
class Reader {
public:
    Reader(const std::string& label, MorphismKind kind, bool reversed, const Dialektos& source,
           const Dialektos& target)
        : label_(label), kind_(kind), reversed_(reversed), source_(source), target_(target) {}

    Error fail(const std::string& message) const {
        return Error(ErrorKind::InvalidMorphism, label_ + ": " + message);
    }

    // Cuts at LF only, so the CR of a CRLF ending stays on its line until the trim. The loop
    // pushes at least one line even for an empty text, which makes lines[0] valid.
    Status read(std::string_view text) {
        std::vector<std::string_view> lines;
        std::size_t start = 0;
        while (true) {
            std::size_t lf = text.find('\n', start);
            if (lf == std::string_view::npos) {
                lines.push_back(text.substr(start));
                break;
            }
            lines.push_back(text.substr(start, lf - start));
            start = lf + 1;
        }
        std::size_t index = 0;
        // A `#!` line is accepted only as the very first line, and the header must follow
        // directly. Blank lines and `@@/` lines are skipped only after the header. The size test
        // below covers a text that is nothing but a `#!` line.
        if (starts_with(lines[0], "#!")) index = 1;
        std::string_view header = kind_ == MorphismKind::Hom ? kHomHeader : kIsoHeader;
        if (index >= lines.size() || trim_white_space(lines[index]) != header)
            return fail("missing `" + std::string(header) + "` declaration");
        for (++index; index < lines.size(); ++index)
            OVREN_TRY_STATUS(read_line(trim_white_space(lines[index])));
        // The declaration may stand anywhere after the header, even below the rules, so its
        // absence is known only once the last line is read.
        if (!declared_) return fail("missing morphism declaration");
        return {};
    }

    // Filled in file order. A symbol named on two lines gives two entries here, because nothing is
    // merged or compared during reading.
    std::vector<ReadRule> rules;
    std::vector<ReadGroupLine> group_lines;
    std::vector<std::string> provenance;

private:
    // Expects a trimmed line. The `@=via ` test has to come before `@=`, or a hop would be taken
    // for a declaration. The other prefixes are three characters long, which is what makes
    // substr(3) in the handlers valid.
    Status read_line(std::string_view line) {
        if (line.empty() || starts_with(line, "@@/")) return {};
        if (line.size() >= 6 && starts_with(line, "@=via ")) return read_hop(line);
        if (starts_with(line, "@=")) return read_declaration(line);
        if (starts_with(line, "@::")) return read_rename(line);
        if (starts_with(line, "@<#")) return read_extract(line);
        if (starts_with(line, "@<<")) return read_unwrap_or_drop(line, DissolveMode::Unwrap);
        if (starts_with(line, "@--")) return read_unwrap_or_drop(line, std::nullopt);
        if (starts_with(line, "@>#") || starts_with(line, "@><") || starts_with(line, "@>-") ||
            starts_with(line, "@>:"))
            return read_group(line);
        return fail("unexpected line: `" + std::string(line) + "`");
    }

    Status read_hop(std::string_view line) {
        std::string_view hop = trim_white_space(line.substr(6));
        if (hop.find("=>") == std::string_view::npos)
            return fail("malformed provenance hop `" + std::string(line) + "` (expected `a=>b`)");
        provenance.emplace_back(hop);
        return {};
    }

    // Both names must equal those of the dialektoi passed in. In a hom, `@=a <=> b` is refused
    // too: `=>` is found inside `<=>`, the left side becomes `a <`, and that does not match.
    Status read_declaration(std::string_view line) {
        if (declared_) return fail("duplicate morphism declaration");
        declared_ = true;
        std::string_view arrow = kind_ == MorphismKind::Hom ? "=>" : "<=>";
        std::string_view rest = line.substr(2);
        std::size_t at = rest.find(arrow);
        if (at == std::string_view::npos)
            return fail("malformed morphism declaration `" + std::string(line) + "` (expected `" +
                        std::string(arrow) + "`)");
        std::string_view left = trim_white_space(rest.substr(0, at));
        std::string_view right = trim_white_space(rest.substr(at + arrow.size()));
        // The file's own direction: an iso read reversed is stored target first.
        const std::string& file_source = reversed_ ? target_.name : source_.name;
        const std::string& file_target = reversed_ ? source_.name : target_.name;
        if (left != file_source || right != file_target)
            return fail("declaration `" + std::string(line) + "` does not match `" + file_source +
                        "." + file_target + "`");
        return {};
    }

    // The operands and genos tokens of a rename, extract or group line. `malformed` is the
    // message for a missing first operand or a token without its dot.
    struct Operands {
        std::string first;
        std::optional<std::string> second;
        std::vector<std::string> genoses;
    };
    // Splits what follows the three-character prefix. `@::a b .x .y` gives first `a`, second `b`
    // and genoses `x` and `y`, stored without their dots. The second token is taken as an operand
    // whatever it starts with, so genoses exist only when `second` is set.
    Result<Operands> read_operands(std::string_view line, const std::string& malformed) {
        std::vector<std::string_view> tokens = split_white_space(line.substr(3));
        if (tokens.empty()) return fail(malformed);
        Operands operands;
        operands.first = std::string(tokens[0]);
        if (tokens.size() >= 2) operands.second = std::string(tokens[1]);
        for (std::size_t i = 2; i < tokens.size(); ++i) {
            std::string_view token = tokens[i];
            if (token.empty() || token.front() != '.') return fail(malformed);
            if (!is_valid_genos(token.substr(1)))
                return fail("invalid genos `" + std::string(token) + "` in `" + std::string(line) +
                            "`");
            operands.genoses.emplace_back(token.substr(1));
        }
        return operands;
    }

    Status read_rename(std::string_view line) {
        std::string malformed = "malformed rename `" + std::string(line) + "`";
        OVREN_TRY(Operands operands, read_operands(line, malformed));
        if (!operands.second) return fail(malformed);
        if (kind_ == MorphismKind::Iso && !operands.genoses.empty())
            return fail("genos-adding renames are not allowed in an .iso");
        std::string from = std::move(operands.first);
        std::string to = std::move(*operands.second);
        // Rules are stored in the requested direction. With `reversed_` set, `@::x y` becomes a
        // rename from `y` to `x`, matching the swapped names in read_declaration.
        if (reversed_) std::swap(from, to);
        rules.push_back({std::move(from), simrule::Rename{std::move(to), std::move(operands.genoses)}});
        return {};
    }

    // The second operand picks the mode: `@<#a` extracts plain, while `@<#a h .x` extracts as
    // heading with sim `h` and genos `x`.
    Status read_extract(std::string_view line) {
        if (kind_ == MorphismKind::Iso) return fail("extract rules are not allowed in an .iso");
        OVREN_TRY(Operands operands,
                  read_operands(line, "malformed extract `" + std::string(line) + "`"));
        simrule::Dissolve rule;
        if (operands.second) {
            rule.mode = DissolveMode::ExtractHeading;
            rule.sim = std::move(*operands.second);
            rule.genoses = std::move(operands.genoses);
        } else {
            rule.mode = DissolveMode::ExtractPlain;
        }
        rules.push_back({std::move(operands.first), std::move(rule)});
        return {};
    }

    // An unwrap (`mode` set) or a drop: the operand is the whole trimmed rest of the line.
    Status read_unwrap_or_drop(std::string_view line, std::optional<DissolveMode> mode) {
        // An iso must be usable in both directions, and a removed or unwrapped sim leaves nothing
        // to map back from. Renames are therefore the only rules it may hold.
        if (kind_ == MorphismKind::Iso)
            return fail(mode ? "unwrap rules are not allowed in an .iso"
                             : "drop rules are not allowed in an .iso");
        std::string operand(trim_white_space(line.substr(3)));
        if (mode)
            rules.push_back({std::move(operand), simrule::Dissolve{*mode, {}, {}}});
        else
            rules.push_back({std::move(operand), simrule::Drop{}});
        return {};
    }

    Status read_group(std::string_view line) {
        if (kind_ == MorphismKind::Iso) return fail("group rules are not allowed in an .iso");
        OVREN_TRY(Operands operands,
                  read_operands(line, "malformed group rule `" + std::string(line) + "`"));
        std::string_view prefix = line.substr(0, 3);
        // This default survives only for `@>:` without a second operand: `@>:t` deletes the
        // trigger, `@>:t s` relabels it as `s`. The other prefixes assign their own action or
        // fail.
        GroupAction action = groupaction::TriggerDeletion{};
        // With a wrapper, `@>#t w` groups the region and sets trigger_as_lemma; `@><t w` groups
        // with that flag off. Without one, `@>#t` is a deplain, whereas `@><t` is an error.
        if (prefix == "@>#") {
            if (operands.second)
                action = groupaction::Group{std::move(*operands.second),
                                            std::move(operands.genoses), true};
            else
                action = groupaction::Deplain{};
        } else if (prefix == "@><") {
            if (!operands.second)
                return fail("group rule `" + std::string(line) + "` needs a wrapper sim operand");
            action =
                groupaction::Group{std::move(*operands.second), std::move(operands.genoses), false};
        } else if (prefix == "@>-") {
            if (operands.second)
                return fail("region drop `" + std::string(line) + "` takes only a trigger operand");
            action = groupaction::RegionDrop{};
        } else if (operands.second) {
            action = groupaction::Relabel{std::move(*operands.second), std::move(operands.genoses)};
        }
        // Appending keeps the order of the group lines, the only record of their position at this
        // stage, as ReadGroupLine has no order field.
        group_lines.push_back({std::move(operands.first), std::move(action)});
        return {};
    }

    const std::string& label_;
    MorphismKind kind_;
    bool reversed_;
    const Dialektos& source_;
    const Dialektos& target_;
    // Set by the first `@=` declaration, so a second one is refused even if it is identical.
    bool declared_ = false;
};

}  // namespace

Result<Morphism> parse_morphism(std::string_view text, const std::string& label, MorphismKind kind,
                                bool reversed, const Dialektos& source, const Dialektos& target) {
    // Runs before any line is cut, so later messages quote only valid UTF-8. This error carries no
    // label, unlike those built by fail.
    if (!is_valid_utf8(text)) return Error(ErrorKind::InvalidUtf8);
    Reader reader(label, kind, reversed, source, target);
    OVREN_TRY_STATUS(reader.read(text));
    OVREN_TRY(CheckedRules checked, check_morphism_rules(reader.rules, reader.group_lines, kind,
                                                         label, source, target));
    Morphism morphism;
    morphism.source = source.name;
    morphism.target = target.name;
    morphism.group_rules = std::move(checked.group_rules);
    morphism.provenance = std::move(reader.provenance);
    // The Morphism holds its own copies of both dialektoi, so it stays usable after the arguments
    // are gone.
    morphism.source_dialektos = source;
    morphism.target_dialektos = target;
    morphism.rules = std::move(checked.rules);
    return morphism;
}

}  // namespace ovren
