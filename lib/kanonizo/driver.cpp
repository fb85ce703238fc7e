// The order of the passes that turn a deltos into a kanon.
#include <algorithm>
#include <cstdint>
#include <filesystem>

#include "kanonizo.hpp"
#include "source/load_session.hpp"
#include "writer/writer.hpp"

namespace ovren {
namespace {

bool has_inline_enlexis_ref(const Inlines& inlines);

bool has_inline_enlexis_ref(const Inlines& inlines) {
    return std::any_of(inlines.begin(), inlines.end(), [](const Inline& node) {
        if (const auto* r = node.as<inlines::AxiomaRef>()) return r->enlexis;
        if (const auto* e = node.as<inlines::EndoSimmere>()) return has_inline_enlexis_ref(e->content);
        if (const auto* d = node.as<inlines::Diaphane>()) return has_inline_enlexis_ref(d->content);
        if (const auto* a = node.as<inlines::EndoAxioma>()) return has_inline_enlexis_ref(a->content);
        return false;
    });
}

// Whether any verbatim axioma reference exists; without one the enlexis sources are never
// consulted, so they need not be collected.
bool has_enlexis_ref(const Blocks& blocks) {
    return std::any_of(blocks.begin(), blocks.end(), [](const Block& block) {
        if (const auto* r = block.as<blocks::AxiomaRef>()) return r->enlexis;
        if (const auto* p = block.as<blocks::Paragraph>()) return has_inline_enlexis_ref(p->inlines);
        if (const auto* s = block.as<blocks::ParaSimmere>())
            return has_inline_enlexis_ref(s->lemma) || has_enlexis_ref(s->grammata) ||
                   has_inline_enlexis_ref(s->hypograph);
        if (const auto* st = block.as<blocks::Stichoi>()) {
            if (has_inline_enlexis_ref(st->lemma) || has_inline_enlexis_ref(st->hypograph))
                return true;
            for (const Strophe& strophe : st->strophes)
                for (const StichosLine& line : strophe)
                    if (has_inline_enlexis_ref(line)) return true;
            return false;
        }
        if (const auto* d = block.as<blocks::Paradiaphane>()) return has_enlexis_ref(d->blocks);
        if (const auto* g = block.as<blocks::Englossis>()) return has_enlexis_ref(g->blocks);
        if (const auto* a = block.as<blocks::ParaAxioma>()) return has_enlexis_ref(a->blocks);
        return false;
    });
}

// The kinds of node a tree holds, and whether its inlines carry onyms or genoses: a pass
// that acts only on what the tree lacks would leave it as it is, and is passed over.
class KindCensus {
public:
    // Every milestone the census meets goes into `milestones` as well, in document order.
    KindCensus(const Blocks& blocks, MilestoneSet& milestones) : milestones_(&milestones) { add(blocks); }
    // A census taken a top-level block at a time, by add_block.
    explicit KindCensus(MilestoneSet& milestones) : milestones_(&milestones) {}

    void add_block(const Block& block) {
        blocks_ |= 1U << static_cast<unsigned>(block.kind());
        if (const auto* p = block.as<blocks::Paragraph>()) {
            add(p->inlines);
        } else if (const auto* s = block.as<blocks::ParaSimmere>()) {
            block_suffix(s->episim);
            add(s->lemma);
            add(s->grammata);
            add(s->hypograph);
        } else if (const auto* st = block.as<blocks::Stichoi>()) {
            block_suffix(st->episim);
            add(st->lemma);
            for (const Strophe& strophe : st->strophes)
                for (const StichosLine& line : strophe) add(line);
            add(st->hypograph);
        } else if (const auto* d = block.as<blocks::Paradiaphane>()) {
            block_suffix(d->episim);
            add(d->blocks);
        } else if (const auto* e = block.as<blocks::Enlexis>()) {
            block_suffix(e->episim);
        } else if (const auto* g = block.as<blocks::Englossis>()) {
            block_suffix(g->episim);
            add(g->blocks);
        } else if (const auto* a = block.as<blocks::ParaAxioma>()) {
            add(a->blocks);
        }
    }

    bool has(BlockKind kind) const { return (blocks_ >> static_cast<unsigned>(kind)) & 1U; }
    bool has(InlineKind kind) const { return (inlines_ >> static_cast<unsigned>(kind)) & 1U; }
    bool inline_onyms() const { return inline_onyms_; }
    bool block_onyms() const { return block_onyms_; }
    bool inline_genoses() const { return inline_genoses_; }

    bool axiomata() const {
        return has(BlockKind::ParaAxioma) || has(BlockKind::AxiomaRef) || has(InlineKind::EndoAxioma) ||
               has(InlineKind::AxiomaRef);
    }

private:
    void block_suffix(const EpisimSuffix& episim) { block_onyms_ = block_onyms_ || episim.onym.has_value(); }
    void suffix(const EpisimSuffix& episim) {
        inline_onyms_ = inline_onyms_ || episim.onym.has_value();
        inline_genoses_ = inline_genoses_ || !episim.genoses.empty();
    }

    void add(const Inlines& inlines) {
        for (const Inline& node : inlines) {
            inlines_ |= 1U << static_cast<unsigned>(node.kind());
            if (const auto* e = node.as<inlines::EndoSimmere>()) {
                suffix(e->episim);
                add(e->content);
            } else if (const auto* d = node.as<inlines::Diaphane>()) {
                suffix(d->episim);
                add(d->content);
            } else if (const auto* a = node.as<inlines::EndoAxioma>()) {
                add(a->content);
            } else if (const auto* x = node.as<inlines::Enlexis>()) {
                suffix(x->episim);
            } else if (const auto* m = node.as<inlines::Monosim>()) {
                suffix(m->episim);
            } else if (const auto* k = node.as<inlines::Milestone>()) {
                suffix(k->episim);
                milestones_->add(*k);
            } else if (const auto* y = node.as<inlines::Deixis>()) {
                suffix(y->episim);
            }
        }
    }

    void add(const Blocks& blocks) {
        for (const Block& block : blocks) add_block(block);
    }

    MilestoneSet* milestones_;  // never null
    std::uint32_t blocks_ = 0;   // a bit for each BlockKind
    std::uint32_t inlines_ = 0;  // a bit for each InlineKind
    bool inline_onyms_ = false;
    bool block_onyms_ = false;  // a block's suffix declares an onym
    bool inline_genoses_ = false;
};

// Whether the onym pass has anything to check or rename: an onym declared or named anywhere.
bool has_onyms(const KindCensus& kinds) {
    return kinds.inline_onyms() || kinds.has(InlineKind::Monosim) || kinds.has(InlineKind::Deixis) ||
           kinds.has(InlineKind::OnymAnchor) || kinds.block_onyms();
}

// Whether a vocabulary term could change: a sim block's lemma or suffix, an englossis block
// (which may bring its own vocabularies), or an inline's genoses.
bool has_vocabulary_terms(const KindCensus& kinds) {
    return kinds.has(BlockKind::ParaSimmere) || kinds.has(BlockKind::Stichoi) ||
           kinds.has(BlockKind::Englossis) || kinds.inline_genoses();
}

// Whether an inline list read at `depth` stays within the reader's nesting limit; the
// content of every container lies one level deeper.
bool inlines_within(const Inlines& inlines, std::size_t depth) {
    if (depth > MAX_KANON_NESTING) return false;
    for (const Inline& node : inlines) {
        const Inlines* content = nullptr;
        if (const auto* e = node.as<inlines::EndoSimmere>()) content = &e->content;
        else if (const auto* d = node.as<inlines::Diaphane>()) content = &d->content;
        else if (const auto* a = node.as<inlines::EndoAxioma>()) content = &a->content;
        if (content && !inlines_within(*content, depth + 1)) return false;
    }
    return true;
}

// Whether a block list read at `depth` (the top level is 1) stays within the reader's
// nesting limit. A paragraph's text lies one level below its list; a sim's lemma, hypograph
// and lines are counted two levels below, at least as deep as the reader counts them.
bool blocks_within(const Blocks& blocks, std::size_t depth) {
    if (depth > MAX_KANON_NESTING) return false;
    for (const Block& block : blocks) {
        bool ok = true;
        if (const auto* p = block.as<blocks::Paragraph>()) {
            ok = inlines_within(p->inlines, depth + 1);
        } else if (const auto* s = block.as<blocks::ParaSimmere>()) {
            ok = inlines_within(s->lemma, depth + 2) && blocks_within(s->grammata, depth + 1) &&
                 inlines_within(s->hypograph, depth + 2);
        } else if (const auto* st = block.as<blocks::Stichoi>()) {
            ok = inlines_within(st->lemma, depth + 2) && inlines_within(st->hypograph, depth + 2);
            for (const Strophe& strophe : st->strophes)
                for (const StichosLine& line : strophe) ok = ok && inlines_within(line, depth + 2);
        } else if (const auto* d = block.as<blocks::Paradiaphane>()) {
            ok = blocks_within(d->blocks, depth + 1);
        } else if (const auto* g = block.as<blocks::Englossis>()) {
            ok = blocks_within(g->blocks, depth + 1);
        } else if (const auto* a = block.as<blocks::ParaAxioma>()) {
            ok = blocks_within(a->blocks, depth + 1);
        }
        if (!ok) return false;
    }
    return true;
}

// The deltos at `path` loaded and run through every pass: the kanon's tree and media, its
// text not yet written.
Result<Kanon> kanonized_tree(const std::string& path, RemoteFetcher& fetcher,
                             const FetchSettings& settings, FileBytes* input = nullptr) {
    // The census is taken of each top-level block as it is read, while it is fresh in memory.
    // It holds for the loaded tree when it was told every block and none of them transcludes;
    // otherwise it is taken again of the loaded tree.
    // The passes after it neither add kinds of node nor inline onyms or genoses, so the census
    // taken once the axiomata are expanded holds for all of them.
    // The census meets every milestone, so it checks that none repeats; where axiomata are
    // expanded, the milestones are those of the expanded tree.
    MilestoneSet milestones;
    KindCensus kinds(milestones);
    std::size_t told = 0;
    TransclusionContext context{document_dir_of(path), fetcher, settings, input, [&](const Block& block) {
                                    kinds.add_block(block);
                                    ++told;
                                }};
    IncludeStacks stacks;
    OVREN_TRY(Document document, load_and_transclude(path, stacks, context));
    context.top_block = nullptr;  // the census is complete; nothing later may add to it
    Blocks& blocks = document.blocks;
    if (told != blocks.size() || kinds.has(BlockKind::Anaphor) || kinds.has(BlockKind::AnaphorEnlexis)) {
        milestones = MilestoneSet();
        kinds = KindCensus(blocks, milestones);
    }
    if (kinds.axiomata()) {
        EnlexisSources sources;
        if (has_enlexis_ref(blocks)) collect_enlexis_sources(blocks, sources);
        AxiomaTable table;
        OVREN_TRY_STATUS(expand_axiomas(blocks, table, sources));
        milestones = MilestoneSet();
        kinds = KindCensus(blocks, milestones);
    }
    OVREN_TRY_STATUS(milestones.status());
    milestones = MilestoneSet();  // the keys go before the passes take more memory

    const std::string& dir = context.document_dir;
    OVREN_TRY(Dialektos dialektos, resolve_dialektos_near(dir, document.dialektos));
    // Tables, autonyms and taxeis are all para-simmere (taxeis verse blocks too): a tree
    // without them is passed over.
    const bool simmere = kinds.has(BlockKind::ParaSimmere);
    if (simmere) OVREN_TRY_STATUS(normalize_tables(blocks, dialektos));
    AutonymSet autonyms;
    if (simmere) {
        OVREN_TRY(autonyms, assign_autonyms(blocks, dialektos, dir));
    }
    if (has_onyms(kinds)) OVREN_TRY_STATUS(check_deixes_and_rename_onyms(blocks, autonyms));
    if (simmere || kinds.has(BlockKind::Stichoi))
        OVREN_TRY_STATUS(number_taxis(blocks, autonym_sim_symbols(dialektos),
                                      TaxisScope{dialektos.name, dir}));
    if (has_vocabulary_terms(kinds)) canonicalize_vocabulary_terms(blocks, dialektos, dir);
    if (kinds.has(InlineKind::Diaphane) || kinds.has(BlockKind::Paradiaphane))
        dissolve_transparent_blocks(blocks);
    normalize_blocks(blocks);

    std::vector<MediaEntry> media;
    if (kinds.has(BlockKind::Enmedia)) {
        OVREN_TRY(media, collect_media(blocks, dir, context));
    }
    // Expanded axiomata may nest deeper than any one source did; a kanon the reader would
    // refuse is never written.
    if (!blocks_within(blocks, 1))
        return Error::message("the kanon would nest blocks and inlines deeper than " +
                              std::to_string(MAX_KANON_NESTING) + " levels");
    return Kanon{std::move(document), {}, std::move(media)};
}

// Where the kanon of `path` is proven, with room for its text: the text is about as long as
// what the run loaded (the source, the texts it transcludes, the definitions they name), often
// a little longer; a margin of a sixteenth spares copying the whole text to grow it by a few
// bytes, and costs no memory until it is written. A source of a few lines that transcludes a
// large text is thus proven as a large text: read along on a second thread, not hashed twice
// on this one.
ProofTarget kanon_target(const std::string& path, std::uint64_t loaded) {
    std::error_code size_error;
    const std::uintmax_t source_size = std::filesystem::file_size(path, size_error);
    const std::uint64_t expected = std::max<std::uint64_t>(size_error ? 0 : source_size, loaded);
    return ProofTarget{path, path, static_cast<std::size_t>(expected + expected / 16)};
}

}  // namespace

Result<Kanon> kanonize_file(const std::string& path, RemoteFetcher& fetcher,
                            const FetchSettings& settings, KanonTree tree) {
    LoadScope run;  // transclusions and definitions share one budget and what they resolved
    const std::uint64_t loaded_before = run.session().bytes();
    OVREN_TRY(Kanon kanon, kanonized_tree(path, fetcher, settings));
    const ProofTarget target = kanon_target(path, run.session().bytes() - loaded_before);
    if (tree == KanonTree::Keep) {
        OVREN_TRY(kanon.text, write_brachygraphic_proven(kanon.document, target));
        return kanon;
    }
    // Made again only when the text does not read back, to name what differs.
    auto rebuild = [&]() -> Result<Document> {
        OVREN_TRY(Kanon again, kanonized_tree(path, fetcher, settings));
        return std::move(again.document);
    };
    OVREN_TRY(kanon.text, write_brachygraphic_proven(std::move(kanon.document), target, rebuild));
    kanon.document = Document{};
    return kanon;
}

Result<Kanon> kanonize_file_to(const std::string& path, const std::string& output, RemoteFetcher& fetcher,
                               const FetchSettings& settings, FileBytes* input) {
    LoadScope run;
    const std::uint64_t loaded_before = run.session().bytes();
    OVREN_TRY(Kanon kanon, kanonized_tree(path, fetcher, settings, input));
    const ProofTarget target = kanon_target(path, run.session().bytes() - loaded_before);
    if (!kanon.media.empty()) {
        // The bundle holds the text too, so a kanon with media keeps its text for both files.
        OVREN_TRY(kanon.text, write_brachygraphic_proven(kanon.document, target));
        Status written = write_kanon(kanon, output);
        if (!written.ok()) return with_path_context(output, std::move(written).error());
        return kanon;
    }
    auto rebuild = [&]() -> Result<Document> {
        OVREN_TRY(Kanon again, kanonized_tree(path, fetcher, settings));
        return std::move(again.document);
    };
    OVREN_TRY(AtomicFile file, write_brachygraphic_proven_file_releasing(output, kanon.document, target, rebuild));
    Status committed = file.commit();
    if (!committed.ok()) return with_path_context(output, std::move(committed).error());
    return kanon;
}

Result<Kanon> kanonize_with_defaults(const std::string& path) {
    FetchSettings settings;
    settings.timeout = FetchDuration{DEFAULT_FETCH_TIMEOUT_SECS, 0};
    settings.retry_pause = RETRY_PAUSE;
    settings.retries = DEFAULT_FETCH_RETRIES;
    std::unique_ptr<HttpAgent> agent = build_http_agent(settings);
    return kanonize_file(path, *agent, settings);
}

}  // namespace ovren
