// The definition reader: one forward pass over the lines of a .dia or .lektos text,
// building a Dialektos from its sim blocks, vocabulary blocks and import lines.
#include <set>
#include <utility>

#include "dialektos.hpp"
#include "ident/ident.hpp"
#include "text_lines.hpp"
#include "source/load_session.hpp"
#include "unicode/unicode.hpp"

namespace ovren {
namespace {

using dialektos_detail::ends_with;
using dialektos_detail::starts_with;

std::string quoted(std::string_view s) { return "`" + std::string(s) + "`"; }

// "(" word ")" where the word is ASCII letters, digits and hyphens and is not "taxis".
std::optional<std::string_view> monosim_param(std::string_view r) {
    // At least three bytes means one character or more between the parentheses, so "()" is not a
    // parameter. The whole of the view must be the parameter: "(a)(b)" fails because the inner ")"
    // is not an allowed character.
    if (r.size() < 3 || r.front() != '(' || r.back() != ')') return std::nullopt;
    std::string_view word = r.substr(1, r.size() - 2);
    for (char c : word) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-';
        if (!ok) return std::nullopt;
    }
    // "(taxis)" has the same shape as a parameter but marks a para form, so it is refused here and
    // left for read_para_form to consume.
    if (word == "taxis") return std::nullopt;
    return word;
}

// Byte length of the symbol that follows the sigil on a form line: a run of symbolic
// characters that also stops before "[(taxis)]", "(taxis)" and a monosim parameter.
std::size_t form_symbol_length(std::string_view after_sigil) {
    // The stop tests run before each character is taken, because a bracket might itself count as
    // symbolic. For "*(note)", if "*" is symbolic, the first pass takes it; the second sees
    // "(note)" as a parameter and stops, giving length 1.
    std::size_t pos = 0;
    while (pos < after_sigil.size()) {
        std::string_view rest = after_sigil.substr(pos);
        if (rest.front() == '[' && starts_with(rest, "[(taxis)]")) break;
        if (rest.front() == '(' && (starts_with(rest, "(taxis)") || monosim_param(rest))) break;
        std::size_t next = pos;
        // Decoding works on a copy of the position, so a character that is not symbolic, or whose
        // decoding runs past the end of the view, is left out of the length.
        if (!is_symbolic_char(decode_utf8(after_sigil, next)) || next > after_sigil.size()) break;
        pos = next;
    }
    return pos;
}

// The markers of the definition language, built from the sigil of the text.
struct Markers {
    // With "@" as the sigil this gives "@@@/" for a block comment, "@@::" for an import and "@===
    // " for a sim. The openers that end in a space are compared with trimmed lines, so a bare
    // "@===" with no name does not match.
    explicit Markers(char s)
        : sigil(1, s),
          block_comment_open(std::string(3, s) + "/"),
          block_comment_close("/" + std::string(3, s)),
          line_comment(std::string(2, s) + "/"),
          import(std::string(2, s) + "::"),
          vocab_open(sigil + "==% "),
          vocab_close("%==" + sigil),
          sim_open(sigil + "=== "),
          sim_close("===" + sigil),
          short_open(sigil + "\""),
          short_close("\"" + sigil),
          long_open(sigil + "\"\""),
          long_close("\"\"" + sigil),
          parent_open(sigil + "^("),
          genos_vocab(sigil + "% ") {}
    // Must stay the first member: members are initialised in declaration order, and the later
    // markers are built from this string.
    std::string sigil;
    std::string block_comment_open, block_comment_close, line_comment, import;
    std::string vocab_open, vocab_close, sim_open, sim_close;
    std::string short_open, short_close, long_open, long_close, parent_open, genos_vocab;
};

// Holds the state of one pass. run() finds the sigil, then hands each block to a read method that
// adds to d_. Sims, whether written here or imported, enter through insert_sim, so a symbol clash
// is caught either way. run() moves d_ out at the end, so a Reader serves for a single run.
class Reader {
public:
    Reader(std::string_view text, const std::string& label, const std::string& name,
           const SourceProvider& source, LoadingStack& stack)
        : lines_(split_lines_one_cr(text)), label_(label), source_(source), stack_(stack) {
        d_.name = name;
    }

    Result<Dialektos> run();

private:
    // Indexes are zero-based while reported lines count from one; the column is fixed at 1.
    SourceLocation at(std::size_t index) const { return SourceLocation{label_, index + 1, 1}; }
    Error invalid(std::size_t index, std::string message) const {
        return Error(ErrorKind::InvalidDialektos, at(index), std::move(message));
    }
    std::string_view trimmed(std::size_t index) const { return trim_white_space(lines_[index]); }

    Status read_sim(std::size_t& i);
    Status read_para_form(std::size_t form_index, std::string_view rest, const std::string& name,
                          SimDef& sim, std::size_t& body_start);
    Status read_sim_body(std::size_t header, std::size_t& b, const std::string& name, SimDef& sim);
    Status read_vocabulary(std::size_t& i);
    Status read_import(std::size_t i);
    Status check_vocabulary_references() const;

    // These are views into the text given to the constructor, which must outlive the Reader;
    // label_, source_ and stack_ are likewise references to the caller's objects.
    std::vector<std::string_view> lines_;
    const std::string& label_;
    const SourceProvider& source_;
    LoadingStack& stack_;
    // Empty until run() has read the declaration, since the sigil is unknown before that. The read
    // methods dereference it unchecked, so they may be called only afterwards.
    std::optional<Markers> m_;
    Dialektos d_;
};

Result<Dialektos> Reader::run() {
    const std::size_t n = lines_.size();
    if (n == 0) return Error(ErrorKind::MissingDeclaration, at(0));
    // A "#!" first line is stepped over, which moves the declaration to the second line. A text
    // holding nothing else then fails with MissingDeclaration there.
    std::size_t decl = starts_with(lines_[0], "#!") ? 1 : 0;
    if (decl >= n) return Error(ErrorKind::MissingDeclaration, at(decl));
    std::string_view head = trimmed(decl);
    if (head.size() <= 3 || !(starts_with(head, "@@@!") || starts_with(head, "\\\\\\!")))
        return Error(ErrorKind::MissingDeclaration, at(decl));
    // Skips the three sigils and the "!", then cuts at the first "@", if there is one:
    // "@@@!ovren@1" gives "ovren". Nothing is trimmed in between, so "@@@! ovren" is refused.
    std::string_view declared = head.substr(4);
    declared = declared.substr(0, declared.find('@'));
    if (declared != "ovren")
        return invalid(decl, "definition files must declare the `ovren` meta-dialektos, found " +
                                 quoted(declared));
    m_.emplace(head.front());
    const Markers& m = *m_;

    // Who advances the index differs by branch: read_vocabulary and read_sim move i past their own
    // closing line, while read_import takes it by value and the loop steps on. Adding an increment
    // after the first two would skip a line.
    std::size_t i = decl + 1;
    while (i < n) {
        std::string_view t = trimmed(i);
        if (t.empty()) {
            ++i;
        } else if (starts_with(t, m.block_comment_open)) {
            // The search for the closer begins on the opening line itself, so a block comment may
            // open and close on one line. If no line ends with the closer, the error points at the
            // opening line.
            std::size_t j = i;
            while (j < n && !ends_with(trimmed(j), m.block_comment_close)) ++j;
            if (j == n) return Error(ErrorKind::UnmatchedSim, at(i), m.block_comment_open);
            i = j + 1;
        } else if (starts_with(t, m.line_comment)) {
            ++i;
        } else if (starts_with(t, m.import)) {
            OVREN_TRY_STATUS(read_import(i));
            ++i;
        } else if (starts_with(t, m.vocab_open)) {
            OVREN_TRY_STATUS(read_vocabulary(i));
        } else if (starts_with(t, m.sim_open)) {
            OVREN_TRY_STATUS(read_sim(i));
        } else {
            return invalid(i, "unexpected line: " + quoted(t));
        }
    }
    // Left until the whole text is read, because a sim may name a vocabulary that is defined or
    // imported further down.
    OVREN_TRY_STATUS(check_vocabulary_references());
    return std::move(d_);
}

Status Reader::check_vocabulary_references() const {
    // The failure shows itself at the end of the text, so errors carry the last line. The
    // subtraction cannot wrap, as run() has already refused a text with no lines.
    std::size_t last = lines_.size() - 1;
    for (const auto& [symbol, sim] : d_.sims) {
        if (sim.lemma_vocabulary && !d_.vocabularies.count(*sim.lemma_vocabulary))
            return invalid(last, "sim " + quoted(sim.name) + ": lemma vocabulary " +
                                     quoted(*sim.lemma_vocabulary) + " is not defined");
        if (sim.genos_vocabulary && !d_.vocabularies.count(*sim.genos_vocabulary))
            return invalid(last, "sim " + quoted(sim.name) + ": genos vocabulary " +
                                     quoted(*sim.genos_vocabulary) + " is not defined");
    }
    return {};
}

// Reads header, form line and body in that order. On entry i is the header line; on success it is
// the line after the closing marker. The form line decides the kind of sim, and only the para form
// spans further lines before the body.
Status Reader::read_sim(std::size_t& i) {
    const Markers& m = *m_;
    const std::size_t n = lines_.size();
    const std::size_t header = i;
    std::string name(trim_white_space(trimmed(header).substr(m.sim_open.size())));
    if (!is_valid_name(name))
        return invalid(header, "sim name " + quoted(name) +
                                   ": letters, digits, and hyphens only, beginning and ending "
                                   "alphanumeric");
    const std::string who = "sim " + quoted(name) + ": ";

    std::size_t j = header + 1;
    while (j < n && trimmed(j).empty()) ++j;
    if (j >= n) return invalid(header + 1, who + "missing ostensive definition");
    std::string_view form = trimmed(j);
    if (form.front() != m.sigil.front())
        return invalid(j, who + "ostensive definition must start with the sigil");
    std::string_view after = form.substr(1);
    std::size_t symbol_length = form_symbol_length(after);
    std::string_view symbol = after.substr(0, symbol_length);
    if (symbol.empty()) return invalid(j, who + "empty symbol");
    if (symbol.find_first_of("{}") != std::string_view::npos)
        return invalid(j, who + "`{` and `}` are reserved and cannot appear in a symbol");
    std::string_view rest = after.substr(symbol_length);

    SimDef sim;
    sim.name = name;
    sim.symbol = std::string(symbol);
    // For monosim and endo forms the body follows the form line directly; read_para_form moves
    // this past the episim line.
    std::size_t body_start = j + 1;
    // An endo form closes on its own line: what follows the symbol must end with the closer and
    // the sigil, with "grammata" somewhere before them.
    auto endo_with = [&](const std::string& closer) {
        std::string ending = closer + m.sigil;
        return ends_with(rest, ending) &&
               rest.substr(0, rest.size() - ending.size()).find("grammata") !=
                   std::string_view::npos;
    };
    // The order of the tests matters. The mirrored closer is tried before the plain one, so a
    // symbol whose two closers are the same text counts as mirrored. A line that fits none of the
    // three is read as a para form, which reports its own errors.
    if (auto param = monosim_param(rest)) {
        sim.form = simform::Monosim{std::string(*param)};
        sim.mirrored = true;
    } else if (endo_with(closing_symbol(symbol, true))) {
        sim.form = simform::Endo{};
        sim.mirrored = true;
    } else if (endo_with(closing_symbol(symbol, false))) {
        sim.form = simform::Endo{};
        sim.mirrored = false;
    } else {
        OVREN_TRY_STATUS(read_para_form(j, rest, name, sim, body_start));
    }

    std::size_t b = body_start;
    OVREN_TRY_STATUS(read_sim_body(header, b, name, sim));
    // read_sim_body leaves b on the closing line, so the next block starts one further on.
    i = b + 1;
    return insert_sim(d_.sims, at(header), std::move(sim));
}

Status Reader::read_para_form(std::size_t form_index, std::string_view rest,
                              const std::string& name, SimDef& sim, std::size_t& body_start) {
    const Markers& m = *m_;
    const std::size_t n = lines_.size();
    const std::string who = "sim " + quoted(name) + ": ";
    simform::Para para;

    // The first line: taxis marker, then the lemma marker.
    if (starts_with(rest, "(taxis)")) {
        para.taxis = Presence::Required;
        rest.remove_prefix(7);
    } else if (starts_with(rest, "[(taxis)]")) {
        para.taxis = Presence::Optional;
        rest.remove_prefix(9);
    }
    std::string_view head = trim_white_space(rest);
    // Shared by the required and optional spellings of "lemma=". It records the name without
    // looking it up; check_vocabulary_references does that after the last line.
    auto bind = [&](std::string_view vocabulary, Presence presence) -> Status {
        vocabulary = trim_white_space(vocabulary);
        if (vocabulary.empty()) return invalid(form_index, who + "`lemma=` names no vocabulary");
        para.lemma = presence;
        sim.lemma_vocabulary = std::string(vocabulary);
        return {};
    };
    if (head.empty()) {
        para.lemma = Presence::Forbidden;
    } else if (head == "lemma") {
        para.lemma = Presence::Required;
    } else if (head == "[lemma]") {
        para.lemma = Presence::Optional;
    } else if (starts_with(head, "lemma=")) {
        OVREN_TRY_STATUS(bind(head.substr(6), Presence::Required));
    } else if (starts_with(head, "[lemma=") && ends_with(head, "]")) {
        // Seven characters precede the name and one follows it: "[lemma=names]" has 13 characters,
        // so 13 - 8 = 5 are taken from position 7, giving "names".
        OVREN_TRY_STATUS(bind(head.substr(7, head.size() - 8), Presence::Optional));
    } else {
        return invalid(form_index, who + "unexpected header content " + quoted(head));
    }

    // The episim line: the first later line that begins with a closer and the sigil.
    const std::string mirrored_end = closing_symbol(sim.symbol, true) + m.sigil;
    const std::string plain_end = closing_symbol(sim.symbol, false) + m.sigil;
    std::size_t k = form_index + 1;
    std::size_t closer_length = 0;
    for (; k < n; ++k) {
        std::string_view t = trimmed(k);
        if (starts_with(t, mirrored_end)) {
            sim.mirrored = true;
            closer_length = mirrored_end.size();
            break;
        }
        if (starts_with(t, plain_end)) {
            sim.mirrored = false;
            closer_length = plain_end.size();
            break;
        }
    }
    if (k >= n) return invalid(form_index, who + "episim line not found");

    // Property lines, then one content line.
    std::vector<std::string_view> keywords;
    for (std::size_t q = form_index + 1; q < k; ++q) {
        std::string_view t = trimmed(q);
        if (!t.empty()) keywords.push_back(t);
    }
    const std::string expected =
        who +
        "expected optional property keywords (`autonym`) followed by a `grammata`, `stichos`, "
        "`rows` or `cells` line in the ostensive definition";
    if (keywords.empty()) return invalid(form_index, expected);
    bool header = false;
    // Runs over all entries but the last, which is the content line. A lone "header" is therefore
    // taken as content and fails as such, since the flag was not set.
    for (std::size_t q = 0; q + 1 < keywords.size(); ++q) {
        if (keywords[q] == "autonym") {
            para.autonym = true;
        } else if (keywords[q] == "header") {
            header = true;
        } else {
            return invalid(form_index, who + "unknown property keyword " + quoted(keywords[q]) +
                                           " (expected `autonym` or `header`)");
        }
    }
    std::string_view content = keywords.back();
    bool known = content == "grammata" || content == "stichos" || content == "rows" ||
                 content == "cells";
    // Without "header", unknown content gets the general message. With it, anything other than
    // "cells" falls through to the more specific error below.
    if (!known && !header) return invalid(form_index, expected);
    if (header && content != "cells")
        return invalid(form_index, who + "the `header` keyword belongs to a `cells`-form sim");
    // "grammata" has no flag of its own: it is the case where stichos, rows and cells are all
    // false.
    para.stichos = content == "stichos";
    para.rows = content == "rows";
    para.cells = content == "cells";
    para.header = header;

    std::string_view marker = trim_white_space(trimmed(k).substr(closer_length));
    if (marker.empty()) {
        para.hypograph = Presence::Forbidden;
    } else if (marker == "hypograph") {
        para.hypograph = Presence::Required;
    } else if (marker == "[hypograph]") {
        para.hypograph = Presence::Optional;
    } else {
        return invalid(k, who + "unexpected episim-line content " + quoted(marker));
    }
    sim.form = para;
    body_start = k + 1;
    return {};
}

// Body lines up to "===@"; `b` ends on the closing line.
Status Reader::read_sim_body(std::size_t header, std::size_t& b, const std::string& name,
                             SimDef& sim) {
    const Markers& m = *m_;
    const std::size_t n = lines_.size();
    const std::string who = "sim " + quoted(name) + ": ";
    // Each pass handles one item, in whatever order the items come. A second genos, description or
    // parent line overwrites the value from the first.
    for (;; ++b) {
        if (b >= n) return Error(ErrorKind::UnmatchedSim, at(header + 1), m.sim_open + name);
        std::string_view t = trimmed(b);
        if (t == m.sim_close) return {};
        if (t.empty()) continue;
        if (starts_with(t, m.genos_vocab)) {
            std::string_view v = trim_white_space(t.substr(m.genos_vocab.size()));
            if (v.empty()) return invalid(b, who + quoted(m.sigil + "%") + " names no vocabulary");
            sim.genos_vocabulary = std::string(v);
        } else if (starts_with(t, m.long_open)) {
            // Opener and closer take three characters each. Requiring six keeps them from sharing
            // quotes, as they would in a four-character line, and keeps the length subtraction
            // below from wrapping.
            if (t.size() >= 6 && ends_with(t, m.long_close)) {
                sim.long_description = std::string(trim_white_space(
                    t.substr(m.long_open.size(), t.size() - m.long_open.size() - m.long_close.size())));
                continue;
            }
            // In the block form the closer must stand alone on its line, apart from surrounding
            // white space.
            std::size_t e = b + 1;
            while (e < n && trimmed(e) != m.long_close) ++e;
            if (e >= n) return Error(ErrorKind::UnmatchedSim, at(b), m.long_open);
            std::string joined;
            // The untrimmed lines are joined, so indentation and blank lines inside the
            // description survive; only the two ends of the joined text are trimmed.
            for (std::size_t q = b + 1; q < e; ++q) {
                if (q > b + 1) joined += '\n';
                joined += lines_[q];
            }
            sim.long_description = std::string(trim_white_space(joined));
            // Leaves b on the closer, and the loop's increment then moves past it.
            b = e;
        } else if (starts_with(t, m.short_open)) {
            // Four is the length of opener plus closer, so a single quote between two sigils
            // cannot serve as both.
            if (t.size() < 4 || !ends_with(t, m.short_close))
                return invalid(b, who + "malformed short description");
            sim.short_description = std::string(trim_white_space(
                t.substr(m.short_open.size(), t.size() - m.short_open.size() - m.short_close.size())));
        } else if (starts_with(t, m.parent_open)) {
            if (t.size() <= 3 || !ends_with(t, ")"))
                return invalid(b, who + "malformed parent reference");
            // Drops the three-character opener and the final parenthesis: "@^(base)" has 8
            // characters, so 4 are taken, giving "base".
            sim.parent = std::string(t.substr(3, t.size() - 4));
        } else {
            return invalid(b, who + "unexpected definition content " + quoted(t));
        }
    }
}

Status Reader::read_vocabulary(std::size_t& i) {
    const Markers& m = *m_;
    const std::size_t n = lines_.size();
    std::string name(trim_white_space(trimmed(i).substr(m.vocab_open.size())));
    const std::string who = "vocabulary " + quoted(name) + ": ";
    // Takes up an existing entry of the same name, so a second block, or one that follows an
    // import of that vocabulary, adds to its terms instead of replacing them.
    Vocabulary& vocabulary = d_.vocabularies[name];
    std::size_t j = i + 1;
    for (;; ++j) {
        if (j >= n) return invalid(n - 1, "unterminated vocabulary " + quoted(name));
        std::string_view t = trimmed(j);
        if (t == m.vocab_close) break;
        if (t.empty()) continue;
        // Splits at the first colon, so later colons belong to the aliases. "colour: color hue"
        // gives the term "colour" with "color" and "hue"; a term with nothing after the colon is
        // still recorded.
        std::size_t colon = t.find(':');
        if (colon == std::string_view::npos) return invalid(j, who + "malformed line " + quoted(t));
        std::string_view term = trim_white_space(t.substr(0, colon));
        if (term.empty()) return invalid(j, who + "line " + quoted(t) + " names no canonical term");
        auto& aliases = vocabulary.terms[std::string(term)];
        for (std::string_view alias : split_white_space(t.substr(colon + 1)))
            aliases.emplace(alias);
    }
    // No alias may serve two terms; the first one found under a second term is reported.
    std::map<std::string_view, std::string_view> owner;
    for (const auto& [term, aliases] : vocabulary.terms) {
        for (const std::string& alias : aliases) {
            auto [it, inserted] = owner.emplace(alias, term);
            if (!inserted)
                return invalid(j, who + "alias " + quoted(alias) + " is claimed by both " +
                                      quoted(it->second) + " and " + quoted(term));
        }
    }
    i = j + 1;
    return {};
}

// Splits the line into name, mode and symbol list, resolves the name, then copies sims first,
// since the glossa and vocabulary steps depend on which sims were copied and under which symbols.
Status Reader::read_import(std::size_t i) {
    const std::string_view r = trim_white_space(trimmed(i).substr(m_->import.size()));
    enum class Mode { All, Excluding, Single, Including } mode = Mode::All;
    std::string_view dialektos_part = r, spec;
    // "base :-: [x y]" excludes two symbols, "base :: [x y]" takes just those two, "base :: x z"
    // takes x under the symbol z, and "base" alone takes everything.
    if (std::size_t p = r.find(":-:"); p != std::string_view::npos) {
        mode = Mode::Excluding;
        dialektos_part = r.substr(0, p);
        spec = r.substr(p + 3);
    } else if (std::size_t q = r.find("::"); q != std::string_view::npos) {
        dialektos_part = r.substr(0, q);
        spec = trim_white_space(r.substr(q + 2));
        mode = starts_with(spec, "[") ? Mode::Including : Mode::Single;
    }
    std::string_view name_view = trim_white_space(dialektos_part);
    // Anything from "@" on is dropped, so "base@2" is resolved, and later recorded, as "base".
    name_view = name_view.substr(0, name_view.find('@'));
    std::string name(name_view);

    // Passing on the same stack lets resolve_dialektos see the whole chain of open definitions and
    // refuse a cycle or too deep a nesting.
    auto resolved = resolve_dialektos(source_, name, stack_);
    if (!resolved) {
        Error error = std::move(resolved).error();
        // Places the error at the import line of this text, whatever position it had in the
        // imported definition.
        error.set_location(at(i));
        return error;
    }
    const Dialektos& imported = *resolved;

    // An empty "[]" is accepted and gives an empty list: excluding nothing copies all the sims,
    // while including nothing copies none.
    auto read_list = [&](std::string_view part) -> Result<std::vector<std::string>> {
        part = trim_white_space(part);
        if (part.size() < 2 || part.front() != '[' || part.back() != ']')
            return invalid(i, "expected `[sym ...]`, found " + quoted(part));
        std::vector<std::string> symbols;
        for (std::string_view s : split_white_space(part.substr(1, part.size() - 2)))
            symbols.emplace_back(s);
        return symbols;
    };

    // (symbol in the imported dialektos, symbol here) for every sim this line copies.
    std::vector<std::pair<std::string, std::string>> copied;
    // Changes the symbol on a copy, leaving the imported sim as it was. A symbol already present
    // here makes insert_sim fail with ConflictingSymbol, so neither an import nor a later
    // definition silently replaces a sim.
    auto copy = [&](const SimDef& sim, std::string symbol) -> Status {
        SimDef c = sim;
        c.symbol = symbol;
        copied.emplace_back(sim.symbol, std::move(symbol));
        return insert_sim(d_.sims, at(i), std::move(c));
    };

    DialektosImport record{name, importmode::All{}};
    switch (mode) {
        case Mode::All:
            for (const auto& [symbol, sim] : imported.sims) OVREN_TRY_STATUS(copy(sim, symbol));
            break;
        case Mode::Excluding: {
            OVREN_TRY(std::vector<std::string> excluded, read_list(spec));
            // The set holds views into excluded, so the list may be moved into the record only
            // after the loop. A listed symbol that the imported dialektos lacks is passed over
            // without an error, unlike in the including mode.
            std::set<std::string_view> skip(excluded.begin(), excluded.end());
            for (const auto& [symbol, sim] : imported.sims)
                if (!skip.count(symbol)) OVREN_TRY_STATUS(copy(sim, symbol));
            record.mode = importmode::Excluding{std::move(excluded)};
            break;
        }
        case Mode::Including: {
            OVREN_TRY(std::vector<std::string> included, read_list(spec));
            // A symbol listed twice fails on its second copy, because the first has already taken
            // its place in d_.sims.
            for (const std::string& symbol : included) {
                auto it = imported.sims.find(symbol);
                if (it == imported.sims.end())
                    return Error(ErrorKind::UndefinedSim, at(i), symbol);
                OVREN_TRY_STATUS(copy(it->second, symbol));
            }
            record.mode = importmode::Including{std::move(included)};
            break;
        }
        case Mode::Single: {
            std::vector<std::string_view> words = split_white_space(spec);
            // One word is the symbol, a second is the symbol it gets here. An import that ends in
            // "::" has no words and is refused.
            if (words.empty() || words.size() > 2)
                return invalid(i, "malformed import: " + quoted(spec));
            std::optional<std::string> alias;
            if (words.size() == 2) {
                if (!is_symbol_run(words[1]))
                    return invalid(i, "import alias " + quoted(words[1]) +
                                          ": a symbol is a run of symbolic characters");
                if (words[1].find_first_of("{}") != std::string_view::npos)
                    return invalid(i, "import alias " + quoted(words[1]) +
                                          ": `{` and `}` are reserved and cannot appear in a "
                                          "symbol");
                alias = std::string(words[1]);
            }
            std::string symbol(words[0]);
            auto it = imported.sims.find(symbol);
            if (it == imported.sims.end()) return Error(ErrorKind::UndefinedSim, at(i), symbol);
            OVREN_TRY_STATUS(copy(it->second, alias.value_or(symbol)));
            record.mode = importmode::Single{std::move(symbol), std::move(alias)};
            break;
        }
    }

    // Glossa names of the copied sims, under their symbols here; existing entries stay.
    for (const auto& [language, glossa] : imported.glossae) {
        Glossa& mine = d_.glossae[language];
        // For a sim imported as x and renamed z, the name is looked up under x and stored under z.
        // emplace leaves an entry already set for z alone, so the earlier import wins.
        for (const auto& [from, to] : copied) {
            auto it = glossa.find(from);
            if (it != glossa.end()) mine.emplace(to, it->second);
        }
    }

    // Vocabularies: all of them for All and Excluding, else those the copied sims name.
    std::set<std::string_view> needed;
    bool take_all = mode == Mode::All || mode == Mode::Excluding;
    if (!take_all) {
        for (const auto& [from, to] : copied) {
            // Cannot miss: each pair in copied was inserted into d_.sims, or the function would
            // have returned. The views put into needed point at those stored sims, which stay
            // unchanged below.
            const SimDef& sim = d_.sims.at(to);
            if (sim.lemma_vocabulary) needed.insert(*sim.lemma_vocabulary);
            if (sim.genos_vocabulary) needed.insert(*sim.genos_vocabulary);
        }
    }
    for (const auto& [vname, vocabulary] : imported.vocabularies) {
        if (!take_all && !needed.count(vname)) continue;
        // Merges term by term, so importing two dialektoi with a vocabulary of the same name
        // leaves the union of their terms and aliases.
        Vocabulary& mine = d_.vocabularies[vname];
        for (const auto& [term, aliases] : vocabulary.terms)
            mine.terms[term].insert(aliases.begin(), aliases.end());
    }

    d_.imports.push_back(std::move(record));
    return {};
}

}  // namespace

// Callers set sim.symbol to its final value beforehand, as it becomes the map key. On a clash the
// map is unchanged and the error names the symbol at the location given.
Status insert_sim(std::map<std::string, SimDef>& sims, const SourceLocation& location,
                  SimDef sim) {
    if (sims.count(sim.symbol)) return Error(ErrorKind::ConflictingSymbol, location, sim.symbol);
    // The key is copied out first because the sim that holds the symbol is moved in the same
    // emplace call.
    std::string key = sim.symbol;
    sims.emplace(std::move(key), std::move(sim));
    return {};
}

// Callers put name on the stack beforehand, as resolve_dialektos and load_definition_text do, so
// that a definition importing itself is caught as a cycle. text need only last for the call, since
// the result keeps its own strings.
Result<Dialektos> parse_definition(std::string_view text, const std::string& label,
                                   const std::string& name, const SourceProvider& source,
                                   LoadingStack& stack) {
    LoadScope scope;  // the imports of one definition share what they load
    return Reader(text, label, name, source, stack).run();
}

}  // namespace ovren
