// Scripture milestone injection: chapter and verse monosims of ov-usfm become milestones
// of a scheme valued with book, chapter and verse; page and section milestones move into
// the scheme when the document has none of its own.
#include "dialektos/dialektos.hpp"
#include "endo/scripture/scripture.hpp"
#include "source/source.hpp"
#include "unicode/unicode.hpp"

namespace ovren {

namespace {

// Rewrites a document tree in place so that its chapter and verse marks become milestones of one
// scheme. A first recursive pass asks whether that scheme already occurs anywhere it looks; a
// second, run by Injector, replaces the marks. The answer must be taken before the second pass
// starts, since that pass adds milestones of the very scheme being looked for. Book code and
// current chapter travel down the recursion as arguments, the chapter by reference so that a mark
// in one block still applies in the blocks after it.
bool inlines_have_milestone(const Inlines& inlines, std::string_view scheme);

bool blocks_have_milestone(const Blocks& blocks, std::string_view scheme);

// Stops at the first match. A block kind not tested here counts as having no milestone, so a new
// container kind needs its own branch for its content to be seen.
bool block_has_milestone(const Block& block, std::string_view scheme) {
    if (const auto* p = block.as<blocks::Paragraph>()) return inlines_have_milestone(p->inlines, scheme);
    if (const auto* s = block.as<blocks::ParaSimmere>())
        return inlines_have_milestone(s->lemma, scheme) || blocks_have_milestone(s->grammata, scheme) ||
               inlines_have_milestone(s->hypograph, scheme);
    if (const auto* v = block.as<blocks::Stichoi>()) {
        if (inlines_have_milestone(v->lemma, scheme)) return true;
        for (const Strophe& strophe : v->strophes)
            for (const StichosLine& line : strophe)
                if (inlines_have_milestone(line, scheme)) return true;
        return inlines_have_milestone(v->hypograph, scheme);
    }
    if (const auto* d = block.as<blocks::Paradiaphane>()) return blocks_have_milestone(d->blocks, scheme);
    if (const auto* e = block.as<blocks::Englossis>()) return blocks_have_milestone(e->blocks, scheme);
    return false;
}

bool blocks_have_milestone(const Blocks& blocks, std::string_view scheme) {
    for (const Block& b : blocks)
        if (block_has_milestone(b, scheme)) return true;
    return false;
}

bool inlines_have_milestone(const Inlines& inlines, std::string_view scheme) {
    for (const Inline& i : inlines) {
        if (const auto* m = i.as<inlines::Milestone>()) {
            if (m->scheme == scheme) return true;
        } else if (const auto* e = i.as<inlines::EndoSimmere>()) {
            if (inlines_have_milestone(e->content, scheme)) return true;
        } else if (const auto* d = i.as<inlines::Diaphane>()) {
            if (inlines_have_milestone(d->content, scheme)) return true;
        }
    }
    return false;
}

// Holds views and pointers without owning them: the scheme text and the vocabulary must outlive
// the walk.
struct Injector {
    std::string_view scheme;
    bool no_milestone = false;
    const Vocabulary* books = nullptr;

    // The canonical term of a book name, or the name itself.
    std::string book_code(std::string name) const {
        // An exact term wins before any alias is tried, and without a vocabulary the name passes
        // through unchanged. The alias test uses the lowercased name, so an alias matches here
        // when it is stored in lowercase.
        if (!books || books->terms.count(name)) return name;
        std::string lower = to_lowercase(name);
        for (const auto& [term, aliases] : books->terms)
            if (aliases.count(lower)) return term;
        return name;
    }

    void walk_inlines(Inlines& inlines, const std::string& book, std::string& chapter) const {
        for (Inline& i : inlines) {
            if (auto* e = i.as<inlines::EndoSimmere>()) {
                walk_inlines(e->content, book, chapter);
            } else if (auto* m = i.as<inlines::Monosim>()) {
                if (m->symbol == "##" && !m->param.empty()) {
                    // The chapter is copied out before the next statement overwrites the inline
                    // that m points into. With book "gen", a "##" mark of "3" gives "gen.3", and a
                    // later "|" mark of "16" gives "gen.3.16".
                    chapter = m->param;
                    i = inlines::Milestone{std::string(scheme), book + "." + chapter, {}};
                } else if (m->symbol == "|" && !m->param.empty() && !chapter.empty()) {
                    i = inlines::Milestone{std::string(scheme), book + "." + chapter + "." + m->param, {}};
                }
            } else if (auto* ms = i.as<inlines::Milestone>()) {
                if (no_milestone && (ms->scheme == "page" || ms->scheme == "section")) {
                    // The old scheme name is moved into the genoses first, so "page" or "section"
                    // survives as the kind once the scheme is replaced.
                    ms->episim.genoses = {std::move(ms->scheme)};
                    ms->scheme = std::string(scheme);
                }
            }
        }
    }

    void walk_blocks(Blocks& blocks, const std::string& book, std::string& chapter) const {
        for (Block& b : blocks) {
            if (auto* p = b.as<blocks::Paragraph>()) {
                walk_inlines(p->inlines, book, chapter);
            } else if (auto* s = b.as<blocks::ParaSimmere>()) {
                if (s->symbol == "#") {
                    std::string name;
                    for (const Inline& i : s->lemma)
                        if (const auto* t = i.as<inlines::Text>()) name += t->text;
                    std::string code = book_code(std::string(trim_white_space(name)));
                    // Each book starts with an empty chapter of its own, so the last chapter of
                    // the previous book can't leak into verses that come before the first "##"
                    // here.
                    std::string own_chapter;
                    walk_blocks(s->grammata, code, own_chapter);
                } else {
                    walk_blocks(s->grammata, book, chapter);
                }
            } else if (auto* v = b.as<blocks::Stichoi>()) {
                for (Strophe& strophe : v->strophes)
                    for (StichosLine& line : strophe) walk_inlines(line, book, chapter);
            } else if (auto* d = b.as<blocks::Paradiaphane>()) {
                walk_blocks(d->blocks, book, chapter);
            }
        }
    }
};

}  // namespace

void inject_core_milestones(Document& document, std::string_view scheme) {
    Injector injector;
    injector.scheme = scheme;
    injector.no_milestone = !blocks_have_milestone(document.blocks, scheme);
    MemorySource nothing;
    LoadingStack stack;
    Result<Dialektos> usfm = resolve_dialektos(nothing, "ov-usfm", stack);
    if (usfm.ok()) {
        // The pointer stored from this lookup refers into usfm, which has to stay alive until
        // walk_blocks returns. If the dialektos doesn't resolve or has no "books", names are used
        // as written.
        auto found = usfm->vocabularies.find("books");
        if (found != usfm->vocabularies.end()) injector.books = &found->second;
    }
    std::string chapter;
    injector.walk_blocks(document.blocks, std::string(), chapter);
}

}  // namespace ovren
