// The last step of every importer: the tree it built is made one that the writer can spell
// and that kanonization accepts. Values carried over from the input that are no valid onym,
// genos or milestone, and parameters or targets the reader would cut short, are dropped
// (their text stays); sims that would be written without a required lemma, or with no
// content at all, give way to what they hold; runs of numbered items whose numbers would not
// count 1, 2, 3... lose their numbers.
#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "endo/endo.hpp"
#include "ident/ident.hpp"
#include "source/source.hpp"
#include "unicode/unicode.hpp"
#include "writer/writer.hpp"

namespace ovren {

std::string fresh_label(std::string_view prefix, std::uint64_t& counter,
                        const std::unordered_set<std::string>& taken) {
    for (;;) {
        std::string label(prefix);
        label += std::to_string(++counter);
        if (!taken.contains(label)) return label;
    }
}

namespace {

// The built-in definition of an importer's dialektos, read once per thread.
const Dialektos* import_dialektos(const std::string& name) {
    thread_local std::unordered_map<std::string, std::unique_ptr<Dialektos>> cache;
    auto [it, fresh] = cache.try_emplace(name);
    if (fresh) {
        MemorySource nothing;
        LoadingStack stack;
        Result<Dialektos> d = resolve_dialektos(nothing, name, stack);
        if (d.ok()) it->second = std::make_unique<Dialektos>(std::move(d).value());
    }
    return it->second.get();
}

bool is_blank_inlines(const Inlines& list) {
    for (const Inline& node : list) {
        const inlines::Text* t = node.as<inlines::Text>();
        if (!t || !is_blank(t->text)) return false;
    }
    return true;
}

// A lemma, hypograph or verse line stands on one line: its line breaks, verbatim ones too,
// become spaces.
void onto_one_line(Inlines& list) {
    for (Inline& node : list) {
        auto one_line = [](auto& text) {
            std::replace_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
        };
        if (auto* t = node.as<inlines::Text>()) one_line(t->text);
        else if (auto* x = node.as<inlines::Enlexis>()) one_line(x->text);
        else if (auto* e = node.as<inlines::EndoSimmere>()) onto_one_line(e->content);
        else if (auto* d = node.as<inlines::Diaphane>()) onto_one_line(d->content);
        else if (auto* a = node.as<inlines::EndoAxioma>()) onto_one_line(a->content);
    }
}

struct Settler {
    const Dialektos* dialektos;  // null when the name is not a built-in one

    static void episim(EpisimSuffix& e) {
        if (e.onym && !is_valid_onym(*e.onym)) e.onym.reset();
        // Reading the list mutably would give every node a list of its own; most have none.
        if (!e.genoses.empty())
            std::erase_if(e.genoses.mut(), [](const std::string& g) { return !is_valid_genos(g); });
    }

    const simform::Para* para(const std::string& symbol) const {
        if (!dialektos) return nullptr;
        auto it = dialektos->sims.find(symbol);
        return it == dialektos->sims.end() ? nullptr : it->second.para();
    }

    // Drops what has no spelling; the texts that meet where something was dropped are joined,
    // as a reader would read them. Returns whether anything was dropped. The list is settled
    // in place: what is kept moves to the front, never past a node not yet read.
    bool inlines(Inlines& list) const {
        std::size_t kept = 0;
        bool dropped = false;
        bool gap = false;  // something was dropped since the last node kept
        // A node kept where it stands is not moved at all; most nodes are.
        auto push = [&list, &kept, &gap](Inline&& node) {
            const bool join = std::exchange(gap, false) && kept > 0;
            if (join)
                if (auto* t = node.as<inlines::Text>())
                    if (auto* prev = list[kept - 1].as<inlines::Text>()) {
                        prev->text += t->text;
                        return;
                    }
            if (&list[kept] != &node) list[kept] = std::move(node);
            ++kept;
        };
        // Settles a sim with content; one left with none gives way to the anchor of its onym.
        // Returns whether it gave way.
        auto gives_way = [&](auto& sim) {
            episim(sim.episim);
            inlines(sim.content);
            if (!sim.content.empty()) return false;
            dropped = gap = true;
            if (sim.episim.onym) push(inlines::OnymAnchor{std::move(*sim.episim.onym)});
            return true;
        };
        for (Inline& node : list) {
            if (auto* e = node.as<inlines::EndoSimmere>()) {
                if (gives_way(*e)) continue;
            } else if (auto* d = node.as<inlines::Diaphane>()) {
                if (gives_way(*d)) continue;
            } else if (auto* x = node.as<inlines::Enlexis>()) {
                episim(x->episim);
            } else if (auto* m = node.as<inlines::Monosim>()) {
                episim(m->episim);
                if (!has_parameter_spelling(m->param)) {
                    dropped = gap = true;
                    if (m->episim.onym) push(inlines::OnymAnchor{std::move(*m->episim.onym)});
                    continue;
                }
            } else if (auto* a = node.as<inlines::OnymAnchor>()) {
                if (!is_valid_onym(a->onym)) {
                    dropped = gap = true;
                    continue;
                }
            } else if (auto* k = node.as<inlines::Deixis>()) {
                episim(k->episim);
                if (!is_valid_onym(k->onym)) {
                    dropped = gap = true;
                    continue;
                }
            } else if (auto* ms = node.as<inlines::Milestone>()) {
                episim(ms->episim);
                if (!is_valid_genos(ms->scheme) || !is_valid_milestone_value(ms->value)) {
                    dropped = gap = true;
                    continue;
                }
            } else if (auto* x2 = node.as<inlines::EndoAxioma>()) {
                inlines(x2->content);
            }
            push(std::move(node));
        }
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(kept), list.end());
        if (list.capacity() != list.size()) list.shrink_to_fit();
        return dropped;
    }

    // A list that stands on one line: settled, and on one line.
    void line(Inlines& list) const {
        inlines(list);
        onto_one_line(list);
    }

    void blocks(Blocks& list) const {
        each_block(list);
        number_runs(list);
    }

    // Settles each block; a para-simmere that needs a lemma and has none is replaced by its
    // grammata and, after them, its hypograph as a paragraph.
    void each_block(Blocks& list) const {
        Blocks out;
        out.reserve(list.size());
        for (Block& block : list) {
            if (auto* p = block.as<blocks::Paragraph>()) {
                if (inlines(p->inlines) && p->inlines.empty()) continue;
            } else if (auto* s = block.as<blocks::ParaSimmere>()) {
                episim(s->episim);
                line(s->lemma);
                blocks(s->grammata);
                line(s->hypograph);
                const simform::Para* form = para(s->symbol);
                if (form && form->lemma == Presence::Required && is_blank_inlines(s->lemma)) {
                    for (Block& inner : s->grammata) out.push_back(std::move(inner));
                    if (!s->hypograph.empty()) out.push_back(blocks::Paragraph{std::move(s->hypograph)});
                    continue;
                }
            } else if (auto* st = block.as<blocks::Stichoi>()) {
                episim(st->episim);
                line(st->lemma);
                // A blank line would end its strophe, so it goes, and so does a strophe left
                // with no line.
                std::erase_if(st->strophes, [this](Strophe& strophe) {
                    if (strophe.empty()) return false;
                    std::erase_if(strophe, [this](StichosLine& verse) {
                        line(verse);
                        return is_blank_inlines(verse);
                    });
                    return strophe.empty();
                });
                line(st->hypograph);
            } else if (auto* d = block.as<blocks::Paradiaphane>()) {
                episim(d->episim);
                blocks(d->blocks);
            } else if (auto* e = block.as<blocks::Enlexis>()) {
                episim(e->episim);
            } else if (auto* g = block.as<blocks::Englossis>()) {
                episim(g->episim);
                blocks(g->blocks);
            } else if (auto* a = block.as<blocks::ParaAxioma>()) {
                blocks(a->blocks);
            } else if (!has_parameter_spelling(target_of(block))) {
                continue;  // a media or transclusion target the reader would cut short
            }
            out.push_back(std::move(block));
        }
        list = std::move(out);
    }

    // Kanonization counts adjacent numbered siblings of one sim 1, 2, 3... and refuses any
    // other written number; such a run is written with empty taxeis, which it fills in.
    void number_runs(Blocks& list) const {
        std::size_t i = 0;
        while (i < list.size()) {
            std::optional<std::string_view> symbol = numbered_symbol(list[i]);
            if (!symbol) {
                ++i;
                continue;
            }
            std::size_t end = i;
            bool counts = true;
            for (std::uint64_t expected = 1; end < list.size(); ++end, ++expected) {
                std::optional<std::string_view> next = numbered_symbol(list[end]);
                if (!next || *next != *symbol) break;
                const Taxis& t = *taxis_of(list[end]);
                if (t.kind == Taxis::Kind::Number && t.number != expected) counts = false;
            }
            if (!counts)
                for (std::size_t k = i; k < end; ++k) *taxis_of(list[k]) = Taxis::empty();
            i = end;
        }
    }

    static std::string_view target_of(const Block& block) {
        if (const auto* m = block.as<blocks::Enmedia>()) return m->target;
        if (const auto* a = block.as<blocks::Anaphor>()) return a->target;
        if (const auto* e = block.as<blocks::AnaphorEnlexis>()) return e->target;
        return {};
    }

    static Taxis* taxis_of(Block& block) {
        if (auto* s = block.as<blocks::ParaSimmere>()) return &s->taxis;
        if (auto* st = block.as<blocks::Stichoi>()) return &st->taxis;
        return nullptr;
    }

    // The symbol under which a block takes part in a numbered run, or null.
    std::optional<std::string_view> numbered_symbol(Block& block) const {
        if (auto* s = block.as<blocks::ParaSimmere>()) {
            if (s->taxis.kind == Taxis::Kind::Absent) return std::nullopt;
            const simform::Para* form = para(s->symbol);
            if (form && form->autonym) return std::nullopt;
            return s->symbol.view();
        }
        if (auto* st = block.as<blocks::Stichoi>())
            if (st->symbol && st->taxis.kind != Taxis::Kind::Absent) return std::string_view(*st->symbol);
        return std::nullopt;
    }
};

}  // namespace

Document settle_import(Document document) {
    Settler settler{import_dialektos(document.dialektos)};
    settler.blocks(document.blocks);
    return document;
}

struct ImportSettler::State {
    Settler settler;
};

ImportSettler::ImportSettler(const std::string& dialektos)
    : state_(std::make_unique<State>(State{Settler{import_dialektos(dialektos)}})) {}

ImportSettler::~ImportSettler() = default;

Blocks ImportSettler::add(Block block) {
    Blocks settled;
    settled.push_back(std::move(block));
    state_->settler.each_block(settled);
    for (Block& b : settled) pending_.push_back(std::move(b));
    if (pending_.empty()) return {};  // the block settled to nothing
    // The run the last block belongs to may go on in later blocks: it stays.
    const Settler& settler = state_->settler;
    std::size_t keep = pending_.size();
    if (std::optional<std::string_view> symbol = settler.numbered_symbol(pending_.back())) {
        while (keep > 0) {
            std::optional<std::string_view> before = settler.numbered_symbol(pending_[keep - 1]);
            if (!before || *before != *symbol) break;
            --keep;
        }
    }
    if (keep == 0) return {};
    Blocks ready;
    if (keep == pending_.size()) {
        ready = std::move(pending_);
        pending_ = {};
    } else {
        ready.reserve(keep);
        for (std::size_t k = 0; k < keep; ++k) ready.push_back(std::move(pending_[k]));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(keep));
    }
    settler.number_runs(ready);
    return ready;
}

Blocks ImportSettler::finish() {
    Blocks ready = std::move(pending_);
    pending_ = {};
    state_->settler.number_runs(ready);
    return ready;
}

Blocks ImportSettler::inner(Block block) const {
    Blocks settled;
    settled.push_back(std::move(block));
    state_->settler.each_block(settled);
    return settled;
}

Block ImportSettler::shell(const Block& shell) const {
    Block settled = shell;
    auto& p = *settled.as<blocks::ParaSimmere>();
    Settler::episim(p.episim);
    state_->settler.line(p.lemma);
    state_->settler.line(p.hypograph);
    return settled;
}

Status settle_streamed(const std::string& dialektos, const std::function<Status(BlockEvents&)>& read,
                       BlockEvents& sink) {
    class Settling final : public BlockEvents {
    public:
        Settling(const std::string& dialektos, BlockEvents& sink) : settler(dialektos), sink_(sink) {}
        Status block(Block&& block) override {
            hand_over(depth_ == 0 ? settler.add(std::move(block)) : settler.inner(std::move(block)));
            return {};
        }
        Status open(const Block& shell) override {
            if (depth_++ == 0) hand_over(settler.finish());
            send([&] { return sink_.open(settler.shell(shell)); });
            return {};
        }
        Status close(const Block& shell) override {
            --depth_;
            send([&] { return sink_.close(settler.shell(shell)); });
            return {};
        }
        void hand_over(Blocks ready) {
            for (Block& block : ready) send([&] { return sink_.block(std::move(block)); });
        }
        ImportSettler settler;
        Status refused;  // the sink's first refusal

    private:
        void send(const std::function<Status()>& to_sink) {
            if (refused.ok()) refused = to_sink();
        }
        BlockEvents& sink_;
        std::size_t depth_ = 0;
    } settling(dialektos, sink);
    OVREN_TRY_STATUS(read(settling));
    settling.hand_over(settling.settler.finish());
    return settling.refused;
}

Status settle_streamed(const std::string& dialektos, const std::function<Status(const ImportBlockSink&)>& read,
                       const ImportBlockSink& sink) {
    WholeBlocks whole(sink);
    return settle_streamed(
        dialektos,
        std::function<Status(BlockEvents&)>(
            [&read](BlockEvents& events) { return read(whole_blocks(events)); }),
        whole);
}

}  // namespace ovren
