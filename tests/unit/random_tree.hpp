// Random document trees over one dialektos, for the write-then-read properties of the unit
// tests and the round-trip fuzz target. Texts are built from adversarial pieces: the
// dialektos' own symbols and closers, brackets, quotes, separators, backslashes, white
// space and astral characters. `Source` gives the choices: a seeded engine or fuzz bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dendron/dendron.hpp"
#include "dialektos/dialektos.hpp"
#include "ident/ident.hpp"

namespace ovren::treegen {

// Choices read from a byte string; once it runs out every choice is 0.
class ByteSource {
public:
    // Keeps only the pointer, so the bytes must outlive the source.
    ByteSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    // Takes one byte, or two with the high one first when `n` is above 256: for `n` 300 the bytes
    // 0x01 0x30 make 304 and give 4. An `n` of 0 or 1 gives 0 and uses no byte. The zeros after
    // the end still finish a tree, since they pick plain text and empty block lists.
    std::uint32_t below(std::uint32_t n) {
        if (n <= 1) return 0;
        std::uint32_t v = 0;
        if (pos_ < size_) v = data_[pos_++];
        if (n > 256 && pos_ < size_) v = (v << 8) | data_[pos_++];
        return v % n;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// Choices from a small linear congruential generator (the same on every platform).
class SeededSource {
public:
    explicit SeededSource(std::uint64_t seed) : state_(seed * 6364136223846793005ULL + 1442695040888963407ULL) {}
    // The low bits of such a generator repeat after short periods, so the result is taken from the
    // high 31 bits. The state moves on even when `n` is 0 or 1, unlike in `ByteSource`.
    std::uint32_t below(std::uint32_t n) {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return n <= 1 ? 0 : static_cast<std::uint32_t>((state_ >> 33) % n);
    }

private:
    std::uint64_t state_;
};

// `reachable` limits the trees to those a parse can return: no white space at the ends of a
// line or lemma, line breaks only inside paragraph text, balanced monosim parameters. The
// other trees may have no spelling at all and are for the "refused, never misread" property.
template <typename Source>
class TreeGen {
public:
    // Keeps references to the source and the dialektos, and pointers to the sims inside it. Both
    // must outlive the generator, and the sims must not be changed or removed meanwhile.
    TreeGen(Source& source, const Dialektos& dialektos, bool reachable)
        : src_(source), d_(dialektos), reachable_(reachable) {
        // Each sim's symbol and closer become text pieces, and the sim goes into the one list for
        // its form. The chain treats whatever is neither endo nor monosim as para, so a new form
        // needs a branch before `sim.para()` is dereferenced.
        for (const auto& [symbol, sim] : d_.sims) {
            atoms_.push_back(symbol);
            atoms_.push_back(closing_symbol(symbol, sim.mirrored));
            if (sim.is_endo()) endo_.push_back(&sim);
            else if (sim.monosim()) mono_.push_back(&sim);
            else if (sim.para()->stichos) verse_.push_back(&sim);
            else para_.push_back(&sim);
        }
        // The plain space is missing here because `text` handles it as a choice of its own. A
        // piece's position decides which choice selects it, so adding or reordering entries
        // changes the trees that a given seed or fuzz input produces.
        static const char* const kAtoms[] = {
            "a",  "Z",  "7",  "é",  "\xF0\x9F\x98\x80", "\xF0\x90\x8D\x88", "(",  ")",  "[", "]",
            "{",  "}",  "<",  ">",  "\"", "'",  "_",  "|",  "\\", "\\|", "@",  "@@", ".",  ".a",
            ":",  "-",  "*",  "/",  "=",  "#",  "+",  "!",  "~",  "^",  "`",  "x y", "\t", "\xC2\xA0",
            "\"@@", ".@@", ":@@", "/@@@", "@@@/", "))", "((", "a\\", "|@"};
        for (const char* a : kAtoms) atoms_.push_back(a);
    }

    // The block list may be empty, so a document with nothing but its declaration is among the
    // results.
    Document document() {
        Document doc;
        doc.dialektos = d_.name;
        if (src_.below(8) == 0) doc.version = "1.0";
        doc.blocks = blocks(0);
        return doc;
    }

private:
    std::uint32_t pick(std::uint32_t n) { return src_.below(n); }
    // True when the choice is 0, so a `ByteSource` that has run out answers true each time.
    // Recursion must therefore be bounded by depth, not by chance.
    bool chance(std::uint32_t one_in) { return pick(one_in) == 0; }

    // Compares the whole piece, so `x y`, with its space inside, does not count.
    static bool is_space_atom(const std::string& a) {
        return a == " " || a == "\t" || a == "\xC2\xA0";
    }

    // A text of adversarial pieces; `lines` allows line breaks between pieces.
    std::string text(bool lines) {
        std::string out;
        std::uint32_t n = 1 + pick(5);
        for (std::uint32_t i = 0; i < n; ++i) {
            // Three indices past the pieces are reserved: the first gives a space, the second a
            // line break, the third a plain `a`.
            std::uint32_t k = pick(static_cast<std::uint32_t>(atoms_.size() + 3));
            if (k == atoms_.size()) {
                // In a reachable text a space is left out only after a line break. One at the very
                // start may stay here, and `trim_ends` removes it where the text begins a line.
                if (!reachable_ || out.empty() || out.back() != '\n') out += ' ';
            } else if (k == atoms_.size() + 1) {
                // Reachable texts get a break only where `lines` allows it, never first and never
                // twice in a row. Unreachable ones get it even when `lines` is false.
                if (lines && reachable_ && !out.empty() && out.back() != '\n') out += '\n';
                else if (!reachable_) out += '\n';
            } else if (k == atoms_.size() + 2) {
                out += "a";
            } else {
                const std::string& a = atoms_[k];
                if (reachable_ && is_space_atom(a) && (out.empty() || out.back() == '\n')) continue;
                out += a;
            }
        }
        // Every piece may have been skipped, and an empty text node must not result.
        if (out.empty()) out = "b";
        return out;
    }

    // `choices` must not be empty, since index 0 is read even when `pick` is given 0.
    std::string from(const std::vector<std::string>& choices) {
        return choices[pick(static_cast<std::uint32_t>(choices.size()))];
    }
    std::string onym() { return from({"a", "x-1", "ch1", "12", "a.b", "a:b", "a_b", "é", "Z9"}); }
    // Milestones pass false to get no onym. The test short-circuits, so no choice is used up for
    // it then.
    EpisimSuffix suffix(bool with_onym = true) {
        EpisimSuffix s;
        if (with_onym && chance(4)) s.onym = onym();
        if (chance(4)) s.genoses.push_back(from({"g", "note", "x-2", "é"}));
        if (chance(8)) s.genoses.push_back("h");
        return s;
    }
    std::string param() {
        // These are unbalanced, empty or hold white space that a parse might not return, so only
        // unreachable trees get them.
        if (!reachable_ && chance(3)) return from({"(", ")", "a)b", "(x", "", "a b", "a\tb", ")("});
        return from({"x", "a b", "f(x)", "C:\\", "a\\", "http://x/a", "\xF0\x9F\x98\x80", "a|b",
                     "\"q\"", "a@b", "(())", "*", "_x"});
    }

    // Makes up to three nodes, or one to four when the list may not be empty. Texts that meet are
    // merged, so no two text nodes are neighbours in the result; `trim_ends` relies on this.
    Inlines inlines(unsigned depth, bool lines, bool allow_empty) {
        Inlines out;
        std::uint32_t n = (allow_empty ? 0 : 1) + pick(4);
        for (std::uint32_t i = 0; i < n; ++i) {
            Inline node = inline_node(depth, lines);
            if (auto* t = node.as<inlines::Text>(); t && !out.empty()) {
                if (auto* prev = out.back().as<inlines::Text>()) {
                    prev->text += t->text;
                    // Joining can put white space behind a line break: `a`, line feed and then `
                    // b` are each allowed alone, but together they need the space removed.
                    if (reachable_) fix_lines(prev->text);
                    continue;
                }
            }
            out.push_back(std::move(node));
        }
        // A backslash that ends a text directly before a construct has no spelling.
        for (std::size_t i = 0; reachable_ && i + 1 < out.size(); ++i)
            if (auto* t = out[i].as<inlines::Text>(); t && t->text.ends_with('\\') &&
                                                     !out[i + 1].as<inlines::Text>())
                t->text += 'x';
        return out;
    }

    Inline inline_node(unsigned depth, bool lines) {
        // From depth 3 on only the first eight cases can be drawn. They contain no inline lists,
        // which is what ends the recursion. A new nesting kind must get a number of 8 or more.
        std::uint32_t k = pick(depth >= 3 ? 8 : 14);
        switch (k) {
        case 0: case 1: case 2: case 3: return inlines::Text{text(lines)};
        case 4:
            if (!mono_.empty()) {
                const SimDef* s = mono_[pick(static_cast<std::uint32_t>(mono_.size()))];
                // Braced initialisers are evaluated left to right, so `param` draws its choices
                // before `suffix` on every compiler. Ordinary call arguments would lose that
                // order, and with it the same tree for the same seed.
                return inlines::Monosim{s->symbol, param(), suffix()};
            }
            return inlines::Text{"m"};
        case 5:
            if (!para_.empty()) {
                const SimDef* s = para_[pick(static_cast<std::uint32_t>(para_.size()))];
                return inlines::Deixis{s->symbol, onym(), suffix()};
            }
            return inlines::OnymAnchor{onym()};
        case 6: return inlines::OnymAnchor{onym()};
        case 7:
            return inlines::Milestone{from({"v", "s", "x-1"}), from({"1", "1:2", "0", "a|b", "^|c"}),
                                      suffix(false)};
        case 8: case 9: case 10:
            if (!endo_.empty()) {
                const SimDef* s = endo_[pick(static_cast<std::uint32_t>(endo_.size()))];
                return inlines::EndoSimmere{s->symbol, inlines(depth + 1, lines, true), suffix(),
                                            s->mirrored};
            }
            return inlines::Text{"e"};
        case 11: {
            std::string t = text(false);
            // The closer would end the literal early. It can also arise from separate pieces, such
            // as `"` followed by `@@`, so the finished text is searched. This applies to
            // unreachable trees too.
            if (t.find("\"@@") != std::string::npos) t = "v";
            return inlines::Enlexis{t, suffix()};
        }
        case 12: return inlines::Diaphane{inlines(depth + 1, lines, true), suffix()};
        default:
            if (chance(2)) return inlines::EndoAxioma{onym(), inlines(depth + 1, lines, true)};
            return inlines::AxiomaRef{onym(), chance(2)};
        }
    }

    // A line-bound list: no white space at its ends and no line break.
    Inlines line_inlines(bool allow_empty, bool trim_start) {
        // Starts at depth 1, one level less of nesting than a paragraph has. Trimming can leave
        // the list empty even when `allow_empty` is false, so callers must check for that.
        Inlines list = inlines(1, false, allow_empty);
        if (reachable_) trim_ends(list, trim_start);
        return list;
    }

    static bool ws(char c) { return c == ' ' || c == '\t'; }
    // No white space at the start of a line and no empty line.
    static void fix_lines(TreeString& t) {
        std::string out;
        for (std::size_t i = 0; i < t.size(); ++i) {
            // Acts only after a kept line break, so white space at the very start is left for
            // `trim_ends`. `a`, line feed, space, line feed, tab, `b` becomes `a`, line feed, `b`.
            if (!out.empty() && out.back() == '\n') {
                if (ws(t[i]) || t[i] == '\n') continue;
                if (std::string_view(t).compare(i, 2, "\xC2\xA0") == 0) {
                    // The no-break space takes two bytes: this skips the first and the loop's own
                    // step the second.
                    ++i;
                    continue;
                }
            }
            out += t[i];
        }
        t = std::move(out);
    }
    static void trim_ends(Inlines& list, bool trim_start) {
        if (trim_start && !list.empty())
            if (auto* t = list.front().as<inlines::Text>()) {
                std::size_t i = 0;
                while (i < t->text.size() && (ws(t->text[i]) || t->text[i] == '\n' ||
                                              std::string_view(t->text).compare(i, 2, "\xC2\xA0") == 0))
                    i += ws(t->text[i]) || t->text[i] == '\n' ? 1 : 2;
                t->text.erase(0, i);
                // One pass is enough: the node after an emptied text is not a text, because
                // `inlines` merged neighbours.
                if (t->text.empty()) list.erase(list.begin());
            }
        // Checked again, since the step above may have removed the only node.
        if (!list.empty())
            if (auto* t = list.back().as<inlines::Text>()) {
                // The two-byte test comes first because a lone `\xA0` can end another character,
                // such as `à` (C3 A0). Inside the loop a last byte `\xA0` is thus known to belong
                // to a no-break space, and two bytes go.
                while (!t->text.empty() && (ws(t->text.back()) || t->text.back() == '\n' ||
                                            t->text.ends_with("\xC2\xA0")))
                    t->text.resize(t->text.size() - (t->text.back() == '\xA0' ? 2 : 1));
                if (t->text.empty()) list.pop_back();
            }
    }

    // Serves hypographs as well as lemmas. A required one gets the text `L` if trimming left
    // nothing, because the parser refuses a sim without it.
    Inlines lemma_for(Presence presence) {
        if (presence == Presence::Forbidden) return {};
        Inlines l = line_inlines(presence == Presence::Optional, true);
        if (presence == Presence::Required && l.empty()) l.push_back(inlines::Text{"L"});
        return l;
    }
    Taxis taxis_for(Presence presence) {
        if (presence == Presence::Forbidden) return Taxis::absent();
        // The order of the cases matters: a required taxis draws only from the first two, empty or
        // a number from 0 to 19, and just an optional one can reach the absent case.
        std::uint32_t k = pick(presence == Presence::Required ? 2 : 3);
        if (k == 0) return Taxis::empty();
        if (k == 1) return Taxis::of(pick(20));
        return Taxis::absent();
    }

    Blocks blocks(unsigned depth) {
        Blocks out;
        std::uint32_t n = pick(4);
        for (std::uint32_t i = 0; i < n; ++i) out.push_back(block(depth));
        return out;
    }

    Block block(unsigned depth) {
        // From depth 3 on only paragraphs are drawn, which ends the recursion through `blocks`.
        std::uint32_t k = pick(depth >= 3 ? 3 : 16);
        switch (k) {
        case 0: case 1: case 2: {
            Inlines list = inlines(0, true, false);
            if (reachable_) trim_ends(list, true);
            // Trimming can remove a paragraph that held only white space, and a paragraph with no
            // content has nothing to write.
            if (list.empty()) list.push_back(inlines::Text{"p"});
            return blocks::Paragraph{std::move(list)};
        }
        case 3: case 4: case 5:
            if (!para_.empty()) {
                const SimDef* s = para_[pick(static_cast<std::uint32_t>(para_.size()))];
                const auto& form = *s->para();
                // Taxis, lemma and hypograph follow the sim's own definition, since the parser
                // reports an error for a part that is forbidden or missing. The braces fix the
                // order of the choices here too.
                blocks::ParaSimmere p{s->symbol, s->mirrored, taxis_for(form.taxis),
                                      lemma_for(form.lemma), blocks(depth + 1),
                                      lemma_for(form.hypograph), suffix()};
                return p;
            }
            return blocks::Paragraph{{inlines::Text{"q"}}};
        case 6: case 7: {
            blocks::Stichoi v;
            // Holds for the anonymous `@@@=` block, which has no definition to ask; a named verse
            // sim replaces it with its own rule.
            Presence hyp = Presence::Optional;
            if (!verse_.empty() && chance(2)) {
                const SimDef* s = verse_[pick(static_cast<std::uint32_t>(verse_.size()))];
                v.symbol = s->symbol;
                v.mirrored = s->mirrored;
                v.taxis = taxis_for(s->para()->taxis);
                v.lemma = lemma_for(s->para()->lemma);
                hyp = s->para()->hypograph;
            } else {
                // `symbol` stays unset on this path, which is what makes the block anonymous.
                v.taxis = Taxis::absent();
                v.lemma = lemma_for(Presence::Optional);
            }
            std::uint32_t strophes = pick(3);
            for (std::uint32_t i = 0; i < strophes; ++i) {
                Strophe st;
                std::uint32_t lines = 1 + pick(3);
                for (std::uint32_t j = 0; j < lines; ++j) {
                    Inlines line = line_inlines(false, true);
                    // A parse skips verse lines that come to nothing, and empty lines part
                    // strophes. An empty line or strophe kept here would not come back from a
                    // parse.
                    if (!line.empty()) st.push_back(std::move(line));
                }
                if (!st.empty()) v.strophes.push_back(std::move(st));
            }
            v.hypograph = lemma_for(hyp);
            v.episim = suffix();
            return v;
        }
        case 8: return blocks::Paradiaphane{blocks(depth + 1), suffix()};
        case 9: {
            std::string t = text(true);
            if (reachable_) {
                // The closing pattern inside the text would end the block early, so the whole text
                // is replaced. The line feed added next is there because the closer stands on a
                // line of its own.
                if (t.find("\"@@@") != std::string::npos) t = "x";
                t += '\n';
            }
            return blocks::Enlexis{t, suffix()};
        }
        case 10: return blocks::Enmedia{from({"a.png", "x y.png", "m/b(1).jpg"})};
        case 11: return blocks::Enmedia{"p.png"};  // pinned media lives only in litos texts
        case 12: return blocks::Anaphor{from({"b.ovd", "c d.ovd"})};
        case 13: return blocks::AnaphorEnlexis{from({"t.txt", "u v.txt"})};
        case 14: return blocks::ParaAxioma{onym(), blocks(depth + 1)};
        default: return blocks::AxiomaRef{onym(), chance(2)};
        }
    }

    Source& src_;
    const Dialektos& d_;
    bool reachable_;
    std::vector<std::string> atoms_;
    // Any of these may be empty for a small dialektos. `pick(0)` still returns 0, so each use has
    // to test for an empty list before indexing.
    std::vector<const SimDef*> endo_, mono_, para_, verse_;
};

}  // namespace ovren::treegen
