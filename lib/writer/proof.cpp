// Writing with proof: the text about to be written is read back and compared with the tree
// it was written from, and a difference names the input and the construct that differs.

#include <algorithm>
#include <atomic>
#include <future>
#include <optional>
#include <system_error>
#include <thread>

#include "ident/ident.hpp"
#include "io/io.hpp"
#include "parser/parser.hpp"
#include "unicode/unicode.hpp"
#include "writer.hpp"

namespace ovren {
namespace {

// A short quotation of a text for a message: its first 40 characters, line breaks shown.
std::string quote(std::string_view text) {
    std::string out;
    std::size_t i = 0, chars = 0;
    while (i < text.size() && chars < 40) {
        std::size_t start = i;
        decode_utf8(text, i);
        if (text[start] == '\n') out += "\\n";
        else out.append(text.substr(start, i - start));
        ++chars;
    }
    if (i < text.size()) out += "...";
    return "`" + out + "`";
}

std::string describe_inline(const Inline& node) {
    switch (node.kind()) {
    case InlineKind::Text: return "text " + quote(node.as<inlines::Text>()->text);
    case InlineKind::EndoSimmere: {
        const auto& e = *node.as<inlines::EndoSimmere>();
        return "endo-simmere `" + e.symbol + "` holding " + quote(inlines_to_text(e.content));
    }
    case InlineKind::Enlexis: return "verbatim inline " + quote(node.as<inlines::Enlexis>()->text);
    case InlineKind::Diaphane: return "diaphane";
    case InlineKind::Monosim: {
        const auto& m = *node.as<inlines::Monosim>();
        return "monosim `" + m.symbol + "` with the parameter " + quote(m.param);
    }
    case InlineKind::OnymAnchor: return "onym anchor " + quote(node.as<inlines::OnymAnchor>()->onym);
    case InlineKind::Milestone: {
        const auto& m = *node.as<inlines::Milestone>();
        return "milestone " + quote(m.scheme + ":" + m.value);
    }
    case InlineKind::Deixis: {
        const auto& d = *node.as<inlines::Deixis>();
        return "deixis `" + d.symbol + "` to " + quote(d.onym);
    }
    case InlineKind::EndoAxioma: return "inline axioma " + quote(node.as<inlines::EndoAxioma>()->onym);
    case InlineKind::AxiomaRef: return "axioma reference " + quote(node.as<inlines::AxiomaRef>()->name);
    }
    return "inline";
}

std::string describe_block(const Block& block) {
    switch (block.kind()) {
    case BlockKind::Paragraph: return "paragraph";
    case BlockKind::ParaSimmere: return "para-simmere `" + block.as<blocks::ParaSimmere>()->symbol + "`";
    case BlockKind::Stichoi: {
        const auto& s = *block.as<blocks::Stichoi>();
        return s.symbol ? "verse block `" + *s.symbol + "`" : "verse block";
    }
    case BlockKind::Paradiaphane: return "diaphane block";
    case BlockKind::Enlexis: return "verbatim block";
    case BlockKind::Englossis: return "englossis block `" + block.as<blocks::Englossis>()->dialektos + "`";
    case BlockKind::Enmedia: return "media " + quote(block.as<blocks::Enmedia>()->target);
    case BlockKind::EnmediaPinned: return "pinned media";
    case BlockKind::Anaphor: return "transclusion " + quote(block.as<blocks::Anaphor>()->target);
    case BlockKind::AnaphorEnlexis:
        return "verbatim transclusion " + quote(block.as<blocks::AnaphorEnlexis>()->target);
    case BlockKind::ParaAxioma: return "axioma " + quote(block.as<blocks::ParaAxioma>()->onym);
    case BlockKind::AxiomaRef: return "axioma reference " + quote(block.as<blocks::AxiomaRef>()->name);
    }
    return "block";
}

std::string inline_path(const Inlines& expected, const Inlines& actual, const std::string& where);

// The first inline of `expected` that `actual` does not hold alike, descending into contents.
std::string inline_path(const Inlines& expected, const Inlines& actual, const std::string& where) {
    std::size_t n = std::min(expected.size(), actual.size());
    for (std::size_t i = 0; i <= n; ++i) {
        if (i == n) {
            if (expected.size() == actual.size()) return {};
            if (i < expected.size()) return where + ", " + describe_inline(expected[i]);
            return where + ", after " + (i ? describe_inline(expected[i - 1]) : std::string("its start"));
        }
        if (expected[i] == actual[i]) continue;
        const Inline& e = expected[i];
        const Inline& a = actual[i];
        if (e.kind() == a.kind()) {
            const Inlines* ec = nullptr;
            const Inlines* ac = nullptr;
            if (const auto* x = e.as<inlines::EndoSimmere>(); x && x->symbol == a.as<inlines::EndoSimmere>()->symbol) {
                ec = &x->content;
                ac = &a.as<inlines::EndoSimmere>()->content;
            } else if (const auto* y = e.as<inlines::Diaphane>()) {
                ec = &y->content;
                ac = &a.as<inlines::Diaphane>()->content;
            }
            if (ec && *ec != *ac) return inline_path(*ec, *ac, where + ", in the " + describe_inline(e));
        }
        return where + ", " + describe_inline(e);
    }
    return {};
}

std::string block_path(const Blocks& expected, const Blocks& actual, const std::string& where) {
    std::size_t n = std::min(expected.size(), actual.size());
    for (std::size_t i = 0; i <= n; ++i) {
        std::string here = where + (where.empty() ? "" : ", ") + "block " + std::to_string(i + 1);
        if (i == n) {
            if (expected.size() == actual.size()) return {};
            if (i < expected.size()) return here + " (" + describe_block(expected[i]) + ")";
            return here + " (after the " + (i ? describe_block(expected[i - 1]) : std::string("start")) + ")";
        }
        if (expected[i] == actual[i]) continue;
        const Block& e = expected[i];
        const Block& a = actual[i];
        here += " (" + describe_block(e) + ")";
        if (e.kind() != a.kind()) return here;
        std::string inner;
        if (const auto* p = e.as<blocks::Paragraph>()) {
            inner = inline_path(p->inlines, a.as<blocks::Paragraph>()->inlines, here);
        } else if (const auto* s = e.as<blocks::ParaSimmere>()) {
            const auto& o = *a.as<blocks::ParaSimmere>();
            inner = inline_path(s->lemma, o.lemma, here + ", lemma");
            if (inner.empty()) inner = block_path(s->grammata, o.grammata, here);
            if (inner.empty()) inner = inline_path(s->hypograph, o.hypograph, here + ", hypograph");
        } else if (const auto* v = e.as<blocks::Stichoi>()) {
            const auto& o = *a.as<blocks::Stichoi>();
            inner = inline_path(v->lemma, o.lemma, here + ", lemma");
            for (std::size_t k = 0; inner.empty() && k < std::min(v->strophes.size(), o.strophes.size()); ++k)
                for (std::size_t l = 0; inner.empty() && l < std::min(v->strophes[k].size(), o.strophes[k].size()); ++l)
                    inner = inline_path(v->strophes[k][l], o.strophes[k][l],
                                        here + ", strophe " + std::to_string(k + 1) + " line " + std::to_string(l + 1));
            if (inner.empty()) inner = inline_path(v->hypograph, o.hypograph, here + ", hypograph");
        } else if (const auto* d = e.as<blocks::Paradiaphane>()) {
            inner = block_path(d->blocks, a.as<blocks::Paradiaphane>()->blocks, here);
        } else if (const auto* g = e.as<blocks::Englossis>()) {
            inner = block_path(g->blocks, a.as<blocks::Englossis>()->blocks, here);
        } else if (const auto* x = e.as<blocks::ParaAxioma>()) {
            inner = block_path(x->blocks, a.as<blocks::ParaAxioma>()->blocks, here);
        }
        return inner.empty() ? here : inner;
    }
    return {};
}

// A text that does not parse: the first top-level block that does not read back on its own
// names the construct; nested blocks are tried in turn for the deepest one that fails.
std::string failing_block(const Blocks& blocks, const Document& frame, const ProofTarget& target,
                          const WriteOptions& options, const std::string& where) {
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        Document alone{frame.dialektos, {blocks[i]}, frame.version};
        std::string text = write_brachygraphic(alone, options);
        Result<Document> back = parse_document(text, target.resolve_at);
        if (back.ok() && *back == alone) continue;
        std::string here = where + (where.empty() ? "" : ", ") + "block " + std::to_string(i + 1) +
                           " (" + describe_block(blocks[i]) + ")";
        const Blocks* inner = nullptr;
        if (const auto* p = blocks[i].as<blocks::ParaSimmere>()) inner = &p->grammata;
        else if (const auto* d = blocks[i].as<blocks::Paradiaphane>()) inner = &d->blocks;
        else if (const auto* x = blocks[i].as<blocks::ParaAxioma>()) inner = &x->blocks;
        if (inner) {
            std::string deeper = failing_block(*inner, frame, target, options, here);
            if (!deeper.empty()) return deeper;
        }
        if (const auto* p = blocks[i].as<blocks::Paragraph>(); p && !back.ok()) {
            for (const Inline& node : p->inlines) {
                Document one{frame.dialektos, {blocks::Paragraph{{node}}}, frame.version};
                Result<Document> read = parse_document(write_brachygraphic(one, options), target.resolve_at);
                if (!read.ok() || *read != one) return here + ", " + describe_inline(node);
            }
        }
        if (back.ok()) {
            std::string diff = block_path(alone.blocks, back->blocks, "");
            if (!diff.empty()) return where + (where.empty() ? "" : ", ") + diff;
        }
        return here;
    }
    return {};
}

Error unwritable(const ProofTarget& target, const std::string& construct, const std::string& reason) {
    std::string message = display_path(target.input) + ": ";
    message += construct.empty() ? std::string("the document") : construct;
    message += " cannot be written so that it reads back";
    if (!reason.empty()) message += " (" + reason + ")";
    return Error::message(std::move(message));
}

}  // namespace

std::string first_tree_difference(const Document& expected, const Document& actual) {
    if (expected.dialektos != actual.dialektos) return "the dialektos name";
    if (expected.version != actual.version) return "the dialektos version";
    return block_path(expected.blocks, actual.blocks, "");
}

namespace {

// A written text as a proof reads it back. When the text is mapped from the output file, the
// pages the read-back has gone past are given back as it goes, so that the text is never
// resident whole; they are read from the file again if a later step needs them. Whether the
// text is in NFC is decided on the way, a piece at a time: the pieces are cut right after a
// line feed, which no character composes with or is reordered across, so the text is in NFC
// exactly when every piece is.
class ReadBack {
public:
    using Release = std::function<void(const char* before)>;
    ReadBack(std::string_view text, FileBytes* mapped)
        : ReadBack(text, mapped ? Release([mapped](const char* p) { mapped->release_before(p); }) : Release()) {}
    ReadBack(std::string_view text, Release release) : text_(text), release_(std::move(release)) {}
    std::string_view text() const { return text_; }
    // More of the text has arrived, after what was there.
    void extend(std::string_view text) { text_ = text; }

    // Where the read-back parse has got to: the text before it is not read again.
    void front(const char* p) {
        constexpr std::size_t kPiece = std::size_t{256} << 10;
        const auto upto = static_cast<std::size_t>(p - text_.data());
        if (upto > text_.size() || upto < checked_ + kPiece) return;
        const std::size_t line_feed = text_.rfind('\n', upto - 1);
        if (line_feed == std::string_view::npos || line_feed < checked_) return;
        nfc_ = nfc_ && is_nfc(text_.substr(checked_, line_feed + 1 - checked_));
        checked_ = line_feed + 1;
        if (release_) release_(text_.data() + checked_);
    }
    ReadFront read_front() {
        return [this](const char* p) { front(p); };
    }
    // Whether the whole text is in NFC.
    bool nfc() {
        nfc_ = nfc_ && is_nfc(text_.substr(checked_));
        checked_ = text_.size();
        return nfc_;
    }

private:
    std::string_view text_;
    Release release_;
    std::size_t checked_ = 0;  // the text before this is known to be in NFC, or nfc_ is false
    bool nfc_ = true;
};

// The full comparison: the tree settled, the text read back and settled, and the first
// difference named. It holds both trees, so it runs only to name what a digest found.
Status prove_by_trees(std::string_view text, const Document& built, const ProofTarget& target,
                      const WriteOptions& options) {
    Document document = built;
    settle_tree(document);
    Result<Document> back = parse_document(text, target.resolve_at);
    if (!back.ok()) {
        std::string construct = failing_block(document.blocks, document, target, options, "");
        return unwritable(target, construct, back.error().kind_message());
    }
    settle_tree(*back);
    if (*back != document) return unwritable(target, first_tree_difference(document, *back), "");
    return {};
}

// The declaration of a document without its blocks.
Document header_of(const Document& document) {
    Document header;
    header.dialektos = document.dialektos;
    header.version = document.version;
    return header;
}

// The settled digest of the blocks a parse hands over, each digested as it is read and then
// let go, a para-simmere in parts around its blocks.
class DigestEvents final : public BlockEvents {
public:
    explicit DigestEvents(const Document& header) : stream(header) {}
    // The blocks' settled stream compared with the one handed over to `comparison`.
    DigestEvents(const Document& header, SettledComparison& comparison)
        : stream(header, comparison, SettledDigestStream::Side::Compares) {}
    Status block(Block&& block) override {
        stream.block(block);
        return {};
    }
    Status open(const Block& shell) override {
        stream.open(shell);
        return {};
    }
    Status close(const Block& shell) override {
        stream.close(shell);
        return {};
    }
    SettledDigestStream stream;
};

// The digest of a read-back parse, or none when it failed or declared something else.
std::optional<std::string> digest_read(const Result<Document>& back, const Document& header, DigestEvents& events) {
    if (!back.ok() || back->dialektos != header.dialektos || back->version != header.version)
        return std::nullopt;
    return events.stream.finish();
}

// The settled digest of the tree the text reads back into, or none when it does not read
// back with this declaration; neither the tree read back nor one block of it is held whole.
std::optional<std::string> read_back_digest(ReadBack& text, const Document& header,
                                            const ProofTarget& target) {
    DigestEvents back_digest(header);
    Result<Document> back = parse_document_events(text.text(), target.resolve_at, back_digest, text.read_front());
    return digest_read(back, header, back_digest);
}

// Whether the text reads back into a tree with this declaration and this settled digest.
bool reads_back_as(ReadBack& text, const Document& header, const std::string& digest,
                   const ProofTarget& target) {
    std::optional<std::string> back = read_back_digest(text, header, target);
    return back && *back == digest;
}

// A text expected to be shorter than this is proven on the writing thread alone: a second
// thread and its first memory cost more than it would save.
constexpr std::size_t kShortText = 64 * 1024;

// The settled digest of a tree worked out on a second thread while this one writes the text
// and reads it back. Both only read the tree, which must not change until the digest is
// taken; the digest is waited for before the object goes, whatever path leaves the scope.
// A text expected to be short is digested on this thread when it is taken: a thread and its
// first memory cost more than it would save.
class DigestAside {
public:
    DigestAside(const Document& document, std::size_t expected_size) {
        auto digest = [&document] { return settled_tree_digest(document); };
        if (expected_size != 0 && expected_size < kShortText) {
            digest_ = std::async(std::launch::deferred, digest);
            return;
        }
        try {
            digest_ = std::async(std::launch::async, digest);
        } catch (const std::system_error&) {
            digest_ = std::async(std::launch::deferred, digest);  // no thread to be had
        }
    }
    DigestAside(const DigestAside&) = delete;
    DigestAside& operator=(const DigestAside&) = delete;
    ~DigestAside() {
        if (digest_.valid()) digest_.wait();
    }
    std::string take() { return digest_.get(); }

private:
    std::future<std::string> digest_;
};

// Readers normalise a file to NFC before parsing; the normalised text must read too. Its
// blocks are not kept.
Status reads_normalised(ReadBack& text, const ProofTarget& target) {
    if (text.nfc()) return {};
    class Ignore final : public BlockEvents {
    public:
        Status block(Block&&) override { return {}; }
        Status open(const Block&) override { return {}; }
        Status close(const Block&) override { return {}; }
    } ignore;
    Result<Document> normalised = parse_document_events(to_nfc(std::string(text.text())), target.resolve_at, ignore);
    if (!normalised.ok())
        return unwritable(target, "", "after normalisation to NFC: " + normalised.error().kind_message());
    return {};
}

// The proof of a written text against the tree `rebuild` makes again, which names what
// differs; then the text must read once normalised.
Status prove_rebuilt(ReadBack& text, const ProofTarget& target, const WriteOptions& options,
                     const std::function<Result<Document>()>& rebuild) {
    Result<Document> again = rebuild ? rebuild() : Result<Document>(Error::message(""));
    if (!again.ok()) return unwritable(target, "", "");
    OVREN_TRY_STATUS(prove_by_trees(text.text(), *again, target, options));
    return reads_normalised(text, target);
}

// The proof of a written text against the declaration and settled digest of the tree it was
// written from: the text must read back into a tree with that digest, and read once
// normalised. Only on a mismatch is `rebuild` called for the tree, to name what differs.
Status prove_digest(ReadBack&& text, const Document& header, const std::string& digest,
                    const ProofTarget& target, const WriteOptions& options,
                    const std::function<Result<Document>()>& rebuild) {
    if (!reads_back_as(text, header, digest, target)) return prove_rebuilt(text, target, options, rebuild);
    return reads_normalised(text, target);
}

// The proof of a text written from `built`, whose digest `built_digest` works out meanwhile.
Status prove_with(ReadBack&& text, const Document& built, DigestAside& built_digest,
                  const ProofTarget& target, const WriteOptions& options) {
    std::optional<std::string> back = read_back_digest(text, header_of(built), target);
    if (!back || *back != built_digest.take())
        OVREN_TRY_STATUS(prove_by_trees(text.text(), built, target, options));
    return reads_normalised(text, target);
}

// A tree with no canonical spelling, named by its input.
Status spelled_canonically(Status canonical, const ProofTarget& target) {
    if (canonical.ok()) return canonical;
    return Error::message(display_path(target.input) + ": " + canonical.error().kind_message());
}

// The dialektos the text is written with.
Result<Dialektos> dialektos_to_write(const Document& document, const ProofTarget& target) {
    return resolve_dialektos_near(parent_dir_of(target.resolve_at), document.dialektos);
}

// The canonical spelling check and the dialektos the text is written with.
Result<Dialektos> writing_dialektos(const Document& document, const ProofTarget& target) {
    OVREN_TRY_STATUS(spelled_canonically(check_canonical_spelling(document), target));
    return dialektos_to_write(document, target);
}

// How a text read along as it was written compared with the tree it was written from.
enum class ReadAlongOutcome {
    Proven,         // it read back into that tree, and is in NFC
    ProvenNotNfc,   // it read back into that tree; whether it reads once normalised is open
    Unproven,       // anything else: a difference, a failed parse, a text outgrowing the mapping
};

// The text read back on a second thread while it is written. The file is mapped for the
// whole text at once, which never moves, and its bytes are parsed as they are written, each
// line once it is whole; the settled stream of what the parse reads is compared with the one
// the writing side hands over, and the pages behind the parse are given back as it goes.
// The bytes are read from the file's cache where the writing put them: none are copied, and
// neither side hashes. A text that does not read back so is proven again once it is written.
class ReadAlong final : public ArrivingText {
public:
    ReadAlong(const AtomicFile& file, std::size_t expected_size, const Document& header, const ProofTarget& target)
        : header_(header), target_(target) {
        // Address space only: a page is used once the parse reads it.
        capacity_ = std::max<std::size_t>(4 * expected_size, std::size_t{64} << 20);
        Result<FileBytes> mapped = file.map_growing(capacity_);
        if (!mapped.ok()) return;
        mapped_ = std::move(*mapped);
        region_ = mapped_.view().data();
        try {
            thread_ = std::thread([this] { read(); });
        } catch (const std::system_error&) {
            // No thread to be had: the text is read back once written.
        }
    }
    ReadAlong(const ReadAlong&) = delete;
    ReadAlong& operator=(const ReadAlong&) = delete;
    ~ReadAlong() { end(); }

    bool started() const { return thread_.joinable(); }

    // The file now holds `total` bytes (the writing thread).
    void written(std::size_t total) {
        written_.store(total, std::memory_order_release);
        written_.notify_one();
    }
    // What the writing side hands its settled stream over to.
    SettledComparison& comparison() { return comparison_; }

    // How the whole text written compared.
    ReadAlongOutcome outcome() {
        end();
        if (!comparison_.same()) return ReadAlongOutcome::Unproven;
        return nfc_ ? ReadAlongOutcome::Proven : ReadAlongOutcome::ProvenNotNfc;
    }

private:
    static constexpr std::uint64_t kComplete = std::uint64_t{1} << 63;

    // Nothing more will be written; the parse reads to the end of what there is.
    void end() {
        if (!thread_.joinable()) return;
        comparison_.handed_all();
        written_.store(written_.load(std::memory_order_relaxed) | kComplete, std::memory_order_release);
        written_.notify_one();
        thread_.join();
    }

    Arrived wait_past(std::size_t known) override {
        for (;;) {
            if (have_ > known) return {std::string_view(region_, have_), false};
            const std::uint64_t written = written_.load(std::memory_order_acquire);
            const auto total = static_cast<std::size_t>(written & ~kComplete);
            if (total > have_ && !failed_) {
                // Bytes past the mapping cannot be read where they are.
                if (total > capacity_) {
                    failed_ = true;
                    continue;
                }
                have_ = total;
                return {std::string_view(region_, have_), false};
            }
            if ((written & kComplete) || failed_) return {std::string_view(region_, have_), true};
            comparison_.comparer_waits(true);
            written_.wait(written, std::memory_order_acquire);
            comparison_.comparer_waits(false);
        }
    }

    // The second thread: the parse of the text as it arrives, compared as it goes.
    void read() {
        bool whole = false;
        try {
            ReadBack text(std::string_view(region_, 0), [this](const char* before) { mapped_.release_before(before); });
            const ReadFront front = [this, &text](const char* p) {
                text.extend(std::string_view(region_, have_));
                text.front(p);
            };
            DigestEvents events(header_, comparison_);
            Result<Document> back = parse_document_events(*this, target_.resolve_at, events, front);
            text.extend(std::string_view(region_, have_));
            whole = digest_read(back, header_, events).has_value() && !failed_;
            nfc_ = text.nfc();
        } catch (...) {
            whole = false;  // proven again once written
        }
        comparison_.compared_all(whole);
    }

    const Document& header_;
    const ProofTarget& target_;
    FileBytes mapped_;
    const char* region_ = nullptr;  // the mapping's start
    std::size_t capacity_ = 0;
    std::atomic<std::uint64_t> written_{0};  // bytes in the file, with kComplete once no more come
    // Of the reading thread until it is joined:
    std::size_t have_ = 0;   // bytes of the file the parse may read
    bool failed_ = false;    // the text outgrew the mapping
    bool nfc_ = false;
    SettledComparison comparison_;
    std::thread thread_;
};

// Where a proven text goes as it is written: the output's temporary file, a piece at a time,
// read back from its mapping. An output that cannot be read back before its commit (written
// directly) or that cannot be created gets the text held instead, so that the proof still
// comes first and a text that does not read back is named before the output's failure.
class ProvenOutput {
public:
    ProvenOutput(const std::string& output, std::size_t expected_size)
        : output_(output), file_(AtomicFile::create(output)) {
        held_ = !file_.ok() || !file_->can_read_back();
        if (held_) text_.reserve(expected_size);
    }
    ProvenOutput(const ProvenOutput&) = delete;
    ProvenOutput& operator=(const ProvenOutput&) = delete;

    const TextSink& sink() const { return sink_; }

    // Has the text read back on a second thread as it is written, where the file can be.
    void read_along(const Document& header, const ProofTarget& target) {
        if (held_ || target.expected_size < kShortText) return;
        along_.emplace(*file_, target.expected_size, header, target);
        if (!along_->started()) along_.reset();
    }
    // What the writing side hands its settled stream over to, where the text is read along.
    SettledComparison* comparison() { return along_ ? &along_->comparison() : nullptr; }
    // How the text read along as it was written compared; a text not wholly written is unproven.
    ReadAlongOutcome read_along_outcome() {
        const ReadAlongOutcome outcome = along_->outcome();
        along_.reset();
        return written_.ok() ? outcome : ReadAlongOutcome::Unproven;
    }

    // The text written, to be proven; a failure to write the file names the output.
    Result<ReadBack> read_back() {
        if (held_) return ReadBack(text_, nullptr);
        if (!written_.ok()) return with_path_context(output_, std::move(written_).error());
        Result<FileBytes> mapped = file_->map_written();
        if (!mapped.ok()) return with_path_context(output_, std::move(mapped).error());
        mapped_ = std::move(*mapped);
        return ReadBack(mapped_.view(), &mapped_);
    }

    // The file holding the proven text, ready to commit.
    Result<AtomicFile> file() && {
        if (!file_.ok()) return with_path_context(output_, std::move(file_).error());
        if (held_) {
            Status written = file_->write(text_);
            if (!written.ok()) return with_path_context(output_, std::move(written).error());
        }
        return std::move(*file_);
    }

private:
    const std::string& output_;
    Result<AtomicFile> file_;
    bool held_ = false;
    std::string text_;
    Status written_;
    std::size_t written_size_ = 0;
    FileBytes mapped_;
    std::optional<ReadAlong> along_;  // ends before the file it reads
    TextSink sink_ = [this](std::string_view piece) {
        if (held_) text_.append(piece);
        else if (written_.ok()) {
            written_ = file_->write(piece);
            written_size_ += piece.size();
            if (along_ && written_.ok()) along_->written(written_size_);
        }
    };
};

}  // namespace

Status prove_written(std::string_view text, const Document& document, const ProofTarget& target) {
    DigestAside digest(document, target.expected_size);
    return prove_with(ReadBack(text, nullptr), document, digest, target, {});
}

Result<std::string> write_brachygraphic_proven(const Document& document, const ProofTarget& target) {
    OVREN_TRY(Dialektos dialektos, writing_dialektos(document, target));
    WriteOptions options{&dialektos, target.expected_size};
    DigestAside digest(document, target.expected_size);
    std::string text = write_brachygraphic(document, options);
    OVREN_TRY_STATUS(prove_with(ReadBack(text, nullptr), document, digest, target, options));
    return text;
}

namespace {

// The text of `document` written to `out` while it is read along: the tree's settled stream
// is handed over as each block is written (a para-simmere in parts around its blocks), so
// that the read-back compares while the rest is still being written. Each top-level block is
// checked for its canonical spelling just before it is written, while it is at hand; the
// first that has none ends the writing, as the check of the whole tree would have named it.
Status write_handing_over(const Document& document, const Document& header, const WriteOptions& options,
                          ProvenOutput& out, SettledComparison& comparison, const ProofTarget& target) {
    std::string pending;
    BrachygraphicStream writer(header, options, pending, &out.sink());
    SettledDigestStream hands(header, comparison, SettledDigestStream::Side::Hands);
    const auto each = [&](const auto& self, const Block& block) -> void {
        if (const auto* s = block.as<blocks::ParaSimmere>()) {
            writer.open(block);
            hands.open(block);
            for (const Block& inner : s->grammata) self(self, inner);
            writer.close(block);
            hands.close(block);
            return;
        }
        writer.block(block);
        hands.block(block);
    };
    for (const Block& block : document.blocks) {
        OVREN_TRY_STATUS(spelled_canonically(check_block_canonical_spelling(block), target));
        each(each, block);
    }
    hands.finish();
    out.sink()(pending);
    return {};
}

// The file of a text read along as it was written, once proven: what the comparison left
// open is proven now that the text is written, a text that did not compare equal by
// `unproven`.
Result<AtomicFile> proven_read_along(ProvenOutput& out, const ProofTarget& target,
                                     const std::function<Status(ReadBack&)>& unproven) {
    const ReadAlongOutcome outcome = out.read_along_outcome();
    if (outcome == ReadAlongOutcome::Proven) return std::move(out).file();
    OVREN_TRY(ReadBack text, out.read_back());
    if (outcome == ReadAlongOutcome::ProvenNotNfc) OVREN_TRY_STATUS(reads_normalised(text, target));
    else OVREN_TRY_STATUS(unproven(text));
    return std::move(out).file();
}

// Whether reading the text along pays: the reader compares a block only once it has read it
// whole, so a block holding a good part of the document (one long paragraph) leaves it
// little to do while the rest is written. A block is weighed by the entries of its own
// lists; a para-simmere is handed over in parts and weighs nothing itself.
bool reads_along_well(const Blocks& blocks) {
    std::size_t total = 0, largest = 0;
    const auto weigh = [&](const auto& self, const Blocks& list) -> void {
        for (const Block& block : list) {
            std::size_t weight = 1;
            if (const auto* s = block.as<blocks::ParaSimmere>()) {
                self(self, s->grammata);
                continue;
            }
            if (const auto* p = block.as<blocks::Paragraph>()) weight += p->inlines.size();
            else if (const auto* d = block.as<blocks::Paradiaphane>()) weight += d->blocks.size();
            else if (const auto* g = block.as<blocks::Englossis>()) weight += g->blocks.size();
            else if (const auto* v = block.as<blocks::Stichoi>())
                for (const Strophe& strophe : v->strophes) weight += strophe.size();
            total += weight;
            largest = std::max(largest, weight);
        }
    };
    weigh(weigh, blocks);
    return largest * 4 < total;
}

// A held tree's text on its way to the output: read along as it is written where that pays.
// Read along, each block's canonical spelling is checked as it is written; otherwise the
// whole tree's is checked before anything is written.
struct HeldTreeOutput {
    HeldTreeOutput(const std::string& output, const Document& document, const ProofTarget& target, bool along)
        : header(header_of(document)), out(output, target.expected_size) {
        if (along) out.read_along(header, target);
        comparison = out.comparison();
    }
    // The dialektos the text is written with.
    Result<Dialektos> dialektos(const Document& document, const ProofTarget& target) const {
        if (!comparison) OVREN_TRY_STATUS(spelled_canonically(check_canonical_spelling(document), target));
        return dialektos_to_write(document, target);
    }

    const Document header;  // outlives the read-along that reads it
    ProvenOutput out;
    SettledComparison* comparison = nullptr;
};

// The proven write of a tree kept throughout, read along when `along`.
Result<AtomicFile> write_kept_tree(const std::string& output, const Document& document, const ProofTarget& target,
                                   bool along) {
    HeldTreeOutput held(output, document, target, along);
    OVREN_TRY(Dialektos dialektos, held.dialektos(document, target));
    const WriteOptions options{&dialektos, 0};
    if (held.comparison) {
        OVREN_TRY_STATUS(write_handing_over(document, held.header, options, held.out, *held.comparison, target));
        return proven_read_along(held.out, target, [&](ReadBack& text) -> Status {
            OVREN_TRY_STATUS(prove_by_trees(text.text(), document, target, options));
            return reads_normalised(text, target);
        });
    }
    DigestAside digest(document, target.expected_size);
    write_brachygraphic_to(document, options, held.out.sink());
    OVREN_TRY(ReadBack text, held.out.read_back());
    OVREN_TRY_STATUS(prove_with(std::move(text), document, digest, target, options));
    return std::move(held.out).file();
}

// The proven write of a tree let go once written, read along when `along`.
Result<AtomicFile> write_given_tree(const std::string& output, Document&& document, const ProofTarget& target,
                                   const std::function<Result<Document>()>& rebuild, bool along) {
    HeldTreeOutput held(output, document, target, along);
    OVREN_TRY(Dialektos dialektos, held.dialektos(document, target));
    const WriteOptions options{&dialektos, 0};
    if (held.comparison) {
        // The tree is let go once handed over; the read-back may still be going.
        OVREN_TRY_STATUS(write_handing_over(document, held.header, options, held.out, *held.comparison, target));
        { Document released = std::move(document); }
        return proven_read_along(held.out, target,
                                 [&](ReadBack& text) { return prove_rebuilt(text, target, options, rebuild); });
    }
    std::string digest;
    {
        DigestAside aside(document, target.expected_size);
        write_brachygraphic_to(document, options, held.out.sink());
        digest = aside.take();
    }
    { Document released = std::move(document); }
    OVREN_TRY(ReadBack text, held.out.read_back());
    OVREN_TRY_STATUS(prove_digest(std::move(text), held.header, digest, target, options, rebuild));
    return std::move(held.out).file();
}

}  // namespace

Result<AtomicFile> write_brachygraphic_proven_file(const std::string& output, const Document& document,
                                                   const ProofTarget& target) {
    return write_kept_tree(output, document, target, reads_along_well(document.blocks));
}

Result<AtomicFile> write_brachygraphic_proven_file(const std::string& output, Document&& document,
                                                   const ProofTarget& target,
                                                   const std::function<Result<Document>()>& rebuild) {
    const bool along = reads_along_well(document.blocks);
    return write_given_tree(output, std::move(document), target, rebuild, along);
}

Result<AtomicFile> write_brachygraphic_proven_file_releasing(const std::string& output, Document& document,
                                                             const ProofTarget& target,
                                                             const std::function<Result<Document>()>& rebuild) {
    if (reads_along_well(document.blocks)) return write_kept_tree(output, document, target, true);
    Result<AtomicFile> written = write_given_tree(output, std::move(document), target, rebuild, false);
    document = Document{};
    return written;
}

Result<std::string> write_brachygraphic_proven(Document&& document, const ProofTarget& target,
                                               const std::function<Result<Document>()>& rebuild) {
    OVREN_TRY(Dialektos dialektos, writing_dialektos(document, target));
    WriteOptions options{&dialektos, target.expected_size};
    std::string text = write_brachygraphic(document, options);
    const std::string digest = settled_tree_digest(document);
    const Document header = header_of(document);
    { Document released = std::move(document); }
    OVREN_TRY_STATUS(prove_digest(ReadBack(text, nullptr), header, digest, target, options, rebuild));
    return text;
}

namespace {

// The text of the blocks `produce` hands over written through `writer` and digested as they
// come; the blocks are let go once written, and a para-simmere handed over in parts is never
// held whole.
Result<std::string> write_produced(const Document& header, const BlockProducer& produce,
                                   const ProofTarget& target, BrachygraphicStream& writer,
                                   SettledComparison* comparison) {
    class Written final : public BlockEvents {
    public:
        Written(const Document& header, const ProofTarget& target, BrachygraphicStream& writer,
                SettledComparison* comparison)
            : digest(comparison ? SettledDigestStream(header, *comparison, SettledDigestStream::Side::Hands)
                                : SettledDigestStream(header)),
              target_(target), writer_(writer) {}
        Status block(Block&& block) override {
            one_.clear();
            one_.push_back(std::move(block));
            OVREN_TRY_STATUS(canonical(check_blocks_canonical_spelling(one_)));
            writer_.block(one_.front());
            digest.block(one_.front());
            return {};
        }
        // The lemma is checked as the shell opens, the hypograph as it closes: the order the
        // whole block is checked in.
        Status open(const Block& shell) override {
            OVREN_TRY_STATUS(canonical(check_inlines_canonical_spelling(shell.as<blocks::ParaSimmere>()->lemma)));
            writer_.open(shell);
            digest.open(shell);
            return {};
        }
        Status close(const Block& shell) override {
            OVREN_TRY_STATUS(canonical(check_inlines_canonical_spelling(shell.as<blocks::ParaSimmere>()->hypograph)));
            writer_.close(shell);
            digest.close(shell);
            return {};
        }
        SettledDigestStream digest;

    private:
        Status canonical(Status checked) const { return spelled_canonically(std::move(checked), target_); }
        const ProofTarget& target_;
        BrachygraphicStream& writer_;
        Blocks one_;
    } written(header, target, writer, comparison);
    OVREN_TRY_STATUS(produce(written));
    return written.digest.finish();
}

}  // namespace

Result<AtomicFile> write_brachygraphic_streamed_proven_file(const std::string& output, const Document& header,
                                                            const BlockProducer& produce,
                                                            const ProofTarget& target,
                                                            const std::function<Result<Document>()>& rebuild) {
    OVREN_TRY(Dialektos dialektos, writing_dialektos(header, target));
    const WriteOptions options{&dialektos, 0};
    ProvenOutput out(output, target.expected_size);
    out.read_along(header, target);
    SettledComparison* comparison = out.comparison();
    std::string pending;
    BrachygraphicStream writer(header, options, pending, &out.sink());
    // Read along, the built tree's settled stream is compared with the text's as both come,
    // and there is no digest: a text that does not prove so is proven against the tree
    // built again.
    OVREN_TRY(std::string digest, write_produced(header, produce, target, writer, comparison));
    out.sink()(pending);
    std::string().swap(pending);
    if (!comparison) {
        OVREN_TRY(ReadBack text, out.read_back());
        OVREN_TRY_STATUS(prove_digest(std::move(text), header, digest, target, options, rebuild));
        return std::move(out).file();
    }
    return proven_read_along(out, target, [&](ReadBack& text) { return prove_rebuilt(text, target, options, rebuild); });
}

Result<std::string> respell_file(const std::string& path, Spelling spelling,
                                 const std::optional<std::string>& language) {
    OVREN_TRY(std::string text, read_input_text(path));
    OVREN_TRY(ParseResult parsed, parse_document_full(text, path));
    std::string written;
    if (spelling == Spelling::Brachygraphic) {
        written = write_brachygraphic(parsed.document, {&parsed.dialektos});
    } else {
        std::string directory = parent_dir_of(path);
        EnglossisResolver resolve = [&directory](const std::string& name) -> Result<Dialektos> {
            if (!is_valid_name(name)) return Error(ErrorKind::UnresolvedDialektos, name);
            return resolve_dialektos_near(directory, name);
        };
        OVREN_TRY(written, write_plerographic(parsed.document, parsed.dialektos, language, resolve));
    }
    OVREN_TRY_STATUS(prove_written(written, parsed.document, {path, path}));
    return written;
}

}  // namespace ovren
