// The document parser: the parse entries, the declaration line, the block, sim-block and
// inline parsers. It never normalises Unicode; callers that want NFC normalise first.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dendron/dendron.hpp"
#include "dialektos/dialektos.hpp"
#include "error.hpp"

namespace ovren {

// A leading UTF-8 byte-order mark removed, lines parsed against the dialektos resolved
// beside `path` (its parent directory, or ".").
Result<ParseResult> parse_document_text(std::string_view text, const std::string& path);
Result<Document> parse_document(std::string_view text, const std::string& path);
// The same parse handing each top-level block to `sink` as soon as it is read, so that the
// whole tree is never held; the document returned holds no blocks.
using TopLevelSink = std::function<Status(Block&&)>;
Result<Document> parse_document_streamed(std::string_view text, const std::string& path,
                                        const TopLevelSink& sink);
// Told, as a document parse goes through its text once from front to back, where the part it
// has yet to read begins. The bytes before that place are never read again and the tree holds
// copies of what it keeps, so their owner may give them back while the parse goes on.
using ReadFront = std::function<void(const char* front)>;
// The streamed parse reporting its progress to `read_front`; its result holds no blocks and
// no spans, and says whether the text transcludes.
Result<ParseResult> parse_document_streamed(std::string_view text, const std::string& path,
                                           const TopLevelSink& sink, const ReadFront& read_front);
// What a streamed parse hands over when no block with contents is to be held whole: each
// para-simmere at the top level, and each inside one handed over so, is opened (its lemma
// read, no grammata), the blocks it holds are handed over one at a time, and it is closed
// (its hypograph and suffix read); every other block is handed over whole, in the order of
// the text. Other blocks with contents hold theirs as read.
class BlockEvents {
public:
    virtual ~BlockEvents() = default;
    // A block of the top level or of an opened para-simmere, read in full.
    virtual Status block(Block&& block) = 0;
    // A para-simmere (blocks::ParaSimmere) without grammata, before and after its blocks.
    virtual Status open(const Block& shell) = 0;
    virtual Status close(const Block& shell) = 0;
};
Result<Document> parse_document_events(std::string_view text, const std::string& path, BlockEvents& events,
                                       const ReadFront& read_front = nullptr);
// A text that arrives over time, its bytes never moving once there.
class ArrivingText {
public:
    virtual ~ArrivingText() = default;
    struct Arrived {
        std::string_view text;  // all that has arrived
        bool complete = false;  // nothing more will come
    };
    // What has arrived, once it is more than `known` bytes or nothing more will come.
    virtual Arrived wait_past(std::size_t known) = 0;
};
// The same parse of a text still arriving: each line is read once it has arrived whole, so
// that the parse goes on while the rest of the text comes.
Result<Document> parse_document_events(ArrivingText& text, const std::string& path, BlockEvents& events,
                                       const ReadFront& read_front = nullptr);
Result<ParseResult> parse_document_full(std::string_view text, const std::string& path);

// Reads a document file: its bytes must be UTF-8 ("input is not valid UTF-8"), a leading
// byte-order mark is removed and the text normalised to NFC before it is parsed.
Result<Document> parse_document_file(const std::string& path);

// True when the first content line declares the meta-dialektos `ovren`.
bool is_definition_text(std::string_view text);

// A text that is either a definition or a document (documents normalised to NFC first).
using ParsedSource = std::variant<Dialektos, Document>;
Result<ParsedSource> parse_source_text(std::string_view text, const std::string& path);
// The same parse reporting its progress to `read_front` when the text is parsed in place; a
// definition, or a text that needs normalising (parsed from a copy), reports nothing.
Result<ParsedSource> parse_source_text(std::string_view text, const std::string& path,
                                       const ReadFront& read_front);
// The file read as parse_source_text reads a text; its bytes must be UTF-8. The tree copies
// what it keeps, so the bytes are only mapped for the parse, and the pages the parse has gone
// past are given back as it goes.
Result<ParsedSource> parse_source_file(const std::string& path);
// Whether the file parses as parse_source_file reads it, with the same errors. Nothing of a
// document's tree is held: every block and inline is dropped as soon as it is read.
Status check_source_file(const std::string& path);
// The same for a text, as parse_source_text reads it.
Status check_source_text(std::string_view text, const std::string& path);

// Every space written as a backslash and a space, as the writers spell monosim parameters.
std::string escape_spaces(std::string_view text);

// The text cut at line feeds, trailing carriage returns removed from each line.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace ovren
