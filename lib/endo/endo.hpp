// Import of outside formats into documents: the importer contract shared by every importer
// family, with its errors, nesting guard, inline builders, the references block and the
// settling of a finished tree. The families live in rooms of their own: endo/xml (the shared
// XML reader), endo/markup, endo/tei, endo/scripture and endo/scholarly.
//
// Every importer takes the whole input text (one leading byte-order mark is dropped) and
// returns a Document in its fixed dialektos with no version, or one Error with no location
// and an empty chain whose sentence stands inside "<format> import: {}".
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "dendron/dendron.hpp"
#include "error.hpp"
#include "parser/parser.hpp"

namespace ovren {

// Where an importer that hands its document over a top-level block at a time sends each
// block, in order; a refusal stops the sending.
using ImportBlockSink = std::function<Status(Block)>;

// The events of a reader that hands over whole blocks only, each sent to `sink`. A block in
// parts has no place here and is refused.
class WholeBlocks final : public BlockEvents {
public:
    explicit WholeBlocks(const ImportBlockSink& sink) : sink_(sink) {}
    Status block(Block&& block) override { return sink_(std::move(block)); }
    Status open(const Block&) override { return Error::message("a block in parts where whole blocks go"); }
    Status close(const Block&) override { return Error::message("a block in parts where whole blocks go"); }

private:
    const ImportBlockSink& sink_;
};
// The other way round: an importer's sink of whole blocks, sending each on to `events`.
inline ImportBlockSink whole_blocks(BlockEvents& events) {
    return [&events](Block block) { return events.block(std::move(block)); };
}

// =========================================================================================
// Importer contract: errors, the nesting guard, shared inline builders.
// =========================================================================================

// "<format> import: {}" of the missing-resource kind, no location, empty chain.
Error import_error(std::string_view format, std::string_view message);
// "<format> import: {}" of the general-purpose kind (Markdown, HTML, RST, FictionBook).
Error import_message_error(std::string_view format, std::string_view message);
Error tei_import_error(std::string_view message);
Error docbook_import_error(std::string_view message);

// The text without one leading UTF-8 byte-order mark.
std::string_view strip_bom(std::string_view text);

// Makes an importer's error from a sentence.
using ImportErrorFn = Error (*)(std::string_view message);

inline constexpr std::size_t MAX_NESTING_DEPTH = 64;

// One level of a guarded recursive reader. The counter is per thread and shared by every
// guarded reader of every importer; entering fails once MAX_NESTING_DEPTH levels are open.
class [[nodiscard]] NestingGuard {
public:
    // Enters a level, or fails with "nesting deeper than 64 levels" made by `make_error`
    // (the counter is then left as it was).
    static Result<NestingGuard> enter(ImportErrorFn make_error);
    NestingGuard(NestingGuard&& other) noexcept : active_(std::exchange(other.active_, false)) {}
    NestingGuard& operator=(NestingGuard&&) = delete;
    NestingGuard(const NestingGuard&) = delete;
    ~NestingGuard();
    // The thread's open levels.
    static std::size_t depth();

private:
    NestingGuard() = default;
    bool active_ = true;
};

// Trimmed, leading "#" characters removed, inner white-space runs written as one "-".
std::string monosim_parameter(std::string_view text);
// Every white-space run made one space; nothing trimmed.
std::string collapse_whitespace(std::string_view text);
// A Monosim with the symbol and monosim_parameter of the text.
Inline monosim_inline(std::string_view symbol, std::string_view text);
// The visible-URL link: EndoSimmere "><" holding one Text with the URL.
Inline link_inline(std::string url);
// A Paragraph holding one mirrored EndoSimmere with the symbol, content and onym.
Block sim_paragraph(std::string_view symbol, Inlines content,
                    std::optional<std::string> onym = std::nullopt);
// Removes blank Text inlines at both ends, then trims the outer Text inlines.
void trim_inline_run(Inlines& inlines);
// Trims each end of the list by one step: the outer Text inline, removed when it empties.
void trim_inline_ends(Inlines& inlines);
// Trims leading white space only: the first Text inline loses it; one that empties is removed
// and the next Text is trimmed in turn. Trailing white space stays.
void trim_inline_start(Inlines& inlines);
// Appends the verse monosim "|" with the text, after a space unless the list is empty or
// ends in a Text whose last character is white space.
void append_verse_monosim(Inlines& inlines, std::string verse);

// True when the text is empty after trimming White_Space.
bool is_blank(std::string_view text);
// True when every inline is a blank Text (so also for none): a verse line with nothing in it.
bool is_blank_line(const Inlines& line);
// A Text inline.
Inline text_inline(std::string text);
// A mirrored EndoSimmere with the symbol, content and genoses (no onym).
Inline endo_simmere(std::string_view symbol, Inlines content,
                    std::vector<std::string> genoses = {});

// Makes an importer's finished tree one the writer can spell and kanonization accepts: a
// value that is no valid onym, genos or milestone is dropped and its text kept; a sim with no
// content, or without the lemma its sim requires, gives way to what it holds; a run of
// numbered siblings that would not count 1, 2, 3... gets empty taxeis. Every importer ends
// with it.
Document settle_import(Document document);
// The same settling for the top-level blocks of a document handed over one at a time, so that
// the document is never held whole: `add` returns the blocks settled for good so far (a run
// of numbered blocks is held until it ends), `finish` the rest.
//
// A para-simmere may also come in parts (see BlockEvents): `open` settles its shell, `inner`
// each block of its grammata, and `close` the shell again. Its lists are settled block by
// block, their numbered runs as they stand, so an importer hands over in parts only a block
// whose lemma stands and whose numbered runs count as built; opening one ends the run before.
class ImportSettler {
public:
    explicit ImportSettler(const std::string& dialektos);
    ~ImportSettler();
    Blocks add(Block block);
    Blocks finish();
    Blocks inner(Block block) const;
    Block shell(const Block& shell) const;

private:
    struct State;
    std::unique_ptr<State> state_;
    Blocks pending_;
};
// Settles the top-level blocks that `read` hands to the handler it is given, with an
// ImportSettler, and sends them on to `sink` in order. Once `sink` refuses a block no further
// block is sent, but the input is read to its end: a fault of the input is reported before
// what the sink refused, as when the document is imported whole and then written.
Status settle_streamed(const std::string& dialektos, const std::function<Status(const ImportBlockSink&)>& read,
                       const ImportBlockSink& sink);
// The same for a reader that may hand a para-simmere over in parts, which go on to `sink`
// in parts.
Status settle_streamed(const std::string& dialektos, const std::function<Status(BlockEvents&)>& read,
                       BlockEvents& sink);
// The prefix followed by the next count that names nothing taken (labels an importer makes
// up must not take an id the input gives).
std::string fresh_label(std::string_view prefix, std::uint64_t& counter,
                        const std::unordered_set<std::string>& taken);

// =========================================================================================
// References block: the bibliography of zaduvovodi documents (JATS, TEI, DOCX) and the
// entries of dezovadorora documents (BibTeX).
// =========================================================================================

// A field block ":" with the name as lemma and one Paragraph holding the value.
Block field_block(std::string name, std::string value);
// Appends the field block unless the value is empty.
void push_field_block(Blocks& fields, std::string name, std::string value);
// An entry block "&" with the key as lemma, the type as its one genos, the fields.
Block entry_block(std::string key, std::string type, Blocks fields);
// The Englossis in dezovadorora holding the entry blocks.
Block references_block(Blocks entries);

}  // namespace ovren
