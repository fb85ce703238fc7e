// The writers of document text: the brachygraphic spelling (sims by symbol, the canonical
// form), the canonical spelling check that refuses trees without a faithful text, and the
// plerographic spelling (sims by braced name, optionally in one glossa's language).
// Writers always write the "@" sigil with the backslash as escape character.
#pragma once

#include <array>
#include <bitset>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dendron/dendron.hpp"
#include "dialektos/dialektos.hpp"
#include "error.hpp"
#include "io/io.hpp"

namespace ovren {

class BlockEvents;

// --- Brachygraphic writer: pure, never fails, appends to `out` -------------------------

// What the writer may know of the symbols a text is read against. With a dialektos, an
// opening symbol whose content would read as part of a longer symbol (content "*a" after
// "*" where "**" is a sim, or an empty content whose closer does the same) is followed
// by an empty block comment, which ends the symbol and reads as nothing. Inside an
// englossis block, whose symbols belong to another dialektos, every content that begins
// with a symbolic character is separated.
struct WriteOptions {
    const Dialektos* dialektos = nullptr;
    std::size_t expected_size = 0;  // a guess at the text's length, reserved up front
};

std::string write_brachygraphic(const Document& document, const WriteOptions& options = {});
// The same text handed to `sink` in pieces of about 256 KiB, never held whole.
using TextSink = std::function<void(std::string_view)>;
void write_brachygraphic_to(const Document& document, const WriteOptions& options,
                            const TextSink& sink);
// The closing symbols of the endo-simmeres a writer has met, each worked out once: a
// document uses few symbols, and one of them closes every construct it opens.
class ClosingSymbolCache {
public:
    // The closing symbol of `symbol`: a view of the cached text, or of `spare` (where it
    // is worked out) once the cache is full.
    std::string_view get(std::string_view symbol, bool mirrored, std::string& spare);

private:
    struct Entry {
        std::string symbol;
        bool mirrored = false;
        std::string closer;
    };
    // A fixed array, so that a view handed out stays valid while more entries are added.
    std::array<Entry, 16> entries_;
    std::size_t used_ = 0;
};

// Each symbol's spelling before "(" under one dialektos: the symbol itself, unless with the
// "(" it would read as a longer symbol. The few symbols of the dialektos spelled otherwise are
// found once, and a symbol whose last byte ends none of them is written as it is, without a
// lookup.
class ParenthesisedSpellings {
public:
    std::string_view get(std::string_view symbol, const Dialektos& dialektos) {
        if (!known_) learn(dialektos);
        if (symbol.empty() || !last_bytes_[static_cast<unsigned char>(symbol.back())]) return symbol;
        return braced(symbol);
    }

private:
    void learn(const Dialektos& dialektos);
    std::string_view braced(std::string_view symbol) const;
    bool known_ = false;
    std::map<std::string, std::string, std::less<>> braced_;  // symbol, its spelling
    std::bitset<256> last_bytes_;                              // of the symbols in braced_
};

// The same text written a top-level block at a time: the header's declaration line, then
// each block as `write_brachygraphic` would write it in that place, so that a document is
// written without being held whole.
class BrachygraphicStream {
public:
    // The header's blocks are not written. With a sink, the complete lines of `out` are handed
    // to it whenever they make a piece of about 256 KiB; what stays in `out` is the caller's
    // to hand over at the end.
    BrachygraphicStream(const Document& header, const WriteOptions& options, std::string& out,
                        const TextSink* sink = nullptr);
    void block(const Block& block);
    // A para-simmere written in parts: the shell (a blocks::ParaSimmere whose grammata are not
    // written) opened, the blocks of its grammata each given to `block`, the shell (with its
    // hypograph and suffix) closed. The text is that of the whole block.
    void open(const Block& shell);
    void close(const Block& shell);

private:
    // A list being written: the document's, or the grammata of an opened para-simmere.
    struct Level {
        std::optional<std::string> pattern;  // the closing pattern of its para-simmere
        bool any = false;
        bool previous_tight = false;
    };
    void separate(const Block& block);
    const Dialektos* dialektos_;
    std::string& out_;
    const TextSink* sink_;
    ParenthesisedSpellings parenthesised_;
    ClosingSymbolCache closings_;
    std::vector<Level> levels_{Level{}};
};
void write_blocks(const Blocks& blocks, std::string& out);
// `closing` is the closing text of the construct that encloses the list, if any.
void write_inlines(const Inlines& inlines, std::string& out,
                   std::optional<std::string_view> closing = std::nullopt);
void write_episim_suffix(const EpisimSuffix& episim, std::string& out);
// Writes a text inline's text: "@" escaped, "|" escaped where it would read as a
// separator, and a leading "|" where the text would read as a suffix of the construct
// before it.
void escape_text(std::string_view text, std::string& out, bool after_construct,
                 bool before_construct);
// True when a monosim parameter, media or transclusion target can be written so that it reads
// back: its parentheses balance (the reader ends it at the first unmatched ")") and it holds
// no white space but U+0020, the one white space the writer escapes.
bool has_parameter_spelling(std::string_view param);
std::string blocks_to_text(const Blocks& blocks);
std::string inlines_to_text(const Inlines& inlines);

// --- Canonical spelling check -----------------------------------------------------------

// Refuses a text that ends with a backslash directly before a construct: written out, the
// backslash would escape the construct's sigil.
Status check_canonical_spelling(const Document& document);
Status check_blocks_canonical_spelling(const Blocks& blocks);
Status check_block_canonical_spelling(const Block& block);
Status check_inlines_canonical_spelling(const Inlines& inlines);

// --- Plerographic writer ----------------------------------------------------------------

// Resolves the dialektos named by an englossis block (as the parser resolved it, beside
// the document). Blocks inside an englossis are renamed through their own dialektos.
using EnglossisResolver = std::function<Result<Dialektos>(const std::string& name)>;

// The document with every sim written as "{name}"; names come from the glossa of
// `language` where it names the sim, else from the sim's own name. A language the
// dialektos has no glossa for is UnresolvedDialektos "<dialektos>.<language>.glossa".
Result<std::string> write_plerographic(const Document& document, const Dialektos& dialektos,
                                       const std::optional<std::string>& language,
                                       const EnglossisResolver& resolve_englossis);
Status rename_sims_to_names(Blocks& blocks, const Dialektos& dialektos,
                            const std::optional<std::string>& language,
                            const EnglossisResolver& resolve_englossis);
Status rename_inlines_to_names(Inlines& inlines, const Dialektos& dialektos,
                               const std::optional<std::string>& language);
// Replaces one symbol by "{name}", refusing a name that would not read back as this sim.
Status rename_sim_to_name(std::string& symbol, const Dialektos& dialektos,
                          const std::optional<std::string>& language);
Status rename_sim_to_name(TreeString& symbol, const Dialektos& dialektos,
                          const std::optional<std::string>& language);

// --- Writing with proof -----------------------------------------------------------------

// Where a written text is proven: `input` names the file (or files) the tree came from in
// errors; `resolve_at` is the path whose directory resolves the dialektos when the text is
// read.
struct ProofTarget {
    std::string input;
    std::string resolve_at;
    // A guess at the text's length, reserved up front; 0 when unknown. A short text is
    // proven on one thread.
    std::size_t expected_size = 0;
};

// The tree as any text of it reads: adjacent texts merged, empty texts and blank paragraphs
// dropped, a verbatim block's text ending with a line feed, white space that begins a
// paragraph line removed and line breaks that end a paragraph dropped, lemmas, hypographs
// and the ends of verse lines trimmed, a mirrored flag that changes no closing symbol set.
void settle_tree(Document& document);

// The first construct of `expected` that `actual` does not hold alike, as a path of blocks
// and inlines ("block 2 (paragraph), text `*a`"); empty when the trees are equal.
std::string first_tree_difference(const Document& expected, const Document& actual);

// The SHA-256 digest (32 raw bytes) of the tree's settled form, read from the tree as it
// stands: two trees have the same digest exactly when settle_tree makes them equal.
std::string settled_tree_digest(const Document& document);
// The same digest taken as a reader hands a tree over: the declaration of `header` (its
// blocks are not read), then each top-level block in order, so the tree need never be held
// whole.
class SettledComparison;
class SettledDigestStream {
public:
    explicit SettledDigestStream(const Document& header);
    // The same stream handed over to, or compared with, the other side of `comparison`
    // instead of digested; finish() then returns an empty string.
    enum class Side { Hands, Compares };
    SettledDigestStream(const Document& header, SettledComparison& comparison, Side side);
    ~SettledDigestStream();
    SettledDigestStream(const SettledDigestStream&) = delete;
    SettledDigestStream& operator=(const SettledDigestStream&) = delete;
    void block(const Block& block);
    // A para-simmere handed over in parts, as a streamed parse reads it: the shell (without
    // grammata) opened, its blocks each given to `block`, the shell (now with its hypograph
    // and suffix) closed. The digest is that of the whole block.
    void open(const Block& shell);
    void close(const Block& shell);
    std::string finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Two settled forms compared as they are taken on two threads, neither of them hashed: one
// SettledDigestStream hands its stream over, the other compares its own with it as it goes.
// The handing side waits while a few megabytes are queued, unless the comparing side waits
// for its own input: what is queued stays bounded and neither side waits on the other for
// good.
class SettledComparison {
public:
    SettledComparison();
    ~SettledComparison();
    SettledComparison(const SettledComparison&) = delete;
    SettledComparison& operator=(const SettledComparison&) = delete;

    // The comparing side's thread waits for its input (true), or has it again (false).
    void comparer_waits(bool waiting);
    // The handing side has handed over all it will (its stream's finish() says so too).
    void handed_all();
    // The comparing side has ended; `whole` when its stream is complete, and then it waits
    // for the handing side to end.
    void compared_all(bool whole);
    // Whether the compared stream was, whole, the stream handed over; once both sides ended.
    bool same() const;

private:
    friend class SettledDigestStream;
    struct Channel;
    std::unique_ptr<Channel> channel_;
};

// Reads `text` back and compares it with `document`: a text that fails to read, reads into
// another tree, or fails to read once normalised to NFC is an error naming the input and
// the construct that cannot be written.
Status prove_written(std::string_view text, const Document& document, const ProofTarget& target);

// The canonical spelling check, the brachygraphic text written with the document's
// dialektos (resolved beside `resolve_at`), and its proof.
Result<std::string> write_brachygraphic_proven(const Document& document, const ProofTarget& target);
// The same for a tree the caller gives up: the tree is released once its text is written,
// so that it and the tree read back are never held together. Only when the text does not
// read back into it is `rebuild` called to make the tree again and name what differs.
Result<std::string> write_brachygraphic_proven(Document&& document, const ProofTarget& target,
                                               const std::function<Result<Document>()>& rebuild);

// The same proven writes with the text going to a temporary file beside `output` as it is
// written, a piece at a time, and read back from that file, so that the text is never held
// whole. The file returned holds the proven text, ready to commit; a refusal (the same as the
// writes above give) drops it, which leaves neither a target nor a temporary file. Failures of
// the output are Io errors naming `output`. An output that cannot be read back before its
// commit (a device or a pipe, written directly) has its text held and proven first; so has an
// output that cannot be made, so that a text that does not read back is named before that.
// A long text is read back on a second thread while it is written, a block at a time, beside
// the tree it is written from; a tree given up is released once written.
Result<AtomicFile> write_brachygraphic_proven_file(const std::string& output, const Document& document,
                                                   const ProofTarget& target);
Result<AtomicFile> write_brachygraphic_proven_file(const std::string& output, Document&& document,
                                                   const ProofTarget& target,
                                                   const std::function<Result<Document>()>& rebuild);
// The same for a tree its caller may keep: one whose text is read along is kept, as by the
// first form, since letting it go would save no memory, only cost the time of tearing it
// down; otherwise the text is read back after it is written, into a tree that may be as
// large, so `document` is let go first, as by the second form, and left empty.
Result<AtomicFile> write_brachygraphic_proven_file_releasing(const std::string& output, Document& document,
                                                             const ProofTarget& target,
                                                             const std::function<Result<Document>()>& rebuild);
// The same for a document handed over a top-level block at a time by `produce`, which sends
// each block to the events it is given (a long para-simmere may come in parts, opened, its
// blocks, closed): the text is written and its digest taken as the blocks come, and the text
// is read back a block at a time, so that the tree is never held whole, neither as built nor
// as read. Only when the text does not read back is `rebuild` called.
using BlockProducer = std::function<Status(BlockEvents& events)>;
Result<AtomicFile> write_brachygraphic_streamed_proven_file(const std::string& output, const Document& header,
                                                            const BlockProducer& produce,
                                                            const ProofTarget& target,
                                                            const std::function<Result<Document>()>& rebuild);

enum class Spelling { Plerographic, Brachygraphic };

// The document at `path` in the chosen spelling, proven to read back. The text is parsed as
// read (no NFC), so what comes out keeps the characters of the file; englossis dialektoi
// resolve beside it. `language` chooses the glossa of a plerographic text.
Result<std::string> respell_file(const std::string& path, Spelling spelling,
                                 const std::optional<std::string>& language);

}  // namespace ovren
