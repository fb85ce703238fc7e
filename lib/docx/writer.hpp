// Private to the DOCX exporter: the state of one export and the writers that share it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "docx.hpp"

namespace ovren::docx {

// One written footnote, endnote or comment: the onym of its first reference and its body.
struct DocxNoteEntry {
    std::string onym;
    std::string body;
};

struct NumberingInstance {
    std::uint64_t num_id = 0;
    std::uint8_t abstract_num = 1;
};

struct Relationship {
    std::string id;
    std::string kind;
    std::string target;
    bool external = false;
};

enum class NoteKind : std::uint8_t { Footnote, Endnote, Comment };

struct NoteId {
    NoteKind kind;
    std::uint64_t id;
};

struct NoteSource {
    std::string symbol;
    Blocks blocks;
};

struct DocxWriter {
    explicit DocxWriter(const MediaReader& reader);

    std::string body;
    std::vector<DocxNoteEntry> footnotes;
    std::vector<DocxNoteEntry> endnotes;
    std::vector<DocxNoteEntry> comments;
    std::vector<Relationship> relationships;
    std::vector<DocxMedia> media;
    std::vector<NumberingInstance> numberings;
    Blocks bibliography;
    std::optional<std::string> title;
    std::optional<std::string> author;
    const MediaReader& media_reader;
    std::unordered_map<std::string, NoteId> note_ids;
    std::unordered_map<std::string, std::string> media_ids;
    std::unordered_map<std::string, NoteSource> notes;
    std::uint64_t next_bookmark_id = 0;
    std::uint64_t next_drawing_id = 0;
    std::uint64_t next_numbering_id = 2;
    bool in_note = false;
};

enum class DocxRunStyle : std::uint8_t { Plain, Strong, Emphasis, StrongEmphasis, Verbatim };

using Style = std::optional<std::string_view>;

void collect_docx_assets(DocxWriter& writer, const Blocks& blocks);
void write_docx_block(DocxWriter& writer, const Block& block, Style style);
void write_docx_paragraph(DocxWriter& writer, Style style,
                          std::optional<std::pair<std::uint64_t, std::uint64_t>> numbering,
                          const Inlines& inlines);
std::string write_docx_inlines(DocxWriter& writer, const Inlines& inlines, DocxRunStyle style);
std::string docx_run_properties(DocxRunStyle style, std::string_view text);
std::string add_relationship(DocxWriter& writer, std::string kind, std::string target,
                             bool external);
void write_docx_table(DocxWriter& writer, const Blocks& rows);
std::string write_docx_sources(const Blocks& bibliography);
Result<std::string> assemble_docx_package(DocxWriter writer);

// The ZIP archive the package is written into, in memory.
class ZipWriter {
public:
    ZipWriter();
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;
    Status open();
    // A deflated entry with the ZIP default time; failure "writing {name}: {reason}".
    Status write_entry(std::string_view name, std::string_view bytes);
    // Failure "finishing the zip: {reason}".
    Result<std::string> finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ovren::docx
