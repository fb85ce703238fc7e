// The inline normaliser, vocabulary terms, transparent containers and the final normal form.
#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dialektos/dialektos.hpp"
#include "kanonizo.hpp"
#include "unicode/unicode.hpp"

namespace ovren {
namespace {

bool is_collapsible(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Each run of tab, line feed, carriage return and space becomes one space, in place. Most
// texts hold lone white-space bytes only, which are replaced where they stand; the text is
// compacted only from the first run of two or more.
void collapse_white_space(TreeString& text) {
    char* const p = text.data();
    const std::size_t n = text.size();
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time up to the block where a run of two begins (within it, or from
    // its last byte into the next): each lone white-space byte becomes a space.
    const __m128i space = _mm_set1_epi8(' ');
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i white = _mm_cmpeq_epi8(x, space) | _mm_cmpeq_epi8(x, _mm_set1_epi8('\t')) |
                              _mm_cmpeq_epi8(x, _mm_set1_epi8('\n')) | _mm_cmpeq_epi8(x, _mm_set1_epi8('\r'));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(white));
        if (mask == 0) continue;
        if ((mask & (mask >> 1)) != 0) break;
        if ((mask & 0x8000U) != 0 && i + 16 < n && is_collapsible(p[i + 16])) break;
        // A block whose white space is spaces already, as in most texts, is left unwritten.
        if (static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, space))) == mask) continue;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm_andnot_si128(white, x) | (white & space));
    }
#endif
    while (i < n) {
        const auto c = static_cast<unsigned char>(p[i]);
        if (c > ' ' || !is_collapsible(static_cast<char>(c))) {
            ++i;
            continue;
        }
        if (i + 1 < n && is_collapsible(p[i + 1])) break;
        p[i++] = ' ';
    }
    if (i == n) return;
    std::size_t w = i;
    bool in_run = false;
    for (; i < n; ++i) {
        const char c = p[i];
        if (is_collapsible(c)) {
            if (!in_run) p[w++] = ' ';
            in_run = true;
        } else {
            p[w++] = c;
            in_run = false;
        }
    }
    text.resize(w);
}

}  // namespace

void normalize_inlines(Inlines& inlines) {
    // Contents are normalised and adjacent texts merged in place, the list compacted as it goes.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < inlines.size(); ++i) {
        Inline& node = inlines[i];
        if (const auto* t = node.as<inlines::Text>()) {
            if (kept > 0) {
                if (auto* prev = inlines[kept - 1].as<inlines::Text>()) {
                    prev->text += t->text;
                    continue;
                }
            }
        } else if (auto* e = node.as<inlines::EndoSimmere>()) {
            normalize_inlines(e->content);
        } else if (auto* d = node.as<inlines::Diaphane>()) {
            normalize_inlines(d->content);
        }
        if (kept != i) inlines[kept] = std::move(node);
        ++kept;
    }
    // Each text collapsed, the list's ends trimmed, and the texts left empty dropped.
    std::size_t out = 0;
    for (std::size_t i = 0; i < kept; ++i) {
        if (auto* t = inlines[i].as<inlines::Text>()) {
            collapse_white_space(t->text);
            if (i == 0) {
                std::size_t b = 0;
                while (b < t->text.size() && t->text[b] == ' ') ++b;
                if (b > 0) t->text.erase(0, b);
            }
            if (i + 1 == kept) {
                while (!t->text.empty() && t->text.back() == ' ') t->text.pop_back();
            }
            if (t->text.empty()) continue;
        }
        if (out != i) inlines[out] = std::move(inlines[i]);
        ++out;
    }
    if (out != inlines.size()) inlines.erase(inlines.begin() + static_cast<std::ptrdiff_t>(out), inlines.end());
}

void trim_verse_line_end(StichosLine& line) {
    while (!line.empty()) {
        auto* text = line.back().as<inlines::Text>();
        if (text == nullptr) return;
        std::string_view kept = trim_white_space(text->text);
        std::size_t end = kept.empty() ? 0 : static_cast<std::size_t>(kept.data() + kept.size() - text->text.data());
        text->text.resize(end);
        if (!text->text.empty()) return;
        line.pop_back();
    }
}

namespace {

// Verse lines keep their inner spacing, but a line must end as the reader leaves it, and a
// line the passes before emptied (an axioma defined alone on it, say) would read as a break
// between strophes: it goes, and so does a strophe left with no line.
void settle_verse_lines(std::vector<Strophe>& strophes) {
    std::erase_if(strophes, [](Strophe& strophe) {
        std::erase_if(strophe, [](StichosLine& line) {
            trim_verse_line_end(line);
            return line.empty();
        });
        return strophe.empty();
    });
}

}  // namespace

void normalize_blocks(Blocks& blocks) {
    for (Block& block : blocks) {
        if (auto* p = block.as<blocks::Paragraph>()) {
            normalize_inlines(p->inlines);
        } else if (auto* s = block.as<blocks::ParaSimmere>()) {
            normalize_inlines(s->lemma);
            normalize_blocks(s->grammata);
            normalize_inlines(s->hypograph);
        } else if (auto* st = block.as<blocks::Stichoi>()) {
            normalize_inlines(st->lemma);
            normalize_inlines(st->hypograph);
            settle_verse_lines(st->strophes);
        } else if (auto* d = block.as<blocks::Paradiaphane>()) {
            normalize_blocks(d->blocks);
        } else if (auto* g = block.as<blocks::Englossis>()) {
            normalize_blocks(g->blocks);
        }
    }
    erase_if(blocks, [](const Block& block) {
        const auto* p = block.as<blocks::Paragraph>();
        return p && p->inlines.empty();
    });
}

namespace {

bool is_bare_diaphane(const Inline& node) {
    const auto* d = node.as<inlines::Diaphane>();
    if (!d || !d->episim.empty()) return false;
    return d->content.empty() || d->content.front().kind() != InlineKind::Monosim;
}

bool is_bare_paradiaphane(const Block& block) {
    const auto* d = block.as<blocks::Paradiaphane>();
    return d && d->episim.empty();
}

// Appends the inline, a bare diaphane replaced by its (dissolved) content.
void dissolve_inline_into(Inline& node, Inlines& out) {
    if (is_bare_diaphane(node)) {
        for (Inline& inner : node.as<inlines::Diaphane>()->content) dissolve_inline_into(inner, out);
        return;
    }
    if (auto* d = node.as<inlines::Diaphane>()) dissolve_transparent_inlines(d->content);
    else if (auto* e = node.as<inlines::EndoSimmere>()) dissolve_transparent_inlines(e->content);
    out.push_back(std::move(node));
}

void dissolve_block_into(Block& block, Blocks& out);

void dissolve_block_in_place(Block& block) {
    if (auto* p = block.as<blocks::Paragraph>()) {
        dissolve_transparent_inlines(p->inlines);
    } else if (auto* s = block.as<blocks::ParaSimmere>()) {
        dissolve_transparent_inlines(s->lemma);
        dissolve_transparent_blocks(s->grammata);
        dissolve_transparent_inlines(s->hypograph);
    } else if (auto* st = block.as<blocks::Stichoi>()) {
        dissolve_transparent_inlines(st->lemma);
        for (Strophe& strophe : st->strophes)
            for (StichosLine& line : strophe) dissolve_transparent_inlines(line);
        dissolve_transparent_inlines(st->hypograph);
    } else if (auto* d = block.as<blocks::Paradiaphane>()) {
        dissolve_transparent_blocks(d->blocks);
    } else if (auto* g = block.as<blocks::Englossis>()) {
        dissolve_transparent_blocks(g->blocks);
    }
}

void dissolve_block_into(Block& block, Blocks& out) {
    if (is_bare_paradiaphane(block)) {
        for (Block& inner : block.as<blocks::Paradiaphane>()->blocks) dissolve_block_into(inner, out);
        return;
    }
    dissolve_block_in_place(block);
    out.push_back(std::move(block));
}

}  // namespace

// Lists without a container to dissolve are walked in place; the others are rebuilt in one
// pass, the dissolved content taking the container's place.
void dissolve_transparent_inlines(Inlines& inlines) {
    if (std::none_of(inlines.begin(), inlines.end(), is_bare_diaphane)) {
        for (Inline& node : inlines) {
            if (auto* d = node.as<inlines::Diaphane>()) dissolve_transparent_inlines(d->content);
            else if (auto* e = node.as<inlines::EndoSimmere>()) dissolve_transparent_inlines(e->content);
        }
        return;
    }
    Inlines out;
    out.reserve(inlines.size());
    for (Inline& node : inlines) dissolve_inline_into(node, out);
    inlines = std::move(out);
}

void dissolve_transparent_blocks(Blocks& blocks) {
    if (std::none_of(blocks.begin(), blocks.end(), is_bare_paradiaphane)) {
        for (Block& block : blocks) dissolve_block_in_place(block);
        return;
    }
    Blocks out;
    out.reserve(blocks.size());
    for (Block& block : blocks) dissolve_block_into(block, out);
    blocks = std::move(out);
}

std::string canonical_term(const Vocabulary& vocabulary, std::string_view term) {
    if (vocabulary.terms.find(std::string(term)) != vocabulary.terms.end()) return std::string(term);
    std::string lower = to_lowercase(term);
    for (const auto& [canonical, aliases] : vocabulary.terms) {
        if (aliases.find(lower) != aliases.end()) return canonical;
        // Aliases are meant to be held in lower case; one written otherwise still matches.
        for (const std::string& alias : aliases)
            if (alias != lower && to_lowercase(alias) == lower) return canonical;
    }
    return std::string(term);
}

namespace {

const Vocabulary* vocabulary_named(const Dialektos& dialektos,
                                   const std::optional<std::string>& name) {
    if (!name) return nullptr;
    auto it = dialektos.vocabularies.find(*name);
    return it == dialektos.vocabularies.end() ? nullptr : &it->second;
}

const SimDef* sim_with_symbol(const Dialektos& dialektos, std::string_view symbol) {
    auto it = dialektos.sims.find(std::string(symbol));
    return it == dialektos.sims.end() ? nullptr : &it->second;
}

// A lemma of exactly one text: trimmed and brought to its canonical term.
void canonicalize_lemma(const Dialektos& dialektos, std::string_view symbol, Inlines& lemma) {
    const SimDef* sim = sim_with_symbol(dialektos, symbol);
    if (!sim) return;
    const Vocabulary* vocabulary = vocabulary_named(dialektos, sim->lemma_vocabulary);
    if (!vocabulary || lemma.size() != 1) return;
    auto* text = lemma.front().as<inlines::Text>();
    if (!text) return;
    text->text = canonical_term(*vocabulary, trim_white_space(text->text));
}

}  // namespace

void canonicalize_genoses(const Dialektos& dialektos, std::string_view symbol,
                          std::vector<std::string>& genoses) {
    const SimDef* sim = sim_with_symbol(dialektos, symbol);
    if (!sim) return;
    const Vocabulary* vocabulary = vocabulary_named(dialektos, sim->genos_vocabulary);
    if (!vocabulary) return;
    for (std::string& genos : genoses) genos = canonical_term(*vocabulary, genos);
}

namespace {

// A suffix without genoses is passed over, so that its empty list is never boxed.
void canonicalize_suffix_genoses(const Dialektos& dialektos, std::string_view symbol,
                                 EpisimSuffix& episim) {
    if (!episim.genoses.empty()) canonicalize_genoses(dialektos, symbol, episim.genoses);
}

}  // namespace

void canonicalize_inline_vocabulary_terms(Inlines& inlines, const Dialektos& dialektos) {
    for (Inline& node : inlines) {
        if (auto* e = node.as<inlines::EndoSimmere>()) {
            canonicalize_suffix_genoses(dialektos, e->symbol, e->episim);
            canonicalize_inline_vocabulary_terms(e->content, dialektos);
        } else if (auto* d = node.as<inlines::Diaphane>()) {
            canonicalize_inline_vocabulary_terms(d->content, dialektos);
        } else if (auto* m = node.as<inlines::Monosim>()) {
            canonicalize_suffix_genoses(dialektos, m->symbol, m->episim);
        } else if (auto* x = node.as<inlines::Deixis>()) {
            canonicalize_suffix_genoses(dialektos, x->symbol, x->episim);
        }
    }
}

void canonicalize_vocabulary_terms(Blocks& blocks, const Dialektos& dialektos,
                                   const std::string& document_dir) {
    for (Block& block : blocks) {
        if (auto* p = block.as<blocks::Paragraph>()) {
            canonicalize_inline_vocabulary_terms(p->inlines, dialektos);
        } else if (auto* s = block.as<blocks::ParaSimmere>()) {
            canonicalize_suffix_genoses(dialektos, s->symbol, s->episim);
            canonicalize_lemma(dialektos, s->symbol, s->lemma);
            canonicalize_inline_vocabulary_terms(s->lemma, dialektos);
            canonicalize_vocabulary_terms(s->grammata, dialektos, document_dir);
            canonicalize_inline_vocabulary_terms(s->hypograph, dialektos);
        } else if (auto* st = block.as<blocks::Stichoi>()) {
            if (st->symbol) {
                canonicalize_suffix_genoses(dialektos, *st->symbol, st->episim);
                canonicalize_lemma(dialektos, *st->symbol, st->lemma);
            }
            canonicalize_inline_vocabulary_terms(st->lemma, dialektos);
            for (Strophe& strophe : st->strophes)
                for (StichosLine& line : strophe)
                    canonicalize_inline_vocabulary_terms(line, dialektos);
            canonicalize_inline_vocabulary_terms(st->hypograph, dialektos);
        } else if (auto* d = block.as<blocks::Paradiaphane>()) {
            canonicalize_vocabulary_terms(d->blocks, dialektos, document_dir);
        } else if (auto* g = block.as<blocks::Englossis>()) {
            if (g->dialektos == dialektos.name) {
                canonicalize_vocabulary_terms(g->blocks, dialektos, document_dir);
                continue;
            }
            // An englossis dialektos that does not resolve keeps the enclosing one.
            Result<Dialektos> inner = resolve_dialektos_near(document_dir, g->dialektos);
            canonicalize_vocabulary_terms(g->blocks, inner.ok() ? inner.value() : dialektos,
                                          document_dir);
        }
    }
}

}  // namespace ovren
