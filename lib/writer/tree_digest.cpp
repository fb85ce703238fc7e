// The settled form of a tree: the tree as any text of it reads. One walk presents a tree in
// its settled form without building it; settling a tree in place and digesting its settled
// form are two visitors of that walk, so that they can never disagree. The digest reads the
// tree as it stands: it needs no settled copy of the tree or of its texts.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "ident/ident.hpp"
#include "io/io.hpp"
#include "unicode/unicode.hpp"
#include "writer.hpp"

namespace ovren {
namespace {

// How the texts of one inline list settle.
enum class End : unsigned char {
    Keep,           // the list's last text keeps its trailing white space
    Trim,           // it loses it (lemma, hypograph, verse line)
    TrimLineBreak,  // it loses it when that white space holds a line break (paragraph text)
};

struct Rules {
    bool fold_lines = false;  // white space after a line break goes (paragraph text, nested too)
    bool trim_start = false;  // the list's first text loses its leading white space
    End end = End::Keep;

    Rules nested() const { return {fold_lines, false, fold_lines ? End::TrimLineBreak : End::Keep}; }
};

constexpr Rules kParagraph{true, true, End::TrimLineBreak};
constexpr Rules kLemma{false, true, End::Trim};       // lemma and hypograph
constexpr Rules kVerseLine{false, false, End::Trim};  // keeps what begins it

// What settling changes in a node besides its lists.
struct Settled {
    bool mirrored = false;   // the settled mirrored flag, for nodes that have one
    bool line_feed = false;  // a verbatim block's text gains a final line feed
};

// A symbol whose closing symbol is the same either way settles as mirrored.
bool settled_mirrored(std::string_view symbol, bool mirrored) {
    return mirrored || closing_symbol(symbol, false) == closing_symbol(symbol, true);
}

std::size_t leading_space(std::string_view text) {
    return text.size() - trim_white_space_start(text).size();
}

std::size_t without_trailing_space(std::string_view text) { return trim_white_space_end(text).size(); }

// Appends a piece, extending the last one where the two are adjacent bytes.
void append_piece(std::vector<std::string_view>& pieces, std::string_view piece) {
    if (piece.empty()) return;
    if (!pieces.empty() && pieces.back().data() + pieces.back().size() == piece.data())
        pieces.back() = std::string_view(pieces.back().data(), pieces.back().size() + piece.size());
    else
        pieces.push_back(piece);
}

// One run of adjacent texts, settled as one text: the pieces of the texts it keeps, as views
// into them.
class Run {
public:
    Run(std::vector<std::string_view>& out, std::vector<std::string_view>& space, const Rules& rules,
        bool first, bool last)
        : out_(out), space_(space), rules_(rules), skipping_(first && rules.trim_start),
          defer_(last && rules.end != End::Keep) {
        out_.clear();
        space_.clear();
    }

    void add(std::string_view text) {
        while (!text.empty()) {
            if (skipping_) {
                std::size_t skip = leading_space(text);
                text.remove_prefix(skip);
                if (text.empty()) return;
                skipping_ = false;
            }
            std::size_t cut = text.size();
            if (rules_.fold_lines) {
                std::size_t line_feed = text.find('\n');
                if (line_feed != std::string_view::npos) {
                    cut = line_feed + 1;
                    skipping_ = true;
                }
            }
            keep(text.substr(0, cut));
            text.remove_prefix(cut);
        }
    }

    // Ends the run: the trailing white space is dropped or kept as the rules say.
    void finish() {
        bool drop = rules_.end == End::Trim;
        if (rules_.end == End::TrimLineBreak)
            for (std::string_view piece : space_)
                if (piece.find('\n') != std::string_view::npos) drop = true;
        if (!drop)
            for (std::string_view piece : space_) append_piece(out_, piece);
        space_.clear();
    }

private:
    void keep(std::string_view piece) {
        if (!defer_) return append_piece(out_, piece);
        // Only the run's last text can end it, so the white space at the end of each piece
        // waits until something other than white space follows.
        std::size_t end = without_trailing_space(piece);
        if (end > 0) {
            for (std::string_view space : space_) append_piece(out_, space);
            space_.clear();
            append_piece(out_, piece.substr(0, end));
        }
        append_piece(space_, piece.substr(end));
    }

    std::vector<std::string_view>& out_;
    std::vector<std::string_view>& space_;  // white space that may end the run
    const Rules& rules_;
    bool skipping_;
    bool defer_;
};

// The walk over a tree in its settled form (`Tree` is Document or const Document). The
// visitor sees each list opened and closed, each kept text run as pieces, and each node
// opened (with what settling changes in it) and closed around its lists. Paragraphs that
// settle to nothing are passed over.
template <class Visitor, bool Mutable>
class SettledWalk {
    template <class T>
    using Ref = std::conditional_t<Mutable, T&, const T&>;

public:
    explicit SettledWalk(Visitor& visitor) : v_(visitor) {}

    void document(Ref<Document> d) {
        v_.document(d);
        blocks(d.blocks);
    }

    // One block of a list, passed over when it is a paragraph that settles to nothing.
    void block(Ref<Block> block) {
        if (const auto* p = block.template as<blocks::Paragraph>(); p && settles_away(*p)) return;
        block_node(block);
    }

    // A para-simmere handed over in parts: what comes before its blocks, then (after the
    // blocks, each given to `block`) what comes after them.
    void open_parts(Ref<Block> shell) {
        auto& s = *shell.template as<blocks::ParaSimmere>();
        v_.open(shell, Settled{settled_mirrored(s.symbol, s.mirrored), false});
        inlines(s.lemma, kLemma);
        v_.open_list(s.grammata);
    }
    void close_parts(Ref<Block> shell) {
        auto& s = *shell.template as<blocks::ParaSimmere>();
        v_.close_list(s.grammata);
        inlines(s.hypograph, kLemma);
        v_.close(shell);
    }

private:
    void inlines(Ref<Inlines> list, const Rules& rules) {
        v_.open_list(list);
        const std::size_t n = list.size();
        for (std::size_t i = 0; i < n;) {
            if (list[i].kind() != InlineKind::Text) {
                inline_node(list[i], rules.nested());
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < n && list[j].kind() == InlineKind::Text) ++j;
            const std::string_view first = list[i].template as<inlines::Text>()->text;
            if (j == i + 1 && keeps_whole(first, rules, i == 0, j == n)) {
                // One text that settles to itself is its own piece.
                pieces_.clear();
                if (!first.empty()) pieces_.push_back(first);
            } else {
                Run run(pieces_, space_, rules, i == 0, j == n);
                for (std::size_t k = i; k < j; ++k) run.add(list[k].template as<inlines::Text>()->text);
                run.finish();
            }
            if (!pieces_.empty()) v_.text(std::span<const std::string_view>(pieces_));
            i = j;
        }
        v_.close_list(list);
    }

    void inline_node(Ref<Inline> node, const Rules& nested) {
        if (auto* e = node.template as<inlines::EndoSimmere>()) {
            v_.open(node, Settled{settled_mirrored(e->symbol, e->mirrored), false});
            inlines(e->content, nested);
        } else if (auto* d = node.template as<inlines::Diaphane>()) {
            v_.open(node, Settled{});
            inlines(d->content, nested);
        } else if (auto* a = node.template as<inlines::EndoAxioma>()) {
            v_.open(node, Settled{});
            inlines(a->content, nested);
        } else {
            v_.open(node, Settled{});
        }
        v_.close(node);
    }

    // Whether a run of this one text keeps it whole: nothing is trimmed at its start or end
    // and no line break in it folds the white space after it.
    static bool keeps_whole(std::string_view text, const Rules& rules, bool first, bool last) {
        if (first && rules.trim_start && leading_space(text) != 0) return false;
        if (last && rules.end != End::Keep && without_trailing_space(text) != text.size()) return false;
        return !rules.fold_lines || text.find('\n') == std::string_view::npos;
    }

    // A paragraph of nothing but texts that are all white space settles to nothing.
    static bool settles_away(const blocks::Paragraph& p) {
        for (const Inline& node : p.inlines) {
            const auto* t = node.as<inlines::Text>();
            if (!t || leading_space(t->text) != std::string_view(t->text).size()) return false;
        }
        return true;
    }

    void blocks(Ref<Blocks> list) {
        v_.open_list(list);
        for (auto& b : list) block(b);
        v_.close_list(list);
    }

    void block_node(Ref<Block> block) {
        switch (block.kind()) {
        case BlockKind::Paragraph:
            v_.open(block, Settled{});
            inlines(block.template as<blocks::Paragraph>()->inlines, kParagraph);
            break;
        case BlockKind::ParaSimmere: {
            auto& s = *block.template as<blocks::ParaSimmere>();
            v_.open(block, Settled{settled_mirrored(s.symbol, s.mirrored), false});
            inlines(s.lemma, kLemma);
            blocks(s.grammata);
            inlines(s.hypograph, kLemma);
            break;
        }
        case BlockKind::Stichoi: {
            auto& v = *block.template as<blocks::Stichoi>();
            v_.open(block, Settled{v.symbol ? settled_mirrored(*v.symbol, v.mirrored) : true, false});
            inlines(v.lemma, kLemma);
            for (auto& strophe : v.strophes) {
                v_.strophe();
                for (auto& line : strophe) {
                    v_.line();
                    inlines(line, kVerseLine);
                }
                v_.end_strophe();
            }
            v_.end_strophes();
            inlines(v.hypograph, kLemma);
            break;
        }
        case BlockKind::Paradiaphane:
            v_.open(block, Settled{});
            blocks(block.template as<blocks::Paradiaphane>()->blocks);
            break;
        case BlockKind::Englossis:
            v_.open(block, Settled{});
            blocks(block.template as<blocks::Englossis>()->blocks);
            break;
        case BlockKind::ParaAxioma:
            v_.open(block, Settled{});
            blocks(block.template as<blocks::ParaAxioma>()->blocks);
            break;
        case BlockKind::Enlexis: {
            std::string_view text = block.template as<blocks::Enlexis>()->text;
            v_.open(block, Settled{false, text.empty() || text.back() != '\n'});
            break;
        }
        default: v_.open(block, Settled{}); break;
        }
        v_.close(block);
    }

    Visitor& v_;
    std::vector<std::string_view> pieces_;
    std::vector<std::string_view> space_;
};

// Settling in place: every list is rebuilt from what the walk keeps.
class Settler {
public:
    void document(Document&) {}
    void open_list(Inlines& list) {
        inline_lists_.emplace_back();
        inline_lists_.back().reserve(list.size());
    }
    void close_list(Inlines& list) {
        list = std::move(inline_lists_.back());
        inline_lists_.pop_back();
    }
    void open_list(Blocks& list) {
        block_lists_.emplace_back();
        block_lists_.back().reserve(list.size());
    }
    void close_list(Blocks& list) {
        list = std::move(block_lists_.back());
        block_lists_.pop_back();
    }
    void text(std::span<const std::string_view> pieces) {
        std::string text;
        for (std::string_view piece : pieces) text += piece;
        inline_lists_.back().push_back(Inline(inlines::Text{std::move(text)}));
    }
    void open(Inline& node, const Settled& settled) {
        if (auto* e = node.as<inlines::EndoSimmere>()) e->mirrored = settled.mirrored;
    }
    void close(Inline& node) { inline_lists_.back().push_back(std::move(node)); }
    void open(Block& block, const Settled& settled) {
        if (auto* s = block.as<blocks::ParaSimmere>()) s->mirrored = settled.mirrored;
        else if (auto* v = block.as<blocks::Stichoi>()) v->mirrored = settled.mirrored;
        else if (auto* e = block.as<blocks::Enlexis>(); e && settled.line_feed) e->text += '\n';
    }
    void close(Block& block) { block_lists_.back().push_back(std::move(block)); }
    void strophe() {}
    void line() {}
    void end_strophe() {}
    void end_strophes() {}

private:
    std::vector<Inlines> inline_lists_;
    std::vector<Blocks> block_lists_;
};

// Markers of the digest's byte stream; every field is framed so that no two different
// settled trees give the same stream: a string is its length and then its bytes.
enum Mark : unsigned char {
    kEnd = 0xF0,      // end of a list
    kText = 0xF1,     // a text
    kAbsent = 0xF2,   // an absent optional value
    kPresent = 0xF3,  // a present optional value follows
    kStrophe = 0xF4,
    kLine = 0xF5,
};

// A piece of a framed stream, handed over whole: its bytes are the first `size` of
// `capacity`.
struct FramePiece {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
    std::size_t capacity = 0;
};

// Where a framed stream goes instead of being hashed: handed over, or compared with one
// handed over. The bytes are the framer's own and change once `take` returns.
class FrameSink {
public:
    virtual void take(std::string_view bytes) = 0;

protected:
    ~FrameSink() = default;
};

// The framed byte stream, gathered into blocks before it is hashed or handed to a sink.
class Framer {
public:
    // A string among the fields of `fields`: framed as `string` frames it.
    struct Str {
        std::string_view s;
    };

    void send_to(FrameSink* sink) { sink_ = sink; }
    void byte(unsigned char b) {
        if (used_ == kBlock) flush();
        buffer_[used_++] = static_cast<char>(b);
    }
    void number(std::uint64_t n) {
        for (int k = 0; k < 8; ++k) byte(static_cast<unsigned char>(n >> (8 * k)));
    }
    // A string: its length, seven bits a byte from the lowest with the top bit set on every
    // byte but the last, then its bytes.
    void string(std::string_view s) { fields(Str{s}); }
    // One string made of the pieces, one after another.
    void string_of(std::span<const std::string_view> pieces) {
        std::size_t total = 0;
        for (std::string_view piece : pieces) total += piece.size();
        length(total);
        for (std::string_view piece : pieces) append(piece);
    }
    // Either optional kind the tree uses (std::optional or OptionalBox), read in place.
    template <typename Optional>
    void optional_string(const Optional& s) {
        if (!s) return byte(kAbsent);
        fields(kPresent, Str{*s});
    }
    // Bytes and strings one after another. Most strings are short, and the fields of one node
    // are then framed in one pass with the buffer's room checked once: byte by byte, the
    // buffer's position would be stored and read again for every byte.
    template <typename... Fields>
    [[gnu::always_inline]] void fields(Fields... f) {
        if (((size(f) <= kShort) && ...)) {
            room((bound(f) + ...));
            char* out = buffer_.get() + used_;
            ((out = put(out, f)), ...);
            used_ = static_cast<std::size_t>(out - buffer_.get());
            return;
        }
        (framed(f), ...);
    }

    // The digest, or nothing where the stream went to a sink.
    std::string finish() {
        flush();
        return sink_ ? std::string() : hash_.digest();
    }

    // The most that is gathered before it is hashed or handed over.
    static constexpr std::size_t kBlock = 1 << 16;

private:
    static constexpr std::size_t kShort = 64;  // its length takes one byte
    static_assert(kShort < 0x80);

    static std::size_t size(unsigned char) { return 0; }
    static std::size_t size(Str s) { return s.s.size(); }
    static std::size_t bound(unsigned char) { return 1; }
    static std::size_t bound(Str s) { return 1 + s.s.size(); }
    static char* put(char* out, unsigned char b) {
        *out = static_cast<char>(b);
        return out + 1;
    }
    static char* put(char* out, Str s) {
        const std::size_t n = s.s.size();
        *out++ = static_cast<char>(n);
        copy_short(out, s.s.data(), n);
        return out + n;
    }
    // Copies at most kShort bytes: the few bytes of most strings by two overlapping moves
    // of a fixed size, without a library call.
    static void copy_short(char* out, const char* in, std::size_t n) {
        if (n >= 16) std::memcpy(out, in, n);
        else if (n >= 8) copy_ends<std::uint64_t>(out, in, n);
        else if (n >= 4) copy_ends<std::uint32_t>(out, in, n);
        else if (n != 0) {
            out[0] = in[0];
            out[n / 2] = in[n / 2];
            out[n - 1] = in[n - 1];
        }
    }
    // `n` bytes, from one to two words, as the first word and the last.
    template <typename Word>
    static void copy_ends(char* out, const char* in, std::size_t n) {
        Word head, tail;
        std::memcpy(&head, in, sizeof head);
        std::memcpy(&tail, in + n - sizeof tail, sizeof tail);
        std::memcpy(out, &head, sizeof head);
        std::memcpy(out + n - sizeof tail, &tail, sizeof tail);
    }
    void framed(unsigned char b) { byte(b); }
    void framed(Str s) {
        length(s.s.size());
        append(s.s);
    }
    void length(std::size_t n) {
        for (; n >= 0x80; n >>= 7) byte(static_cast<unsigned char>(0x80 | (n & 0x7F)));
        byte(static_cast<unsigned char>(n));
    }
    // At least `n` bytes of room, `n` being at most a block.
    void room(std::size_t n) {
        if (kBlock - used_ < n) flush();
    }

    void append(std::string_view bytes) {
        if (bytes.empty()) return;
        if (bytes.size() >= kBlock) {
            flush();
            if (!sink_) return hash_.update(bytes);
            return sink_->take(bytes);
        }
        std::size_t room = kBlock - used_;
        if (bytes.size() >= room) {
            std::memcpy(buffer_.get() + used_, bytes.data(), room);
            used_ = kBlock;
            flush();
            bytes.remove_prefix(room);
        }
        std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
        used_ += bytes.size();
    }
    // Hashes the buffer, or gives it to the sink. The buffer itself stays with this thread:
    // framing byte by byte into memory the other thread last read runs far slower than one
    // copy of each piece.
    [[gnu::noinline]] void flush() {
        const std::string_view bytes(buffer_.get(), used_);
        if (!sink_) hash_.update(bytes);
        else if (!bytes.empty()) sink_->take(bytes);
        used_ = 0;
    }
    FrameSink* sink_ = nullptr;
    Sha256 hash_;
    std::size_t used_ = 0;
    std::unique_ptr<char[]> buffer_ = std::make_unique_for_overwrite<char[]>(kBlock);
};

// Digesting: each node's kind and fields, its lists in the walk's order between them.
class Digester {
    using Str = Framer::Str;

public:
    void send_to(FrameSink* sink) { h_.send_to(sink); }
    std::string finish() { return h_.finish(); }

    void document(const Document& d) {
        h_.string(d.dialektos);
        h_.optional_string(d.version);
    }
    void open_list(const Inlines&) {}
    void close_list(const Inlines&) { h_.byte(kEnd); }
    void open_list(const Blocks&) {}
    void close_list(const Blocks&) { h_.byte(kEnd); }
    void text(std::span<const std::string_view> pieces) {
        if (pieces.size() == 1) return h_.fields(kText, Str{pieces[0]});
        h_.byte(kText);
        h_.string_of(pieces);
    }
    void strophe() { h_.byte(kStrophe); }
    void line() { h_.byte(kLine); }
    void end_strophe() { h_.byte(kEnd); }
    void end_strophes() { h_.byte(kEnd); }

    void open(const Inline& node, const Settled& settled) {
        const auto kind = static_cast<unsigned char>(node.kind());
        switch (node.kind()) {
        case InlineKind::Text:  // the walk hands texts over as runs
        case InlineKind::Diaphane: return h_.byte(kind);
        case InlineKind::EndoSimmere:
            return h_.fields(kind, Str{node.as<inlines::EndoSimmere>()->symbol}, flag(settled.mirrored));
        case InlineKind::Enlexis: return h_.fields(kind, Str{node.as<inlines::Enlexis>()->text});
        case InlineKind::Monosim: {
            const auto& m = *node.as<inlines::Monosim>();
            return h_.fields(kind, Str{m.symbol}, Str{m.param});
        }
        case InlineKind::OnymAnchor: return h_.fields(kind, Str{node.as<inlines::OnymAnchor>()->onym});
        case InlineKind::Milestone: {
            const auto& m = *node.as<inlines::Milestone>();
            return h_.fields(kind, Str{m.scheme}, Str{m.value});
        }
        case InlineKind::Deixis: {
            const auto& d = *node.as<inlines::Deixis>();
            return h_.fields(kind, Str{d.symbol}, Str{d.onym});
        }
        case InlineKind::EndoAxioma: return h_.fields(kind, Str{node.as<inlines::EndoAxioma>()->onym});
        case InlineKind::AxiomaRef: {
            const auto& a = *node.as<inlines::AxiomaRef>();
            return h_.fields(kind, Str{a.name}, flag(a.enlexis));
        }
        }
    }
    void close(const Inline& node) {
        switch (node.kind()) {
        case InlineKind::EndoSimmere: episim(node.as<inlines::EndoSimmere>()->episim); break;
        case InlineKind::Enlexis: episim(node.as<inlines::Enlexis>()->episim); break;
        case InlineKind::Diaphane: episim(node.as<inlines::Diaphane>()->episim); break;
        case InlineKind::Monosim: episim(node.as<inlines::Monosim>()->episim); break;
        case InlineKind::Milestone: episim(node.as<inlines::Milestone>()->episim); break;
        case InlineKind::Deixis: episim(node.as<inlines::Deixis>()->episim); break;
        default: break;
        }
    }

    void open(const Block& block, const Settled& settled) {
        h_.byte(static_cast<unsigned char>(block.kind()));
        switch (block.kind()) {
        case BlockKind::Paragraph:
        case BlockKind::Paradiaphane: break;
        case BlockKind::ParaSimmere: {
            const auto& s = *block.as<blocks::ParaSimmere>();
            h_.fields(Str{s.symbol}, flag(settled.mirrored));
            taxis(s.taxis);
            break;
        }
        case BlockKind::Stichoi: {
            const auto& v = *block.as<blocks::Stichoi>();
            h_.optional_string(v.symbol);
            h_.byte(settled.mirrored);
            taxis(v.taxis);
            break;
        }
        case BlockKind::Enlexis: {
            const std::string_view pieces[] = {block.as<blocks::Enlexis>()->text, "\n"};
            h_.string_of(std::span(pieces, settled.line_feed ? 2 : 1));
            break;
        }
        case BlockKind::Englossis: h_.string(block.as<blocks::Englossis>()->dialektos); break;
        case BlockKind::Enmedia: h_.string(block.as<blocks::Enmedia>()->target); break;
        case BlockKind::EnmediaPinned: h_.string(block.as<blocks::EnmediaPinned>()->digest); break;
        case BlockKind::Anaphor: h_.string(block.as<blocks::Anaphor>()->target); break;
        case BlockKind::AnaphorEnlexis: h_.string(block.as<blocks::AnaphorEnlexis>()->target); break;
        case BlockKind::ParaAxioma: h_.string(block.as<blocks::ParaAxioma>()->onym); break;
        case BlockKind::AxiomaRef: {
            const auto& a = *block.as<blocks::AxiomaRef>();
            h_.string(a.name);
            h_.byte(a.enlexis);
            break;
        }
        }
    }
    void close(const Block& block) {
        switch (block.kind()) {
        case BlockKind::ParaSimmere: episim(block.as<blocks::ParaSimmere>()->episim); break;
        case BlockKind::Stichoi: episim(block.as<blocks::Stichoi>()->episim); break;
        case BlockKind::Paradiaphane: episim(block.as<blocks::Paradiaphane>()->episim); break;
        case BlockKind::Enlexis: episim(block.as<blocks::Enlexis>()->episim); break;
        case BlockKind::Englossis: episim(block.as<blocks::Englossis>()->episim); break;
        default: break;
        }
    }

private:
    static unsigned char flag(bool b) { return b ? 1 : 0; }
    void episim(const EpisimSuffix& e) {
        if (e.genoses.empty()) {
            if (!e.onym) return h_.fields(kAbsent, kEnd);
            return h_.fields(kPresent, Str{*e.onym}, kEnd);
        }
        h_.optional_string(e.onym);
        for (const auto& g : e.genoses) {
            h_.byte(kPresent);
            h_.string(g);
        }
        h_.byte(kEnd);
    }
    void taxis(const Taxis& t) {
        h_.byte(static_cast<unsigned char>(t.kind));
        h_.number(t.kind == Taxis::Kind::Number ? t.number : 0);
    }

    Framer h_;
};

}  // namespace

void settle_tree(Document& document) {
    Settler settler;
    SettledWalk<Settler, true>(settler).document(document);
}

// What one side hands over and the other has not yet compared, in the order handed.
struct SettledComparison::Channel {
    // The handing side waits beyond this much queued while the comparing side works.
    static constexpr std::size_t kQueuedLimit = std::size_t{4} << 20;
    // Pieces of a framer's block are used again once compared, up to this many: memory
    // freed and taken anew would come back from the system zeroed, piece after piece.
    static constexpr std::size_t kSpareLimit = kQueuedLimit / Framer::kBlock + 2;

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<FramePiece> queued;
    std::vector<FramePiece> spare;
    std::size_t front_compared = 0;  // bytes of the first piece already compared
    std::size_t queued_bytes = 0;    // bytes queued and not yet compared
    bool handed_all = false;
    bool comparer_waits = false;
    bool compared_all = false;
    bool differ = false;

    // Nothing handed over from now on is compared: it is dropped.
    bool ignored() const { return compared_all || differ; }

    void hand(std::string_view bytes) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return queued_bytes < kQueuedLimit || comparer_waits || ignored(); });
        if (ignored()) {
            differ = true;  // handed over past what was compared
            return;
        }
        FramePiece piece;
        if (bytes.size() <= Framer::kBlock && !spare.empty()) {
            piece = std::move(spare.back());
            spare.pop_back();
        }
        lock.unlock();
        if (!piece.bytes) {
            piece.capacity = std::max(bytes.size(), Framer::kBlock);
            piece.bytes = std::make_unique_for_overwrite<char[]>(piece.capacity);
        }
        std::memcpy(piece.bytes.get(), bytes.data(), bytes.size());
        piece.size = bytes.size();
        lock.lock();
        if (ignored()) {
            differ = true;
            return;
        }
        queued_bytes += piece.size;
        queued.push_back(std::move(piece));
        lock.unlock();
        changed.notify_all();
    }

    void compare(std::string_view bytes) {
        std::unique_lock lock(mutex);
        while (!bytes.empty() && !differ) {
            changed.wait(lock, [&] { return !queued.empty() || handed_all; });
            if (queued.empty()) {
                differ = true;  // more compared than was handed over
                break;
            }
            FramePiece& front = queued.front();
            const std::size_t n = std::min(front.size - front_compared, bytes.size());
            if (std::memcmp(front.bytes.get() + front_compared, bytes.data(), n) != 0) {
                differ = true;
                break;
            }
            bytes.remove_prefix(n);
            front_compared += n;
            queued_bytes -= n;
            if (front_compared == front.size) {
                if (front.capacity == Framer::kBlock && spare.size() < kSpareLimit) spare.push_back(std::move(front));
                queued.pop_front();
                front_compared = 0;
            }
        }
        if (differ) drop();
        lock.unlock();
        changed.notify_all();
    }

    void end_handing() {
        {
            std::lock_guard lock(mutex);
            handed_all = true;
        }
        changed.notify_all();
    }

    void drop() {
        queued.clear();
        queued_bytes = 0;
        front_compared = 0;
    }
};

SettledComparison::SettledComparison() : channel_(std::make_unique<Channel>()) {}
SettledComparison::~SettledComparison() = default;

void SettledComparison::comparer_waits(bool waiting) {
    {
        std::lock_guard lock(channel_->mutex);
        channel_->comparer_waits = waiting;
    }
    channel_->changed.notify_all();
}

void SettledComparison::handed_all() { channel_->end_handing(); }

void SettledComparison::compared_all(bool whole) {
    Channel& c = *channel_;
    std::unique_lock lock(c.mutex);
    if (!whole) c.differ = true;
    c.compared_all = true;
    c.changed.notify_all();
    // A whole stream is the same only if nothing more is handed over; the handing side no
    // longer waits, as anything it hands now differs.
    if (whole) c.changed.wait(lock, [&] { return c.handed_all; });
    if (!c.queued.empty()) c.differ = true;
    c.drop();
}

bool SettledComparison::same() const {
    std::lock_guard lock(channel_->mutex);
    return channel_->compared_all && channel_->handed_all && !channel_->differ;
}

struct SettledDigestStream::State final : FrameSink {
    Digester digester;
    SettledWalk<Digester, false> walk{digester};
    SettledComparison::Channel* channel = nullptr;
    bool hands = false;

    void take(std::string_view bytes) override {
        if (hands) channel->hand(bytes);
        else channel->compare(bytes);
    }
};

SettledDigestStream::SettledDigestStream(const Document& header) : state_(std::make_unique<State>()) {
    state_->digester.document(header);
}
SettledDigestStream::SettledDigestStream(const Document& header, SettledComparison& comparison, Side side)
    : state_(std::make_unique<State>()) {
    state_->channel = comparison.channel_.get();
    state_->hands = side == Side::Hands;
    state_->digester.send_to(state_.get());
    state_->digester.document(header);
}
SettledDigestStream::~SettledDigestStream() {
    // A handing side that ends early still tells the comparing side that nothing more comes.
    if (state_->channel && state_->hands) state_->channel->end_handing();
}

void SettledDigestStream::block(const Block& block) { state_->walk.block(block); }
void SettledDigestStream::open(const Block& shell) { state_->walk.open_parts(shell); }
void SettledDigestStream::close(const Block& shell) { state_->walk.close_parts(shell); }

std::string SettledDigestStream::finish() {
    state_->digester.close_list(Blocks{});
    std::string digest = state_->digester.finish();
    if (state_->channel && state_->hands) state_->channel->end_handing();
    return digest;
}

std::string settled_tree_digest(const Document& document) {
    SettledDigestStream stream(document);
    for (const Block& block : document.blocks) stream.block(block);
    return stream.finish();
}

}  // namespace ovren
