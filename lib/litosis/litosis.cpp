// The litos computation: normalise a copy of the kanon, rename the onyms it keeps, write it
// and digest the text.
#include "litosis.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "io/io.hpp"
#include "kanonizo/kanonizo.hpp"
#include "kanonizo/onym_table.hpp"
#include "parser/parser.hpp"
#include "writer/writer.hpp"

namespace ovren {
namespace {

Error unexpanded_transclusion() {
    return Error::message("litosis input must be a kanon (unexpanded transclusion found)");
}
Error unexpanded_axioma() {
    return Error::message("litosis input must be a kanon (unexpanded axioma found)");
}

// Clears the episim of an inline its list keeps and normalises its content; the onym each
// deixis names goes into `targets`.
Status normalize_kept_litos_inline(Inline& node, OnymTable& targets);

// Whether the inline is dropped or replaced by its content.
bool leaves_litos_list(const Inline& node) {
    const InlineKind kind = node.kind();
    return kind == InlineKind::Diaphane || kind == InlineKind::Monosim || kind == InlineKind::OnymAnchor;
}

// Appends the normalised inline to `out`: monosims and anchors dropped, diaphanes replaced
// by their content, every episim cleared.
Status normalize_litos_inline_into(Inline& node, Inlines& out, OnymTable& targets) {
    if (auto* d = node.as<inlines::Diaphane>()) {
        for (Inline& inner : d->content) OVREN_TRY_STATUS(normalize_litos_inline_into(inner, out, targets));
        return {};
    }
    if (leaves_litos_list(node)) return {};
    OVREN_TRY_STATUS(normalize_kept_litos_inline(node, targets));
    out.push_back(std::move(node));
    return {};
}

// A list that keeps every inline is normalised in place; the others are rebuilt.
Status normalize_litos_inlines(Inlines& inlines, OnymTable& targets) {
    if (std::none_of(inlines.begin(), inlines.end(), leaves_litos_list)) {
        for (Inline& node : inlines) OVREN_TRY_STATUS(normalize_kept_litos_inline(node, targets));
        return {};
    }
    Inlines out;
    out.reserve(inlines.size());
    for (Inline& node : inlines) OVREN_TRY_STATUS(normalize_litos_inline_into(node, out, targets));
    inlines = std::move(out);
    return {};
}

// Most suffixes are empty already and are left untouched.
void clear_episim(EpisimSuffix& episim) {
    if (!episim.empty()) episim = {};
}

Status normalize_kept_litos_inline(Inline& node, OnymTable& targets) {
    switch (node.kind()) {
    case InlineKind::Text: break;
    case InlineKind::EndoSimmere: {
        auto* e = node.as<inlines::EndoSimmere>();
        clear_episim(e->episim);
        return normalize_litos_inlines(e->content, targets);
    }
    case InlineKind::Enlexis: clear_episim(node.as<inlines::Enlexis>()->episim); break;
    case InlineKind::Milestone: clear_episim(node.as<inlines::Milestone>()->episim); break;
    case InlineKind::Deixis: {
        auto* k = node.as<inlines::Deixis>();
        clear_episim(k->episim);
        targets.insert(k->onym);
        break;
    }
    case InlineKind::Diaphane:
    case InlineKind::Monosim:
    case InlineKind::OnymAnchor: break;  // never kept
    case InlineKind::EndoAxioma:
    case InlineKind::AxiomaRef: return unexpanded_axioma();
    }
    return {};
}

Status normalize_litos_text(Inlines& inlines, OnymTable& targets) {
    OVREN_TRY_STATUS(normalize_litos_inlines(inlines, targets));
    normalize_inlines(inlines);
    return {};
}

void retain_vocabulary_genoses(EpisimSuffix& episim, const Vocabulary* vocabulary) {
    if (!vocabulary) {
        episim.genoses.clear();
        return;
    }
    if (episim.genoses.empty()) return;
    std::erase_if(episim.genoses.mut(), [&](const std::string& genos) {
        return vocabulary->terms.find(genos) == vocabulary->terms.end();
    });
}

// One walk normalises the tree and gathers what the onyms need: the onyms deixes name, and
// the block onyms in document order. Whether a block keeps its onym depends on every deixis,
// so it is settled once the walk has seen them all.
struct LitosWalk {
    const MediaResolver& media;
    const DialektosResolver& resolve;
    OnymTable targets;  // the onym of every deixis
    OnymTable kept;     // the onyms of autonym blocks
    // A block's suffix with an onym, and whether that onym was kept as an autonym when the
    // walk reached the block.
    struct BlockOnym {
        EpisimSuffix* episim;
        bool kept;
    };
    std::vector<BlockOnym> block_onyms;

    void normalize_litos_episim(EpisimSuffix& episim, const Vocabulary* vocabulary) {
        if (episim.onym) block_onyms.push_back({&episim, kept.contains(*episim.onym)});
        retain_vocabulary_genoses(episim, vocabulary);
    }

    // A block onym that no deixis names and that was no autonym goes; each one left that is
    // no autonym is renamed, numbered in document order. True when some onym went.
    bool settle_block_onyms(OnymTable& renames) {
        bool dropped = false;
        for (const BlockOnym& b : block_onyms) {
            auto& onym = b.episim->onym;
            if (!b.kept && !targets.contains(*onym)) {
                onym.reset();
                dropped = true;
            } else if (!kept.contains(*onym)) {
                renames.insert(*onym);
            }
        }
        return dropped;
    }

    // The genos vocabulary of the sim, and whether the block's onym is an autonym.
    const Vocabulary* sim_terms(const Dialektos* dialektos, const std::optional<std::string>& symbol,
                                const EpisimSuffix& episim) {
        if (!dialektos || !symbol) return nullptr;
        auto it = dialektos->sims.find(*symbol);
        if (it == dialektos->sims.end()) return nullptr;
        const SimDef& sim = it->second;
        const simform::Para* para = sim.para();
        if (para && para->autonym && episim.onym) kept.insert(*episim.onym);
        if (!sim.genos_vocabulary) return nullptr;
        auto v = dialektos->vocabularies.find(*sim.genos_vocabulary);
        return v == dialektos->vocabularies.end() ? nullptr : &v->second;
    }

    // A list without paradiaphanes keeps its blocks in place, dropping the paragraphs left
    // empty; one with them is rebuilt, each paradiaphane replaced by its blocks.
    Status blocks(Blocks& list, const Dialektos* dialektos) {
        if (!has_paradiaphane(list)) {
            OVREN_TRY(std::size_t kept_blocks, blocks_in_place(list, dialektos));
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(kept_blocks), list.end());
            return {};
        }
        Blocks out;
        out.reserve(list.size());
        for (Block& block : list) OVREN_TRY_STATUS(block_into(block, dialektos, out));
        list = std::move(out);
        return {};
    }

    static bool has_paradiaphane(const Blocks& list) {
        return std::any_of(list.begin(), list.end(),
                           [](const Block& b) { return b.kind() == BlockKind::Paradiaphane; });
    }

    // Normalises a list without paradiaphanes, moving each block kept to the front: the
    // number kept, the rest left for the caller to erase. `done`, when given, is told after
    // each block how many are final.
    Result<std::size_t> blocks_in_place(Blocks& list, const Dialektos* dialektos,
                                        const std::function<void(std::size_t)>* done = nullptr) {
        std::size_t at = 0;
        for (std::size_t i = 0; i < list.size(); ++i) {
            OVREN_TRY(bool keep, block_in_place(list[i], dialektos));
            if (!keep) continue;
            if (at != i) list[at] = std::move(list[i]);
            ++at;
            if (done) (*done)(at);
        }
        return at;
    }

    Status block_into(Block& block, const Dialektos* dialektos, Blocks& out) {
        if (auto* d = block.as<blocks::Paradiaphane>()) {
            OVREN_TRY_STATUS(blocks(d->blocks, dialektos));
            for (Block& inner : d->blocks) out.push_back(std::move(inner));
            return {};
        }
        OVREN_TRY(bool keep, block_in_place(block, dialektos));
        if (keep) out.push_back(std::move(block));
        return {};
    }

    // Normalises a block other than a paradiaphane where it stands; false for a paragraph
    // left empty, which goes.
    Result<bool> block_in_place(Block& block, const Dialektos* dialektos) {
        switch (block.kind()) {
        case BlockKind::Paragraph: {
            auto* p = block.as<blocks::Paragraph>();
            OVREN_TRY_STATUS(normalize_litos_text(p->inlines, targets));
            if (p->inlines.empty()) return false;
            break;
        }
        case BlockKind::ParaSimmere: {
            auto* s = block.as<blocks::ParaSimmere>();
            const Vocabulary* vocabulary = sim_terms(dialektos, s->symbol, s->episim);
            normalize_litos_episim(s->episim, vocabulary);
            OVREN_TRY_STATUS(normalize_litos_text(s->lemma, targets));
            OVREN_TRY_STATUS(blocks(s->grammata, dialektos));
            OVREN_TRY_STATUS(normalize_litos_text(s->hypograph, targets));
            break;
        }
        case BlockKind::Stichoi: {
            auto* st = block.as<blocks::Stichoi>();
            const Vocabulary* vocabulary = sim_terms(dialektos, st->symbol, st->episim);
            normalize_litos_episim(st->episim, vocabulary);
            OVREN_TRY_STATUS(normalize_litos_text(st->lemma, targets));
            for (Strophe& strophe : st->strophes)
                for (StichosLine& line : strophe) OVREN_TRY_STATUS(normalize_litos_inlines(line, targets));
            drop_empty_strophes(st->strophes);
            OVREN_TRY_STATUS(normalize_litos_text(st->hypograph, targets));
            break;
        }
        case BlockKind::Paradiaphane: break;  // replaced by its blocks in block_into
        case BlockKind::Enlexis: block.as<blocks::Enlexis>()->episim = {}; break;
        case BlockKind::Englossis: {
            auto* g = block.as<blocks::Englossis>();
            g->episim = {};
            std::optional<Dialektos> inner = resolve(g->dialektos);
            OVREN_TRY_STATUS(blocks(g->blocks, inner ? &*inner : nullptr));
            break;
        }
        case BlockKind::Enmedia: {
            OVREN_TRY(std::string bytes, media(block.as<blocks::Enmedia>()->target));
            block = Block(blocks::EnmediaPinned{sha256_hex(bytes)});
            break;
        }
        case BlockKind::EnmediaPinned: break;
        case BlockKind::Anaphor:
        case BlockKind::AnaphorEnlexis:
        case BlockKind::ParaAxioma:
        case BlockKind::AxiomaRef: return unexpanded_transclusion();
        }
        return true;
    }

    static void drop_empty_strophes(std::vector<Strophe>& strophes) {
        for (Strophe& strophe : strophes)
            std::erase_if(strophe, [](const StichosLine& line) { return line.empty(); });
        std::erase_if(strophes, [](const Strophe& strophe) { return strophe.empty(); });
    }
};

// Whether the renaming changes any name: a kanon's onyms are mostly numbered already as
// they are renamed, and the tree is then not walked again to write each name as it stands.
bool renames_change_names(const OnymTable& renames) {
    for (std::size_t number = 0; number < renames.size(); ++number)
        if (renames.at(number) != "o" + std::to_string(number + 1)) return true;
    return false;
}

// An onym of a suffix (a std::string) or of a deixis (a TreeString).
template <typename OnymString>
void rename_litos_onym(OnymString& onym, const OnymTable& renames) {
    if (std::size_t number = renames.find(onym); number != OnymTable::npos)
        onym = "o" + std::to_string(number + 1);
}

void rename_litos_block_onym(EpisimSuffix& episim, const OnymTable& renames) {
    if (episim.onym) rename_litos_onym(*episim.onym, renames);
}

void rename_litos_deixes(Inlines& inlines, const OnymTable& renames) {
    for (Inline& node : inlines) {
        if (auto* k = node.as<inlines::Deixis>()) {
            rename_litos_onym(k->onym, renames);
        } else if (auto* e = node.as<inlines::EndoSimmere>()) {
            rename_litos_deixes(e->content, renames);
        }
    }
}

void apply_litos_renames(Blocks& blocks, const OnymTable& renames) {
    for (Block& block : blocks) {
        if (auto* p = block.as<blocks::Paragraph>()) {
            rename_litos_deixes(p->inlines, renames);
        } else if (auto* s = block.as<blocks::ParaSimmere>()) {
            rename_litos_block_onym(s->episim, renames);
            rename_litos_deixes(s->lemma, renames);
            apply_litos_renames(s->grammata, renames);
            rename_litos_deixes(s->hypograph, renames);
        } else if (auto* st = block.as<blocks::Stichoi>()) {
            rename_litos_block_onym(st->episim, renames);
            rename_litos_deixes(st->lemma, renames);
            for (Strophe& strophe : st->strophes)
                for (StichosLine& line : strophe) rename_litos_deixes(line, renames);
            rename_litos_deixes(st->hypograph, renames);
        } else if (auto* g = block.as<blocks::Englossis>()) {
            rename_litos_block_onym(g->episim, renames);
            apply_litos_renames(g->blocks, renames);
        }
    }
}

// SHA-256 of a long text taken on another thread while the text is still being written:
// each piece is copied into one of a few buffers, and a full buffer is hashed there while
// the next one fills. A text shorter than one buffer is hashed on the calling thread and
// no thread is started.
class HashAlong {
public:
    HashAlong() { filling_.reserve(kBuffer); }
    ~HashAlong() { stop(); }
    HashAlong(const HashAlong&) = delete;
    HashAlong& operator=(const HashAlong&) = delete;

    void update(std::string_view piece) {
        while (!piece.empty()) {
            if (filling_.size() == kBuffer) hand();
            const std::size_t n = std::min(piece.size(), kBuffer - filling_.size());
            filling_.append(piece.substr(0, n));
            piece.remove_prefix(n);
        }
    }
    std::string hex_digest() {
        if (worker_.joinable()) {
            hand();
            stop();
        } else {
            hash_.update(filling_);
        }
        return hash_.hex_digest();
    }

private:
    static constexpr std::size_t kBuffer = std::size_t{256} << 10;
    static constexpr std::size_t kBuffers = 3;

    // The full buffer to the hashing thread, and an empty one to fill.
    void hand() {
        if (filling_.empty()) return;
        std::unique_lock lock(mutex_);
        if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
        changed_.wait(lock, [&] { return !spare_.empty() || made_ < kBuffers; });
        full_.push_back(std::move(filling_));
        if (!spare_.empty()) {
            filling_ = std::move(spare_.back());
            spare_.pop_back();
        } else {
            filling_ = std::string();
            filling_.reserve(kBuffer);
            ++made_;
        }
        lock.unlock();
        changed_.notify_all();
    }
    void run() {
        std::unique_lock lock(mutex_);
        while (true) {
            changed_.wait(lock, [&] { return !full_.empty() || done_; });
            if (full_.empty()) return;
            std::string buffer = std::move(full_.front());
            full_.pop_front();
            lock.unlock();
            hash_.update(buffer);
            buffer.clear();
            lock.lock();
            spare_.push_back(std::move(buffer));
            changed_.notify_all();
        }
    }
    void stop() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        if (worker_.joinable()) worker_.join();
    }

    Sha256 hash_;  // the hashing thread's while it runs
    std::string filling_;
    std::size_t made_ = 1;  // buffers made, `filling_` the first
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> full_;
    std::vector<std::string> spare_;
    bool done_ = false;
    std::thread worker_;
};

// The top-level blocks written on another thread as the walk makes each one final, on the
// guess that the walk's end will change none of them: that no onym goes and none is renamed,
// as in a kanon whose onyms are named by deixes and numbered already. The blocks before the
// count the walk has published are never touched by it again; the list is neither grown nor
// shrunk until the writer has ended.
class WrittenAlong {
public:
    WrittenAlong(const Document& kanon, const Dialektos* dialektos)
        : writer_([this, &kanon, dialektos] { run(kanon, dialektos); }) {}
    ~WrittenAlong() { finish(false); }
    WrittenAlong(const WrittenAlong&) = delete;
    WrittenAlong& operator=(const WrittenAlong&) = delete;

    // The first `count` blocks are final. The writer is woken every few blocks, so that the
    // walk does not wake it for each.
    void publish(std::size_t count) {
        state_.store(count << 1, std::memory_order_release);
        if (count % 32 == 0) state_.notify_one();
    }
    // Ends the writing: after every block published, or at once when the text is not wanted.
    // What the writer threw is thrown here when the text is wanted.
    void finish(bool wanted) {
        if (!writer_.joinable()) return;
        if (!wanted) stop_.store(true, std::memory_order_relaxed);
        state_.fetch_or(1, std::memory_order_release);
        state_.notify_one();
        writer_.join();
        if (wanted && failure_) std::rethrow_exception(failure_);
    }
    std::string hex_digest() { return hash_.hex_digest(); }

private:
    void run(const Document& kanon, const Dialektos* dialektos) {
        try {
            write(kanon, dialektos);
        } catch (...) {
            failure_ = std::current_exception();
        }
    }
    void write(const Document& kanon, const Dialektos* dialektos) {
        std::string out;
        const TextSink sink = [this](std::string_view piece) { hash_.update(piece); };
        BrachygraphicStream stream(kanon, {dialektos}, out, &sink);
        std::size_t written = 0;
        std::uint64_t state = state_.load(std::memory_order_acquire);
        while (true) {
            for (const std::size_t ready = state >> 1; written < ready; ++written) {
                if (stop_.load(std::memory_order_relaxed)) return;
                stream.block(kanon.blocks[written]);
            }
            if (state & 1) break;
            state_.wait(state, std::memory_order_acquire);
            state = state_.load(std::memory_order_acquire);
        }
        if (!out.empty()) sink(out);
    }

    HashAlong hash_;
    std::atomic<std::uint64_t> state_{0};  // the blocks published, shifted; the low bit: no more
    std::atomic<bool> stop_{false};
    std::exception_ptr failure_;
    std::thread writer_;  // last: started once the rest is made
};

// Below this many top-level blocks the text is written after the walk, without a thread.
constexpr std::size_t kWrittenAlongBlocks = 16;

}  // namespace

Result<std::string> litos_id_streamed(Document& kanon, const MediaResolver& media,
                                      const DialektosResolver& dialektos,
                                      const std::function<void(std::string_view)>* text) {
    std::optional<Dialektos> top = dialektos(kanon.dialektos);
    const Dialektos* top_dialektos = top ? &*top : nullptr;
    LitosWalk walk{media, dialektos, {}, {}, {}};
    OnymTable renames;
    // A text handed on in pieces is written once, after the walk; so is a short one, and one
    // whose top level holds a paradiaphane, which the walk replaces by its blocks.
    if (!text && kanon.blocks.size() >= kWrittenAlongBlocks && !LitosWalk::has_paradiaphane(kanon.blocks)) {
        std::optional<WrittenAlong> along;
        along.emplace(kanon, top_dialektos);
        const std::function<void(std::size_t)> done = [&](std::size_t count) { along->publish(count); };
        Result<std::size_t> kept = walk.blocks_in_place(kanon.blocks, top_dialektos, &done);
        if (!kept.ok()) return std::move(kept).error();
        // The writer is done with the blocks before the ones dropped are erased and the onyms
        // settled.
        along->finish(true);
        kanon.blocks.erase(kanon.blocks.begin() + static_cast<std::ptrdiff_t>(*kept), kanon.blocks.end());
        const bool dropped = walk.settle_block_onyms(renames);
        if (!dropped && !renames_change_names(renames)) return along->hex_digest();
        along.reset();
    } else {
        OVREN_TRY_STATUS(walk.blocks(kanon.blocks, top_dialektos));
        walk.settle_block_onyms(renames);
    }
    if (renames_change_names(renames)) apply_litos_renames(kanon.blocks, renames);

    HashAlong hash;
    write_brachygraphic_to(kanon, {top ? &*top : nullptr}, [&](std::string_view piece) {
        hash.update(piece);
        if (text) (*text)(piece);
    });
    return hash.hex_digest();
}

Result<LitosOutput> litos_id(const Document& kanon, const MediaResolver& media,
                             const DialektosResolver& dialektos) {
    LitosOutput out;
    std::function<void(std::string_view)> keep = [&](std::string_view piece) { out.text += piece; };
    Document copy = kanon;
    OVREN_TRY(out.id, litos_id_streamed(copy, media, dialektos, &keep));
    return out;
}

}  // namespace ovren
