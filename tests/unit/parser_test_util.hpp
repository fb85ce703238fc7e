// Shared by the parser tests: a small dialektos built by hand, parse helpers, and a compact
// rendering of trees so that expected results read as one line each.
#pragma once

#include <string>

#include "dendron/dendron.hpp"
#include "dialektos/dialektos.hpp"
#include "error.hpp"
#include "parser/parse_state.hpp"

namespace ovren::test {

// `mirrored` decides the closing symbol. With true, `<` closes with `>`; with false, `*` closes
// with `*`, and `show_inline` marks such a node with `!m`.
inline SimDef endo_sim(std::string name, std::string symbol, bool mirrored) {
    SimDef s;
    s.name = std::move(name);
    s.symbol = std::move(symbol);
    s.form = simform::Endo{};
    s.mirrored = mirrored;
    return s;
}

// Builds both block kinds: `stichos` true makes a verse sim, false an ordinary block whose body is
// parsed as blocks. The three `Presence` values decide which of taxis, lemma and hypograph are
// refused, allowed or demanded, and the error tests depend on them. `p` is copied into `s.form`,
// so its fields must be set before that assignment.
inline SimDef para_sim(std::string name, std::string symbol, Presence taxis, Presence lemma,
                       Presence hypograph, bool stichos = false, bool mirrored = true) {
    SimDef s;
    s.name = std::move(name);
    s.symbol = std::move(symbol);
    simform::Para p;
    p.stichos = stichos;
    p.taxis = taxis;
    p.lemma = lemma;
    p.hypograph = hypograph;
    s.form = p;
    s.mirrored = mirrored;
    return s;
}

inline SimDef mono_sim(std::string name, std::string symbol) {
    SimDef s;
    s.name = std::move(name);
    s.symbol = std::move(symbol);
    s.form = simform::Monosim{"onym"};
    s.mirrored = true;
    return s;
}

// The test dialektos "t":
//   *  strong   endo, closed by "*"          <  angle   endo, mirrored, closed by ">"
//   >  ref      monosim                      #  section para, taxis/lemma optional, no hypograph
//   ## sub      para, taxis, lemma and hypograph required
//   [  box      para, mirrored (closed "]"), no taxis, no lemma, optional hypograph
//   -  item     para, nothing allowed        ~  poem    stichos, everything optional
//   =  verse    stichos, taxis required
// The English glossa names "#" "item" as well, so the name "item" is shared.
inline Dialektos test_dialektos() {
    using P = Presence;
    Dialektos d;
    d.name = "t";
    // Each definition is stored under its own symbol, which is how the parser and the tests refer
    // to it. `emplace` keeps the entry already there, so a second sim with a symbol in use would
    // be dropped without notice.
    for (SimDef s : {endo_sim("strong", "*", false), endo_sim("angle", "<", true),
                     mono_sim("ref", ">"),
                     para_sim("section", "#", P::Optional, P::Optional, P::Forbidden),
                     para_sim("sub", "##", P::Required, P::Required, P::Required),
                     para_sim("box", "[", P::Forbidden, P::Forbidden, P::Optional),
                     para_sim("item", "-", P::Forbidden, P::Forbidden, P::Forbidden),
                     para_sim("poem", "~", P::Optional, P::Optional, P::Optional, true),
                     para_sim("verse", "=", P::Required, P::Forbidden, P::Forbidden, true)})
        d.sims.emplace(s.symbol, s);
    // Glossa names can open and close a sim in place of its symbol: through the `bold` entry,
    // `@{bold}x{bold}@` reads as `*{'x'}!m`. The name `item` here clashes on purpose with the sim
    // `-`, whose own name is `item`.
    d.glossae["en"]["#"] = "item";
    d.glossae["en"]["*"] = "bold";
    return d;
}

// A second dialektos "other" with one para sim "%" (name "note"), for englossis blocks.
inline Dialektos other_dialektos() {
    Dialektos d;
    d.name = "other";
    // Only a lemma is allowed, and it may be left out; a taxis or hypograph on `%` is an error.
    SimDef s = para_sim("note", "%", Presence::Forbidden, Presence::Optional, Presence::Forbidden);
    d.sims.emplace(s.symbol, s);
    return d;
}

// Resolves names from memory and ignores its first argument, so no dialektos file is needed. Each
// call builds a fresh value. A name other than `t` and `other` gives an `UnresolvedDialektos`
// error carrying that name, which lets tests reach the failing path.
inline parser::DialektosLookup test_lookup() {
    return [](const std::string&, const std::string& name) -> Result<Dialektos> {
        if (name == "t") return test_dialektos();
        if (name == "other") return other_dialektos();
        return Error(ErrorKind::UnresolvedDialektos, name);
    };
}

// `path` is the prefix of displayed errors, as in `doc.ovd:3:1: ...`. Tests compare whole
// messages, so a different default would break their expected strings.
inline Result<ParseResult> parse_test_doc(const std::string& text, const std::string& path = "doc.ovd") {
    return parser::parse_document_text_with(text, path, test_lookup());
}

// An absent onym prints nothing, while a present but empty one would print `()`. Onym `n` with
// genos `g` gives `(n).g`.
inline std::string show_suffix(const EpisimSuffix& e) {
    std::string out;
    if (e.onym) out += "(" + *e.onym + ")";
    for (const auto& g : e.genoses) out += "." + g;
    return out;
}

// Declared early because `show_inline` and `show_block` call these on nested content, and the
// definitions below call them back in turn.
std::string show(const Inlines& inlines);
std::string show(const Blocks& blocks);

// Tries the node kinds one after another. A kind with no branch here comes out as `?`, so a new
// node type needs its own line before tests can tell its contents apart.
inline std::string show_inline(const Inline& in) {
    if (auto* t = in.as<inlines::Text>()) {
        // A line feed becomes the two characters `\n`, which keeps the result on one line. Other
        // bytes are copied as they are, so multi-byte UTF-8 survives the byte-wise loop.
        std::string s = "'";
        for (char c : t->text) s += c == '\n' ? std::string("\\n") : std::string(1, c);
        return s + "'";
    }
    if (auto* e = in.as<inlines::EndoSimmere>())
        return e->symbol + "{" + show(e->content) + "}" + show_suffix(e->episim) +
               (e->mirrored ? "" : "!m");
    if (auto* e = in.as<inlines::Enlexis>()) return "enlexis\"" + e->text + "\"" + show_suffix(e->episim);
    if (auto* d = in.as<inlines::Diaphane>()) return "dia{" + show(d->content) + "}" + show_suffix(d->episim);
    if (auto* m = in.as<inlines::Monosim>())
        return "mono" + m->symbol + "(" + m->param + ")" + show_suffix(m->episim);
    if (auto* a = in.as<inlines::OnymAnchor>()) return "anchor(" + a->onym + ")";
    if (auto* m = in.as<inlines::Milestone>())
        return "ms(" + m->scheme + ":" + m->value + ")" + show_suffix(m->episim);
    if (auto* d = in.as<inlines::Deixis>())
        return "deixis" + d->symbol + "(" + d->onym + ")" + show_suffix(d->episim);
    if (auto* a = in.as<inlines::EndoAxioma>()) return "axioma(" + a->onym + "){" + show(a->content) + "}";
    // `ref+` marks a reference with `enlexis` set. Blocks use the same spelling, but an inline one
    // stands inside the brackets of its paragraph, as in `P[ref(x)]`.
    if (auto* r = in.as<inlines::AxiomaRef>()) return std::string(r->enlexis ? "ref+(" : "ref(") + r->name + ")";
    return "?";
}

// Neighbouring text nodes are not joined: `'a' 'b'` means two nodes and `'ab'` one, so a parse
// that splits a text differently is noticed.
inline std::string show(const Inlines& inlines) {
    std::string out;
    for (const Inline& in : inlines) {
        if (!out.empty()) out += ' ';
        out += show_inline(in);
    }
    return out;
}

// Keeps three states apart: `@# T` has no taxis and prints nothing, `@#() T` has an empty one and
// prints `()`, and `@##(2) Sub` prints `(2)`.
inline std::string show_taxis(const Taxis& t) {
    if (t.kind == Taxis::Kind::Empty) return "()";
    if (t.kind == Taxis::Kind::Number) return "(" + std::to_string(t.number) + ")";
    return "";
}

// The brackets for lemma, body and hypograph are printed even when empty, so each part keeps its
// place. `@##(2) Sub`, `x`, `##@  Under it` gives `S##(2)['Sub']{P['x']}['Under it']`.
inline std::string show_block(const Block& b) {
    if (auto* p = b.as<blocks::Paragraph>()) return "P[" + show(p->inlines) + "]";
    if (auto* s = b.as<blocks::ParaSimmere>())
        return "S" + s->symbol + show_taxis(s->taxis) + "[" + show(s->lemma) + "]{" + show(s->grammata) +
               "}[" + show(s->hypograph) + "]" + show_suffix(s->episim);
    if (auto* s = b.as<blocks::Stichoi>()) {
        // An anonymous verse block has no symbol and prints as `=`, the same as the sim `verse`. A
        // test that must tell them apart has to look at `symbol` itself.
        std::string out = "V" + s->symbol.value_or("=") + show_taxis(s->taxis) + "[" + show(s->lemma) + "]{";
        // Strophes are parted by ` / ` and their lines by ` | `, so two strophes of two lines read
        // `'a' | 'b' / 'c' | 'd'`. Separators go by index because `out` already holds the header.
        for (std::size_t i = 0; i < s->strophes.size(); ++i) {
            if (i) out += " / ";
            for (std::size_t k = 0; k < s->strophes[i].size(); ++k)
                out += (k ? " | " : "") + show(s->strophes[i][k]);
        }
        return out + "}[" + show(s->hypograph) + "]" + show_suffix(s->episim);
    }
    if (auto* d = b.as<blocks::Paradiaphane>()) return "D{" + show(d->blocks) + "}" + show_suffix(d->episim);
    if (auto* e = b.as<blocks::Enlexis>()) {
        std::string s = "L\"";
        for (char c : e->text) s += c == '\n' ? std::string("\\n") : std::string(1, c);
        return s + "\"" + show_suffix(e->episim);
    }
    if (auto* e = b.as<blocks::Englossis>()) return "G(" + e->dialektos + "){" + show(e->blocks) + "}" + show_suffix(e->episim);
    if (auto* m = b.as<blocks::Enmedia>()) return "media(" + m->target + ")";
    if (auto* a = b.as<blocks::Anaphor>()) return "anaphor(" + a->target + ")";
    if (auto* a = b.as<blocks::AnaphorEnlexis>()) return "anaphor+(" + a->target + ")";
    if (auto* a = b.as<blocks::ParaAxioma>()) return "A(" + a->onym + "){" + show(a->blocks) + "}";
    if (auto* r = b.as<blocks::AxiomaRef>()) return std::string(r->enlexis ? "ref+(" : "ref(") + r->name + ")";
    return "?";
}

inline std::string show(const Blocks& blocks) {
    std::string out;
    for (const Block& b : blocks) {
        if (!out.empty()) out += ' ';
        out += show_block(b);
    }
    return out;
}

inline std::string show_span(const BlockSpan& s) {
    std::string out = std::string(s.kind ? s.kind : "?") + " " + s.symbol.value_or("-") + " '" +
                      s.lemma + "'" + (s.onym ? " (" + *s.onym + ")" : "");
    for (const auto& g : s.genoses) out += " ." + g;
    return out + " depth " + std::to_string(s.depth) + " lines " + std::to_string(s.start_line) +
           "-" + std::to_string(s.end_line);
}

// The display of an error, or "ok: " and the rendered blocks.
inline std::string outcome(const Result<ParseResult>& r) {
    if (!r.ok()) return r.error().display();
    return "ok: " + show(r->document.blocks);
}

}  // namespace ovren::test
