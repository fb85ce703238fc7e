// The template parser: a rule body becomes literals, slots and conditional sections.
// Every character with a meaning here is ASCII, so the body is walked byte by byte; the
// bytes of other characters go to literals unchanged.
#include "exo/exo.hpp"

namespace ovren {
namespace {

// One forward pass over the body, made of parse for literals and sections and parse_slot for a
// single slot. Both advance the shared pos, so each continues where the other stopped. When either
// returns false, failure holds the message and every caller passes the false straight up; whatever
// was gathered by then is incomplete.
struct Parser {
    std::string_view body;
    char sigil;
    char inactive;  // the other sigil, which escapes this one
    const Dialektos& dialektos;
    std::size_t pos = 0;
    std::optional<std::string> failure;

    // Returns false so that a caller can record the message and stop in one return statement.
    bool fail(std::string message) {
        failure = std::move(message);
        return false;
    }

    // Runs before a piece is appended, so the text ahead of a slot or section keeps its place and
    // empty literals do not enter the template. The clear is needed because a moved-from string
    // has an unspecified value.
    static void flush(std::string& literal, ExoTemplate& out) {
        if (literal.empty()) return;
        out.push_back(piece::Literal{std::move(literal)});
        literal.clear();
    }

    // The '\0' given past the end could also be a real byte of the body, so has must decide
    // whether there is a byte at all.
    char at(std::size_t i) const { return i < body.size() ? body[i] : '\0'; }
    bool has(std::size_t i) const { return i < body.size(); }

    // Reads pieces up to the end (top level) or up to "]" and the sigil (a section).
    bool parse(bool inside, ExoTemplate& out) {
        std::string literal;
        while (true) {
            if (!has(pos)) {
                if (inside) return fail("unterminated conditional section");
                flush(literal, out);
                return true;
            }
            char c = body[pos];
            // A "]" closes the section only together with the sigil. With '@', the section text
            // "a]b]@" gives the literal "a]b" and then ends.
            if (inside && c == ']' && at(pos + 1) == sigil && has(pos + 1)) {
                flush(literal, out);
                pos += 2;
                return true;
            }
            // Tested before the sigil itself, so the pair becomes one literal sigil. The inactive
            // sigil before any other byte is ordinary text.
            if (c == inactive && has(pos + 1) && body[pos + 1] == sigil) {
                literal += sigil;
                pos += 2;
                continue;
            }
            if (c != sigil) {
                literal += c;
                ++pos;
                continue;
            }
            char next = has(pos + 1) ? body[pos + 1] : '\0';
            if (!has(pos + 1) || (next != '[' && next != '('))
                return fail("unescaped sigil in template (write it as an inactive-sigil escape)");
            if (next == '[') {
                if (inside) return fail("conditional sections do not nest");
                pos += 2;
                piece::Conditional section;
                // The recursive call gathers into its own literal and leaves pos after the closing
                // pair. It runs with inside set, so a further section fails and the recursion is
                // at most one level deep.
                if (!parse(true, section.pieces)) return false;
                // Looking at the direct pieces is enough because sections do not nest. A gate slot
                // counts as a slot here.
                bool has_slot = false;
                for (const TemplatePiece& p : section.pieces)
                    if (p.as<piece::Slot>()) has_slot = true;
                if (!has_slot) return fail("conditional section contains no slot");
                flush(literal, out);
                out.push_back(std::move(section));
                continue;
            }
            piece::Slot slot;
            if (!parse_slot(inside, slot)) return false;
            flush(literal, out);
            out.push_back(std::move(slot));
        }
    }

    // At the sigil of "@(" or "@((".
    bool parse_slot(bool inside, piece::Slot& slot) {
        // Steps over the sigil and the first parenthesis. A second one marks the raw form, which
        // must then end with two closing parentheses.
        pos += 2;
        if (at(pos) == '(' && has(pos)) {
            slot.raw = true;
            ++pos;
        }
        if (has(pos) && body[pos] == '?') {
            if (slot.raw) return fail("a gate slot has no raw form");
            if (!inside) return fail("gate slot outside a conditional section");
            slot.gate = true;
            ++pos;
        }
        std::size_t start = pos;
        while (has(pos) && ((body[pos] >= 'a' && body[pos] <= 'z') || body[pos] == '-')) ++pos;
        std::string name(body.substr(start, pos - start));
        // The fixed slot names are tried first, so they win over a sim of the same name.
        if (auto tag = slot_kind_of_name(name)) {
            slot.kind = SlotKind::of(*tag);
        } else {
            SimNameLookup found = find_sim_by_name(dialektos, name);
            if (found.kind == SimNameLookup::Kind::NotFound)
                return fail("unknown slot `" + name + "`");
            if (found.kind == SimNameLookup::Kind::Shared)
                return fail("slot `" + name + "` is ambiguous in dialektos `" + dialektos.name +
                            "` (several sims share the name)");
            if (!found.sim->monosim())
                return fail("slot `" + name + "` names a sim of dialektos `" + dialektos.name +
                            "` that is not a monosim");
            slot.kind = SlotKind::named(found.sim->symbol);
        }
        // The prefix runs to the first ")", so it cannot contain one. Without any ")" it takes the
        // rest of the body, and the check below then reports a malformed slot.
        if (has(pos) && body[pos] == ':') {
            ++pos;
            std::size_t close = body.find(')', pos);
            if (close == std::string_view::npos) close = body.size();
            slot.hanging_prefix = std::string(body.substr(pos, close - pos));
            pos = close;
        }
        if (!(has(pos) && body[pos] == ')')) return fail("malformed slot near `" + name + "`");
        ++pos;
        if (slot.raw) {
            if (!(has(pos) && body[pos] == ')')) return fail("malformed slot near `" + name + "`");
            ++pos;
        }
        if (slot.gate && slot.hanging_prefix)
            return fail("gate slot `" + name + "` takes no hanging prefix");
        return true;
    }
};

void collect_into(const ExoTemplate& pieces, std::vector<std::string>& out) {
    for (const TemplatePiece& p : pieces) {
        if (const auto* slot = p.as<piece::Slot>()) {
            if (slot->kind.tag == SlotKind::Tag::Named) out.push_back(slot->kind.symbol);
        } else if (const auto* section = p.as<piece::Conditional>()) {
            collect_into(section->pieces, out);
        }
    }
}

}  // namespace

TemplateParse parse_template(std::string_view body, char sigil, const Dialektos& dialektos) {
    // The sigil '@' is escaped by a backslash before it, and any other sigil by an '@' before it.
    Parser parser{body, sigil, sigil == '@' ? '\\' : '@', dialektos, 0, std::nullopt};
    TemplateParse result;
    if (!parser.parse(false, result.pieces)) {
        result.pieces.clear();
        result.failure = std::move(parser.failure);
    }
    return result;
}

std::vector<std::string> collect_named_slots(const ExoTemplate& pieces) {
    std::vector<std::string> out;
    collect_into(pieces, out);
    return out;
}

}  // namespace ovren
