// Onyms: autonyms computed from lemmas, the deixis checks, the renaming of the onyms a kanon
// keeps, and the check that no milestone repeats.
#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

#include "ident/ident.hpp"
#include "kanonizo.hpp"
#include "onym_table.hpp"
#include "unicode/unicode.hpp"

namespace ovren {

// --- Milestones ---------------------------------------------------------------------------

void MilestoneSet::add(const inlines::Milestone& m) {
    // The first duplicate is the one reported; once the status holds an error, later milestones
    // are not even recorded.
    if (!status_.ok()) return;
    const std::string_view scheme = m.scheme.view(), value = m.value.view();
    // Built in place: the key of every milestone of a long text is made here.
    char length[24];
    // A 64-bit size has at most 20 decimal digits, so the 24 bytes suffice and the conversion
    // result needs no check.
    const auto digits = static_cast<std::size_t>(
        std::to_chars(length, length + sizeof length, scheme.size()).ptr - length);
    // The length of the scheme leads the key so that different pairs cannot run together: scheme
    // "ab" with value "c" gives "2:abc", scheme "a" with value "bc" gives "1:abc".
    std::string key;
    key.reserve(digits + 1 + scheme.size() + value.size());
    key.append(length, digits).append(1, ':').append(scheme).append(value);
    if (!seen_.insert(std::move(key)).second)
        status_ = Error::message("duplicate milestone `" + m.scheme + ":" + m.value + "`");
}

// --- Autonyms -----------------------------------------------------------------------------

void autonym_lemma_text(const Inlines& inlines, std::string& out) {
    // Text is gathered through nested endo-simmere and diaphane content; other inlines, a monosim
    // or an anchor for instance, add nothing to the autonym.
    for (const Inline& node : inlines) {
        if (const auto* t = node.as<inlines::Text>()) out += t->text;
        else if (const auto* e = node.as<inlines::EndoSimmere>()) autonym_lemma_text(e->content, out);
        else if (const auto* d = node.as<inlines::Diaphane>()) autonym_lemma_text(d->content, out);
    }
}

// Each run of characters that are not alphanumeric becomes one hyphen between the parts, and a
// numbered taxis is appended: the lemma "Foo, bar!" with taxis 2 gives "Foo-bar-2". Case is kept.
// The result is empty when the text so built is not a valid onym.
std::optional<std::string> onym_from_lemma(const Inlines& lemma, const Taxis& taxis) {
    std::string text;
    autonym_lemma_text(lemma, text);
    std::string_view trimmed = trim_white_space(text);
    std::string out;
    out.reserve(trimmed.size() + 8);
    // Remembers a skipped run until the next alphanumeric character. A hyphen is written only
    // then, and only after earlier output, so none appears at either end.
    bool dropped = false;
    std::size_t i = 0;
    while (i < trimmed.size()) {
        std::size_t start = i;
        char32_t c = decode_utf8(trimmed, i);
        if (!is_alphanumeric(c)) {
            dropped = true;
            continue;
        }
        if (dropped && !out.empty()) out += '-';
        dropped = false;
        // Copies the character's original bytes, from start to where decoding left i, so nothing
        // is encoded again.
        out.append(trimmed.substr(start, i - start));
    }
    // An empty taxis adds no number here; the autonym walk replaces it with a number before it
    // computes the final onym.
    if (taxis.kind == Taxis::Kind::Number) {
        if (!out.empty()) out += '-';
        out += std::to_string(taxis.number);
    }
    if (!is_valid_onym(out)) return std::nullopt;
    return out;
}

namespace {

// The occurrences that share one base onym, the onym computed without a taxis: how many carry no
// taxis, and the numbers of the others.
struct HomographGroup {
    std::uint64_t missing = 0;
    std::vector<std::uint64_t> taxes;
};

// State of one pass over the document: walk() numbers the occurrences and records them, and
// check_groups() judges the groups once all have been seen. The directory is held by reference and
// must outlive the pass.
struct AutonymWalk {
    const std::string& document_dir;
    AutonymSet autonyms;
    std::unordered_map<std::string, HomographGroup> groups;
    // Kept beside the unordered map so that the group reported first does not depend on hashing.
    std::vector<std::string> group_order;  // groups in order of first use

    // A symbol the dialektos does not define, or one whose sim has no para form, is simply not an
    // autonym sim.
    static bool is_autonym_sim(const Dialektos& dialektos, const std::string& symbol) {
        auto it = dialektos.sims.find(symbol);
        if (it == dialektos.sims.end()) return false;
        const simform::Para* para = it->second.para();
        return para && para->autonym;
    }

    // Settles the taxis first, then derives the onym from it and stores it in the block. An
    // explicit onym is accepted only when it equals the computed one.
    Status occurrence(blocks::ParaSimmere& s) {
        // The group is keyed by the onym without its taxis, so "Foo" with taxis 1 and "Foo" with
        // taxis 2 meet under "Foo". A lemma with no valid base joins no group.
        if (std::optional<std::string> base = onym_from_lemma(s.lemma, Taxis::absent())) {
            auto [it, fresh] = groups.try_emplace(*base);
            if (fresh) group_order.push_back(*base);
            HomographGroup& group = it->second;
            switch (s.taxis.kind) {
            case Taxis::Kind::Empty: {
                // An empty taxis takes the count of numbered occurrences so far plus one: after
                // taxes 1 and 2 it becomes 3. Occurrences without a taxis are not counted.
                std::uint64_t k = group.taxes.size() + 1;
                // The number is written back into the block, and must be before the onym is
                // computed below, since that reads the taxis.
                s.taxis = Taxis::of(k);
                group.taxes.push_back(k);
                break;
            }
            case Taxis::Kind::Number: group.taxes.push_back(s.taxis.number); break;
            case Taxis::Kind::Absent: ++group.missing; break;
            }
        }
        std::optional<std::string> onym = onym_from_lemma(s.lemma, s.taxis);
        if (!onym)
            return Error::message("autonym sim `" + s.symbol + "`: the lemma yields no valid onym");
        if (!s.episim.onym) {
            s.episim.onym = *onym;
        } else if (*s.episim.onym != *onym) {
            return Error::message("autonym sim `" + s.symbol + "`: explicit onym `" +
                                  *s.episim.onym + "` contradicts the computed `" + *onym + "`");
        }
        // This set spans all groups, so it also catches equal onyms from different bases: the
        // lemma "a 1" without a taxis and the lemma "a" with taxis 1 both give "a-1".
        if (!autonyms.insert(*onym).second)
            return Error::message("autonym sim `" + s.symbol + "`: duplicate onym `" + *onym +
                                  "` (disambiguate homographs with a taxis)");
        return {};
    }

    // Visits a para-simmere before its grammata, so empty taxes are numbered in document order.
    // The nested blocks are walked whether or not the outer sim is an autonym.
    Status walk(Blocks& blocks, const Dialektos& dialektos) {
        for (Block& block : blocks) {
            if (auto* s = block.as<blocks::ParaSimmere>()) {
                if (is_autonym_sim(dialektos, s->symbol)) OVREN_TRY_STATUS(occurrence(*s));
                OVREN_TRY_STATUS(walk(s->grammata, dialektos));
            } else if (auto* d = block.as<blocks::Paradiaphane>()) {
                OVREN_TRY_STATUS(walk(d->blocks, dialektos));
            } else if (auto* g = block.as<blocks::Englossis>()) {
                // An englossis in the current dialektos needs no resolving.
                if (g->dialektos == dialektos.name) {
                    OVREN_TRY_STATUS(walk(g->blocks, dialektos));
                    continue;
                }
                Result<Dialektos> inner = resolve_dialektos_near(document_dir, g->dialektos);
                // A dialektos that cannot be resolved is no error here: the enclosing one goes on
                // deciding which sims are autonyms.
                OVREN_TRY_STATUS(walk(g->blocks, inner.ok() ? inner.value() : dialektos));
            }
        }
        return {};
    }

    // Needs the finished walk, because a homograph without a taxis may come after the numbered
    // ones.
    Status check_groups() {
        for (const std::string& base : group_order) {
            HomographGroup& group = groups[base];
            // A group without numbers needs no check: a second occurrence would have had the same
            // onym and failed as a duplicate during the walk.
            if (group.taxes.empty()) continue;
            if (group.missing != 0)
                return Error::message("autonym homographs of `" + base + "` must all carry a taxis");
            // Sorting lets the numbers stand in any order in the document: 2 then 1 passes, while
            // 1 then 3 fails with 3 found where 2 was expected. A lone occurrence with a taxis
            // must be number 1.
            std::sort(group.taxes.begin(), group.taxes.end());
            std::uint64_t expected = 1;
            for (std::uint64_t found : group.taxes) {
                if (found != expected)
                    return Error::message("autonym homographs of `" + base +
                                          "`: taxis must run 1..n (found " + std::to_string(found) +
                                          " where " + std::to_string(expected) + " was expected)");
                ++expected;
            }
        }
        return {};
    }
};

}  // namespace

// The blocks are changed during the walk, so after an error some may already carry their new taxes
// and onyms.
Result<AutonymSet> assign_autonyms(Blocks& blocks, const Dialektos& dialektos,
                                   const std::string& document_dir) {
    AutonymWalk walk{document_dir, {}, {}, {}};
    OVREN_TRY_STATUS(walk.walk(blocks, dialektos));
    OVREN_TRY_STATUS(walk.check_groups());
    // The set is a member of the local walk, not a local itself, so without the move it would be
    // copied.
    return std::move(walk.autonyms);
}

// --- Deixes ---------------------------------------------------------------------------------

namespace {

// The first declaration of an onym wins; later ones leave the recorded symbol alone. An absent
// symbol means the onym is declared but no deixis can match it.
void declare(DeclaredOnyms& declared, const std::optional<std::string>& onym,
             const std::optional<std::string>& symbol) {
    if (onym) declared.try_emplace(*onym, symbol);
}

// Inline declarations are recorded without a symbol, even that of an endo-simmere, monosim or
// deixis, since only para-simmere and named stichoi blocks are targets of a deixis.
void collect_declared_inline_onyms(const Inlines& inlines, DeclaredOnyms& declared) {
    for (const Inline& node : inlines) {
        if (const auto* e = node.as<inlines::EndoSimmere>()) {
            declare(declared, e->episim.onym, std::nullopt);
            collect_declared_inline_onyms(e->content, declared);
        } else if (const auto* x = node.as<inlines::Enlexis>()) {
            declare(declared, x->episim.onym, std::nullopt);
        } else if (const auto* d = node.as<inlines::Diaphane>()) {
            declare(declared, d->episim.onym, std::nullopt);
            collect_declared_inline_onyms(d->content, declared);
        } else if (const auto* m = node.as<inlines::Monosim>()) {
            declare(declared, m->episim.onym, std::nullopt);
        } else if (const auto* k = node.as<inlines::Deixis>()) {
            declare(declared, k->episim.onym, std::nullopt);
        } else if (const auto* a = node.as<inlines::OnymAnchor>()) {
            declared.try_emplace(a->onym, std::nullopt);
        }
    }
}

// Stops at the first bad deixis, so the order of the walk decides which error is reported.
Status check_deixis_inlines(const Inlines& inlines, const DeclaredOnyms& declared) {
    for (const Inline& node : inlines) {
        if (const auto* e = node.as<inlines::EndoSimmere>()) {
            OVREN_TRY_STATUS(check_deixis_inlines(e->content, declared));
        } else if (const auto* d = node.as<inlines::Diaphane>()) {
            OVREN_TRY_STATUS(check_deixis_inlines(d->content, declared));
        } else if (const auto* k = node.as<inlines::Deixis>()) {
            auto it = declared.find(k->onym);
            if (it == declared.end()) return Error(ErrorKind::UndeclaredDeixis, k->onym);
            // An onym declared without a symbol, by an anchor for instance, counts as a mismatch
            // and not as undeclared.
            if (!it->second || *it->second != k->symbol)
                return Error(ErrorKind::DeixisTargetMismatch, k->symbol, k->onym);
        }
    }
    return {};
}

}  // namespace

// Expects to be the one to fill the map from the start of the document, as entries already present
// take precedence over those found here.
void collect_declared_onyms(const Blocks& blocks, DeclaredOnyms& declared) {
    for (const Block& block : blocks) {
        if (const auto* p = block.as<blocks::Paragraph>()) {
            collect_declared_inline_onyms(p->inlines, declared);
        } else if (const auto* s = block.as<blocks::ParaSimmere>()) {
            declare(declared, s->episim.onym, s->symbol);
            collect_declared_inline_onyms(s->lemma, declared);
            // The hypograph comes before the grammata, unlike in visit_block_onyms. The order
            // matters for a repeated onym: declared both in the hypograph and by a nested
            // para-simmere, it is recorded without a symbol.
            collect_declared_inline_onyms(s->hypograph, declared);
            collect_declared_onyms(s->grammata, declared);
        } else if (const auto* st = block.as<blocks::Stichoi>()) {
            declare(declared, st->episim.onym, st->symbol);
            collect_declared_inline_onyms(st->lemma, declared);
            for (const Strophe& strophe : st->strophes)
                for (const StichosLine& line : strophe) collect_declared_inline_onyms(line, declared);
            collect_declared_inline_onyms(st->hypograph, declared);
        } else if (const auto* d = block.as<blocks::Paradiaphane>()) {
            declare(declared, d->episim.onym, std::nullopt);
            collect_declared_onyms(d->blocks, declared);
        } else if (const auto* e = block.as<blocks::Enlexis>()) {
            declare(declared, e->episim.onym, std::nullopt);
        } else if (const auto* g = block.as<blocks::Englossis>()) {
            declare(declared, g->episim.onym, std::nullopt);
            collect_declared_onyms(g->blocks, declared);
        }
    }
}

// Needs the complete map, because a deixis may name an onym declared further on. Here the grammata
// come before the hypograph, so errors surface in document order.
Status check_deixis_references(const Blocks& blocks, const DeclaredOnyms& declared) {
    for (const Block& block : blocks) {
        if (const auto* p = block.as<blocks::Paragraph>()) {
            OVREN_TRY_STATUS(check_deixis_inlines(p->inlines, declared));
        } else if (const auto* s = block.as<blocks::ParaSimmere>()) {
            OVREN_TRY_STATUS(check_deixis_inlines(s->lemma, declared));
            OVREN_TRY_STATUS(check_deixis_references(s->grammata, declared));
            OVREN_TRY_STATUS(check_deixis_inlines(s->hypograph, declared));
        } else if (const auto* st = block.as<blocks::Stichoi>()) {
            OVREN_TRY_STATUS(check_deixis_inlines(st->lemma, declared));
            for (const Strophe& strophe : st->strophes)
                for (const StichosLine& line : strophe)
                    OVREN_TRY_STATUS(check_deixis_inlines(line, declared));
            OVREN_TRY_STATUS(check_deixis_inlines(st->hypograph, declared));
        } else if (const auto* d = block.as<blocks::Paradiaphane>()) {
            OVREN_TRY_STATUS(check_deixis_references(d->blocks, declared));
        } else if (const auto* g = block.as<blocks::Englossis>()) {
            OVREN_TRY_STATUS(check_deixis_references(g->blocks, declared));
        }
    }
    return {};
}

// --- Onym renaming --------------------------------------------------------------------------

namespace {

// A parameter is kept apart from a deixis because it need not name an onym at all: it counts as a
// reference when it matches a declaration and is otherwise left alone.
enum class OnymRole : std::uint8_t { Declaration, Parameter, Deixis };

// Reports every onym of the tree with its role, in document order: `symbol` is the symbol of
// a declaring para-simmere or named stichoi block, or of a deixis, and absent otherwise.
template <typename Visitor>
void visit_inline_onyms(const Inlines& inlines, Visitor& visit) {
    // The visitor is passed by reference through the recursion, so what it gathers adds up over
    // the whole tree.
    for (const Inline& node : inlines) {
        if (const auto* e = node.as<inlines::EndoSimmere>()) {
            if (e->episim.onym) visit(*e->episim.onym, OnymRole::Declaration, std::nullopt);
            visit_inline_onyms(e->content, visit);
        } else if (const auto* x = node.as<inlines::Enlexis>()) {
            if (x->episim.onym) visit(*x->episim.onym, OnymRole::Declaration, std::nullopt);
        } else if (const auto* d = node.as<inlines::Diaphane>()) {
            if (d->episim.onym) visit(*d->episim.onym, OnymRole::Declaration, std::nullopt);
            visit_inline_onyms(d->content, visit);
        } else if (const auto* m = node.as<inlines::Monosim>()) {
            if (m->episim.onym) visit(*m->episim.onym, OnymRole::Declaration, std::nullopt);
            // The parameter is reported as it stands; whether it names a declared onym can be told
            // only when the walk is complete.
            visit(m->param, OnymRole::Parameter, std::nullopt);
        } else if (const auto* k = node.as<inlines::Deixis>()) {
            if (k->episim.onym) visit(*k->episim.onym, OnymRole::Declaration, std::nullopt);
            // A deixis is reported with its symbol in each case, which the census relies on when
            // it dereferences the optional.
            visit(k->onym, OnymRole::Deixis, k->symbol.view());
        } else if (const auto* a = node.as<inlines::OnymAnchor>()) {
            visit(a->onym, OnymRole::Declaration, std::nullopt);
        }
    }
}

// The order here, with the grammata between lemma and hypograph, sets the numbers of the declared
// onyms and through them the order of the generated names.
template <typename Visitor>
void visit_block_onyms(const Blocks& blocks, Visitor& visit) {
    for (const Block& block : blocks) {
        if (const auto* p = block.as<blocks::Paragraph>()) {
            visit_inline_onyms(p->inlines, visit);
        } else if (const auto* s = block.as<blocks::ParaSimmere>()) {
            if (s->episim.onym) visit(*s->episim.onym, OnymRole::Declaration, s->symbol.view());
            visit_inline_onyms(s->lemma, visit);
            visit_block_onyms(s->grammata, visit);
            visit_inline_onyms(s->hypograph, visit);
        } else if (const auto* st = block.as<blocks::Stichoi>()) {
            // An unnamed stichoi block can still declare an onym, but without a symbol, so a
            // deixis to it is a mismatch.
            if (st->episim.onym)
                visit(*st->episim.onym, OnymRole::Declaration, st->symbol ? std::optional<std::string_view>(*st->symbol) : std::nullopt);
            visit_inline_onyms(st->lemma, visit);
            for (const Strophe& strophe : st->strophes)
                for (const StichosLine& line : strophe) visit_inline_onyms(line, visit);
            visit_inline_onyms(st->hypograph, visit);
        } else if (const auto* d = block.as<blocks::Paradiaphane>()) {
            if (d->episim.onym) visit(*d->episim.onym, OnymRole::Declaration, std::nullopt);
            visit_block_onyms(d->blocks, visit);
        } else if (const auto* e = block.as<blocks::Enlexis>()) {
            if (e->episim.onym) visit(*e->episim.onym, OnymRole::Declaration, std::nullopt);
        } else if (const auto* g = block.as<blocks::Englossis>()) {
            if (g->episim.onym) visit(*g->episim.onym, OnymRole::Declaration, std::nullopt);
            visit_block_onyms(g->blocks, visit);
        }
    }
}

// Every onym of a tree gathered in one walk, as views into the tree: what the deixis check
// and the renaming both need, so that neither walks the tree again.
struct OnymCensus {
    // Both views refer to strings in the tree and are valid only until those strings are changed.
    struct Deixis {
        std::string_view onym;
        std::string_view symbol;
    };
    // The table copies the onyms into its own buffer, so unlike the views below they outlast a
    // change to the tree.
    OnymTable declared;  // numbered in the order of their first declaration
    std::vector<std::optional<std::string_view>> symbols;  // by number: that declaration's symbol, if any
    bool repeated = false;                     // some onym is declared more than once
    std::vector<Deixis> deixes;                // in document order
    std::vector<std::string_view> parameters;

    explicit OnymCensus(const Blocks& blocks) {
        auto note = [this](std::string_view onym, OnymRole role, std::optional<std::string_view> symbol) {
            switch (role) {
            case OnymRole::Declaration:
                // A symbol is pushed only for a new onym, which keeps the list in step with the
                // table's numbers.
                if (declared.insert(onym).second) symbols.push_back(symbol);
                else repeated = true;
                break;
            case OnymRole::Parameter: parameters.push_back(onym); break;
            case OnymRole::Deixis: deixes.push_back({onym, *symbol}); break;
            }
        };
        // The visitor takes a reference, so the lambda needs a name and cannot be passed as a
        // temporary.
        visit_block_onyms(blocks, note);
    }
};

// Each deixis must name a declared onym whose declaring block has the deixis's symbol. When
// an onym is declared more than once, the first declaration in the order of
// collect_declared_onyms decides, so that order is followed by walking again.
Status check_census_deixes(const Blocks& blocks, const OnymCensus& census) {
    // Without a repeated onym there is just one candidate for each name, and the order of
    // declarations cannot matter; the second walk is paid for only when it can.
    if (census.repeated) {
        DeclaredOnyms declared;
        collect_declared_onyms(blocks, declared);
        return check_deixis_references(blocks, declared);
    }
    // Deixes are held in document order, so the error reported is the same one that walking the
    // tree would meet first.
    for (const OnymCensus::Deixis& k : census.deixes) {
        std::size_t number = census.declared.find(k.onym);
        if (number == OnymTable::npos) return Error(ErrorKind::UndeclaredDeixis, std::string(k.onym));
        const std::optional<std::string_view>& symbol = census.symbols[number];
        if (!symbol || *symbol != k.symbol)
            return Error(ErrorKind::DeixisTargetMismatch, std::string(k.symbol), std::string(k.onym));
    }
    return {};
}

// The new name of each onym a kanon keeps; an onym without one goes.
class OnymRenaming {
public:
    // A name is stored only when the onym is new, so that names_ stays aligned with the table's
    // numbers; adding the same onym again changes nothing.
    void add(std::string_view onym, std::string name) {
        if (onyms_.insert(onym).second) names_.push_back(std::move(name));
    }
    // The pointer leads into names_ and may dangle after a further add, so the map is filled
    // completely before it is applied.
    const std::string* find(std::string_view onym) const {
        std::size_t number = onyms_.find(onym);
        return number == OnymTable::npos ? nullptr : &names_[number];
    }

private:
    OnymTable onyms_;
    std::vector<std::string> names_;  // by the onym's number
};

// An onym without a mapping is removed from the suffix, whose other parts stay as they are.
void rename_episim_onym(EpisimSuffix& episim, const OnymRenaming& renames) {
    if (!episim.onym) return;
    const std::string* name = renames.find(*episim.onym);
    if (!name) episim.onym.reset();
    else episim.onym = *name;
}

void rename_inline_onyms(Inlines& inlines, const OnymRenaming& renames) {
    // Compacts the list in one pass: an anchor whose onym is unmapped is dropped.
    std::size_t kept = 0;
    // Each onym is looked up once by its old name, so mappings that cross do not interfere: with
    // "o2" mapped to "o1" and "o1" mapped to "o2", the two simply change places.
    for (std::size_t i = 0; i < inlines.size(); ++i) {
        Inline& node = inlines[i];
        if (auto* e = node.as<inlines::EndoSimmere>()) {
            rename_episim_onym(e->episim, renames);
            rename_inline_onyms(e->content, renames);
        } else if (auto* x = node.as<inlines::Enlexis>()) {
            rename_episim_onym(x->episim, renames);
        } else if (auto* d = node.as<inlines::Diaphane>()) {
            rename_episim_onym(d->episim, renames);
            rename_inline_onyms(d->content, renames);
        } else if (auto* m = node.as<inlines::Monosim>()) {
            rename_episim_onym(m->episim, renames);
            // An unmapped parameter keeps its text, as it may be something other than an onym.
            if (const std::string* name = renames.find(m->param)) m->param = *name;
        } else if (auto* k = node.as<inlines::Deixis>()) {
            rename_episim_onym(k->episim, renames);
            // After a passed deixis check, the onym of each deixis is declared and referenced, so
            // it has a mapping. When the renaming runs without that check, an undeclared onym
            // stays as written.
            if (const std::string* name = renames.find(k->onym)) k->onym = *name;
        } else if (auto* a = node.as<inlines::OnymAnchor>()) {
            const std::string* name = renames.find(a->onym);
            // Skipping the increment of kept drops the anchor: the next inline that stays is moved
            // into its place.
            if (!name) continue;
            a->onym = *name;
        }
        // The test keeps a node from being moved onto itself while nothing has been dropped yet.
        if (kept != i) inlines[kept] = std::move(node);
        ++kept;
    }
    inlines.erase(inlines.begin() + static_cast<std::ptrdiff_t>(kept), inlines.end());
}

// Dropping an anchor can leave a line empty or ending in white space, so lines are settled again
// here. Only lines and strophes emptied by the renaming go; those empty beforehand are left as
// they were.
void rename_strophe_onyms(std::vector<Strophe>& strophes, const OnymRenaming& renames) {
    std::erase_if(strophes, [&](Strophe& strophe) {
        if (strophe.empty()) return false;
        std::erase_if(strophe, [&](StichosLine& line) {
            if (line.empty()) return false;
            const std::size_t before = line.size();
            rename_inline_onyms(line, renames);
            // Text that stood before a dropped anchor may now end the line: "word " followed by an
            // anchor must become "word". A line that lost nothing keeps its end as it is.
            if (line.size() != before) trim_verse_line_end(line);
            return line.empty();
        });
        return strophe.empty();
    });
}

// Changes onyms and the inlines that hold them but removes no block, so a paragraph that held only
// a dropped anchor stays in the list, empty.
void apply_onym_renames(Blocks& blocks, const OnymRenaming& renames) {
    for (Block& block : blocks) {
        if (auto* p = block.as<blocks::Paragraph>()) {
            rename_inline_onyms(p->inlines, renames);
        } else if (auto* s = block.as<blocks::ParaSimmere>()) {
            rename_episim_onym(s->episim, renames);
            rename_inline_onyms(s->lemma, renames);
            apply_onym_renames(s->grammata, renames);
            rename_inline_onyms(s->hypograph, renames);
        } else if (auto* st = block.as<blocks::Stichoi>()) {
            rename_episim_onym(st->episim, renames);
            rename_inline_onyms(st->lemma, renames);
            rename_strophe_onyms(st->strophes, renames);
            rename_inline_onyms(st->hypograph, renames);
        } else if (auto* d = block.as<blocks::Paradiaphane>()) {
            rename_episim_onym(d->episim, renames);
            apply_onym_renames(d->blocks, renames);
        } else if (auto* e = block.as<blocks::Enlexis>()) {
            rename_episim_onym(e->episim, renames);
        } else if (auto* g = block.as<blocks::Englossis>()) {
            rename_episim_onym(g->episim, renames);
            apply_onym_renames(g->blocks, renames);
        }
    }
}

}  // namespace

namespace {

// The onyms a kanon keeps: each declared onym that is not an autonym and that a deixis or a
// monosim parameter names becomes "o1", "o2", ... in declaration order; autonyms keep their
// names; every other onym goes.
void rename_census_onyms(Blocks& blocks, const OnymCensus& census, const AutonymSet& autonyms) {
    // Indexed by the onym's number in the census, which is also the order in which names are
    // handed out below.
    std::vector<bool> referenced(census.declared.size(), false);
    auto note_referenced = [&](std::string_view onym) {
        // An onym that is not declared has no number and is ignored; this is the usual case for a
        // parameter that is ordinary text.
        if (std::size_t number = census.declared.find(onym); number != OnymTable::npos)
            referenced[number] = true;
    };
    for (const OnymCensus::Deixis& k : census.deixes) note_referenced(k.onym);
    for (std::string_view onym : census.parameters) note_referenced(onym);

    OnymRenaming renames;
    std::uint64_t counter = 0;
    // A generated name skips the names that autonyms keep, or a deixis would point at them.
    for (std::size_t number = 0; number < referenced.size(); ++number) {
        // An unreferenced onym gets no mapping, and that is what makes apply_onym_renames remove
        // it.
        if (!referenced[number]) continue;
        std::string_view onym = census.declared.at(number);
        if (autonyms.contains(std::string(onym))) continue;
        std::string name;
        // The counter runs on across onyms, so no generated name is given twice. With an autonym
        // called "o1", the first two referenced onyms become "o2" and "o3".
        do name = "o" + std::to_string(++counter);
        while (autonyms.contains(name));
        renames.add(onym, std::move(name));
    }
    // Autonyms are mapped to themselves, referenced or not; without an entry they would be removed
    // like any other unmapped onym.
    for (const std::string& onym : autonyms) renames.add(onym, onym);
    // Comes last because it overwrites the very strings that the census views for deixes and
    // parameters refer to; they must not be read after this.
    apply_onym_renames(blocks, renames);
}

}  // namespace

Status check_deixes(const Blocks& blocks) { return check_census_deixes(blocks, OnymCensus(blocks)); }

// Takes its own census and does not check the deixes, so it cannot fail; one that names an
// undeclared onym passes through unchanged.
void rename_onyms(Blocks& blocks, const AutonymSet& autonyms) {
    rename_census_onyms(blocks, OnymCensus(blocks), autonyms);
}

// One census serves both steps, which saves a walk over the tree. The check runs before anything
// is changed, so on an error the blocks are still as they were given.
Status check_deixes_and_rename_onyms(Blocks& blocks, const AutonymSet& autonyms) {
    const OnymCensus census(blocks);
    OVREN_TRY_STATUS(check_census_deixes(blocks, census));
    rename_census_onyms(blocks, census, autonyms);
    return {};
}

}  // namespace ovren
