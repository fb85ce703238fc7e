// The assembly of one flow's paragraph records into nested blocks: heading sections, lists,
// quotations, figures with captions, and the front-matter sims.
#include "reader.hpp"

namespace ovren {
namespace {

// Folds a flat run of paragraph records and finished blocks into a nested block tree in one pass.
// Work that may still grow waits in member state: open sections, open lists, a running quotation,
// a lone block that may get a caption, and a caption read before its block. An item of another
// kind closes what it ends, and the end of input closes the rest. Finished output goes through
// push(), which appends to the innermost open section or to the root, so what is pushed must be
// settled before the section stack changes.
blocks::ParaSimmere sim_block(std::string symbol) {
    blocks::ParaSimmere block;
    block.symbol = std::move(symbol);
    return block;
}

// Levels past 3 share "####", but nesting goes by the number and not the symbol: a level 5 heading
// still opens inside a level 3 one.
std::string heading_symbol(std::uint8_t level) {
    switch (level) {
    case 0: return "#";
    case 1: return "##";
    case 2: return "###";
    default: return "####";
    }
}

// Good for one run: the items are held by reference and emptied by moves, and the root is moved
// out at the end.
class Assembler {
public:
    explicit Assembler(std::vector<DocxBodyItem>& items) : items_(items) {}

    Blocks run() {
        for (index_ = 0; index_ < items_.size(); ++index_) {
            if (Block* block = std::get_if<Block>(&items_[index_])) {
                finished_block(std::move(*block));
            } else {
                paragraph(std::get<DocxParagraph>(items_[index_]));
                // Cleared after the call because paragraph() reads it to learn whether a finished
                // block came just before. A second caption in a row therefore no longer attaches
                // to that block.
                previous_was_block_ = false;
            }
        }
        // The quotation, lists and held block belong to the innermost section, so they are pushed
        // before the sections fold into their parents.
        flush_quote();
        close_lists(0);
        push_held();
        while (!sections_.empty()) pop_section();
        return std::move(root_);
    }

private:
    struct Section {
        std::uint8_t level;
        blocks::ParaSimmere block;
    };
    struct List {
        bool ordered;
        std::uint8_t level;
        Blocks items;
    };

    // The reference lasts only until sections_ changes.
    Blocks& container() { return sections_.empty() ? root_ : sections_.back().block.grammata; }
    void push(Block block) { container().push_back(std::move(block)); }

    void push_held() {
        if (!held_) return;
        push(std::move(*held_));
        // A moved-from optional still counts as filled, so without the reset the block would be
        // pushed again.
        held_.reset();
    }

    void pop_section() {
        // Moved out and popped first, so that push() reaches the parent and not the section
        // itself.
        Block block = std::move(sections_.back().block);
        sections_.pop_back();
        push(std::move(block));
    }

    void finished_block(Block block) {
        flush_quote();
        close_lists(0);
        push_held();
        if (held_caption_) {
            if (auto* sim = block.as<blocks::ParaSimmere>()) sim->lemma = std::move(*held_caption_);
            // Cleared whether or not the block took it, so the caption cannot land on a later
            // block.
            held_caption_.reset();
        }
        push(std::move(block));
        previous_was_block_ = true;
    }

    // A caption with text tries the finished block just before it, then the held block, then a
    // finished block just after it. Failing all three, it is built as an ordinary paragraph.
    void paragraph(DocxParagraph& p) {
        if (p.kind == DocxParagraphKind::Caption && !p.inlines.empty()) {
            if (previous_was_block_) {
                Blocks& c = container();
                if (!c.empty()) {
                    if (auto* last = c.back().as<blocks::ParaSimmere>()) {
                        last->hypograph = std::move(p.inlines);
                        return;
                    }
                }
            } else if (held_) {
                figure(p);
                return;
            } else {
                bool block_follows = index_ + 1 < items_.size() &&
                                     std::holds_alternative<Block>(items_[index_ + 1]);
                if (block_follows) {
                    held_caption_ = std::move(p.inlines);
                    return;
                }
            }
        }
        // Only an empty caption gets here with a block held; it still makes a figure, without a
        // caption paragraph.
        if (p.kind == DocxParagraphKind::Caption && held_) {
            figure(p);
            return;
        }
        if (p.kind != DocxParagraphKind::Caption) push_held();
        if (p.kind != DocxParagraphKind::Quote) flush_quote();
        if (p.kind != DocxParagraphKind::ListItem) close_lists(0);
        // A textless paragraph with exactly one block waits, since the next record may be its
        // caption. With two blocks it is built at once.
        if (p.inlines.empty() && p.kind != DocxParagraphKind::Caption && p.blocks.size() == 1) {
            held_ = std::move(p.blocks.front());
            return;
        }
        build(p);
    }

    void figure(DocxParagraph& caption) {
        blocks::ParaSimmere figure = sim_block("<");
        figure.mirrored = false;
        figure.grammata.push_back(std::move(*held_));
        held_.reset();
        if (!caption.inlines.empty())
            figure.grammata.push_back(blocks::Paragraph{std::move(caption.inlines)});
        push(std::move(figure));
    }

    void build(DocxParagraph& p) {
        switch (p.kind) {
        case DocxParagraphKind::Normal:
        case DocxParagraphKind::Caption:
            for (Block& block :
                 docx::docx_paragraph_blocks(std::move(p.inlines), std::move(p.blocks)))
                push(std::move(block));
            break;
        case DocxParagraphKind::Heading: open_section(p); break;
        case DocxParagraphKind::Title: push(sim_paragraph("=", std::move(p.inlines))); break;
        case DocxParagraphKind::Subtitle: push(sim_paragraph("=_", std::move(p.inlines))); break;
        case DocxParagraphKind::Author: push(sim_paragraph("=:", std::move(p.inlines))); break;
        case DocxParagraphKind::Abstract: {
            blocks::ParaSimmere abstract = sim_block("=\"");
            abstract.grammata =
                docx::docx_paragraph_blocks(std::move(p.inlines), std::move(p.blocks));
            push(std::move(abstract));
            break;
        }
        // Neighbouring quote paragraphs gather here and become one quotation when flush_quote()
        // runs.
        case DocxParagraphKind::Quote:
            for (Block& block :
                 docx::docx_paragraph_blocks(std::move(p.inlines), std::move(p.blocks)))
                quote_.push_back(std::move(block));
            break;
        case DocxParagraphKind::SourceCode:
            push(blocks::Enlexis{docx_inline_text(p.inlines), {}});
            break;
        case DocxParagraphKind::ListItem: list_item(p); break;
        }
    }

    // Closes sections of the same or deeper level first: with 0, 1 and 2 open, a level 1 heading
    // closes 2 and 1 and opens inside 0.
    void open_section(DocxParagraph& p) {
        while (!sections_.empty() && sections_.back().level >= p.level) pop_section();
        std::optional<std::string> onym;
        Blocks& c = container();
        if (!c.empty()) {
            const auto* last = c.back().as<blocks::Paragraph>();
            if (last && last->inlines.size() == 1) {
                if (const auto* anchor = last->inlines.front().as<inlines::OnymAnchor>()) {
                    // Copied before pop_back(), which destroys the paragraph that the anchor
                    // points into.
                    onym = anchor->onym;
                    c.pop_back();
                }
            }
        }
        blocks::ParaSimmere section = sim_block(heading_symbol(p.level));
        section.lemma = std::move(p.inlines);
        section.episim.onym = std::move(onym);
        for (Block& block : p.blocks) section.grammata.push_back(std::move(block));
        sections_.push_back(Section{p.level, std::move(section)});
    }

    // Levels on the stack rise strictly. After items at levels 0 and 1, another at level 0 closes
    // the inner list into the last outer item, then joins the outer list. A change between ordered
    // and unordered at one level starts a new list.
    void list_item(DocxParagraph& p) {
        while (!lists_.empty() && lists_.back().level > p.level) close_lists(lists_.size() - 1);
        if (!lists_.empty() && lists_.back().level == p.level) {
            if (lists_.back().ordered != p.ordered) {
                close_lists(lists_.size() - 1);
                lists_.push_back(List{p.ordered, p.level, {}});
            }
        } else {
            lists_.push_back(List{p.ordered, p.level, {}});
        }
        List& list = lists_.back();
        blocks::ParaSimmere item = sim_block(p.ordered ? ".-" : "-");
        item.grammata = docx::docx_paragraph_blocks(std::move(p.inlines), std::move(p.blocks));
        // Counted before the item is added, so the first item gets 1 and each new list starts
        // over.
        if (p.ordered) item.taxis = Taxis::of(list.items.size() + 1);
        list.items.push_back(std::move(item));
    }

    // Closes from the innermost list outwards until `keep` remain; a nested list goes inside the
    // last item of its parent, and an outermost one goes to the container.
    void close_lists(std::size_t keep) {
        while (lists_.size() > keep) {
            List top = std::move(lists_.back());
            lists_.pop_back();
            blocks::ParaSimmere wrapped = sim_block(top.ordered ? ".." : "--");
            wrapped.grammata = std::move(top.items);
            if (lists_.empty()) {
                push(std::move(wrapped));
                continue;
            }
            Blocks& items = lists_.back().items;
            auto* last = items.empty() ? nullptr : items.back().as<blocks::ParaSimmere>();
            if (last) last->grammata.push_back(std::move(wrapped));
            else items.push_back(std::move(wrapped));
        }
    }

    void flush_quote() {
        if (quote_.empty()) return;
        blocks::ParaSimmere quote = sim_block("\"");
        quote.grammata = std::move(quote_);
        quote_.clear();
        push(std::move(quote));
    }

    std::vector<DocxBodyItem>& items_;
    // A member, so that paragraph() can look one item ahead.
    std::size_t index_ = 0;
    Blocks root_;
    std::vector<Section> sections_;
    std::vector<List> lists_;
    Blocks quote_;
    // A lone block waiting to see whether a caption follows.
    std::optional<Block> held_;
    // Set only when the next item is a finished block, which takes or clears it, so it is never
    // left over at the end.
    std::optional<Inlines> held_caption_;
    bool previous_was_block_ = false;
};

}  // namespace

// Taken by value because the run moves the contents out of the items.
Blocks assemble_docx_blocks(std::vector<DocxBodyItem> items) {
    return Assembler(items).run();
}

}  // namespace ovren
