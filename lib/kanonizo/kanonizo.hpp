// Canonicalization: a deltos becomes a kanon (transclusions replaced, axiomata expanded,
// tables normalised, onyms assigned, checked and renamed, taxeis numbered, vocabulary terms
// canonical, the tree in normal form, media collected), the kanon writer puts it on disk with
// its media bundle, and a definition source becomes its canonical .lektos text.
//
// The passes rewrite one Document tree in place; each succeeds or ends the run with its
// first Error. Errors raised after parsing carry no location and no include chain.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dendron/dendron.hpp"
#include "dialektos/dialektos.hpp"
#include "error.hpp"
#include "fetch/fetch.hpp"
#include "io/io.hpp"

namespace ovren {

class FileBytes;

// --- Results ----------------------------------------------------------------------------

// One collected media item.
struct MediaEntry {
    std::string name;    // "m{n}.{ext}", n from 1 in document order
    std::string source;  // the target before collection (a resolved URL inside remote documents)
    std::string sha256;  // 64 lower-case hexadecimal digits
    std::string bytes;
    friend bool operator==(const MediaEntry&, const MediaEntry&) = default;
};

struct Kanon {
    Document document;
    std::string text;  // write_brachygraphic of document: the .ovk file
    std::vector<MediaEntry> media;
};

// --- Entries ----------------------------------------------------------------------------

// Whether a kanon keeps the tree its text was written from. Release lets the tree go once
// the text is written (the kanon's document is left empty), so that the tree and the one
// read back to prove the text are never held together.
enum class KanonTree { Keep, Release };

// Loads the deltos at `path` with its transclusions and runs every pass. Writes nothing.
Result<Kanon> kanonize_file(const std::string& path, RemoteFetcher& fetcher,
                            const FetchSettings& settings, KanonTree tree = KanonTree::Keep);
// kanonize_file with the kanon written to `output` as write_kanon writes it. Without media the
// text goes to the output's temporary file as it is written and is proven there, never held
// whole; the kanon returned then holds no text, and no tree either when the text could not be
// read back along as it was written (see write_brachygraphic_proven_file_releasing). Failures
// of the output are Io errors naming it.
// `input`, when given, holds the bytes of `path`, already found to be UTF-8.
Result<Kanon> kanonize_file_to(const std::string& path, const std::string& output, RemoteFetcher& fetcher,
                               const FetchSettings& settings, FileBytes* input = nullptr);
// kanonize_file with its own HTTP agent: 30 s timeout, 250 ms pause, 2 retries.
Result<Kanon> kanonize_with_defaults(const std::string& path);

// Reads the definition file at `path` (an unreadable file is MissingResource "{path}:
// {reason}", bytes that are not UTF-8 InvalidUtf8; a leading byte-order mark is dropped),
// loads it with its imports resolved beside the file, and renders its canonical .lektos text.
// A text that would not load again is refused with a Message. Writes nothing.
Result<std::string> kanonize_definition(const std::string& path);

// Writes the kanon's text to `output` and, when it has media, the bundle
// "<output with extension ovk.tar.gz>": gzip over a GNU tar holding the text,
// media-manifest.json and media/<name> per item. Each file is replaced whole, the bundle
// first; on a failure neither changes. I/O failures are Io errors carrying only the
// system's reason; the caller names the output path.
Status write_kanon(const Kanon& kanon, const std::string& output);
// The bundle's path for an output path.
std::string bundle_path_for(const std::string& output);
// The manifest text: a JSON array of {"name", "source", "sha256"} in list order.
Result<std::string> media_manifest_json(const std::vector<MediaEntry>& media);

// --- Transclusion and confinement ---------------------------------------------------------

struct TransclusionContext {
    std::string document_dir;  // the input's directory ("" for a bare file name)
    RemoteFetcher& fetcher;
    const FetchSettings& fetch_settings;
    // The input's bytes when the caller has mapped them and found them to be UTF-8; they are
    // read in place of the file, not checked again, and let go once read.
    FileBytes* input = nullptr;
    // When set, told each top-level block of the input as it is read, while it is fresh in
    // memory; not told the blocks of a text that is not in NFC.
    std::function<void(const Block&)> top_block = {};
};

struct IncludeStacks {
    std::vector<std::string> files;  // canonical paths of local documents being loaded
    std::vector<std::string> urls;   // URLs of remote documents being loaded
    std::uint64_t depth = 0;         // block nesting of the assembled tree at the walk's point
};

// Where relative targets of a walked block list resolve.
struct TransclusionBase {
    enum class Kind : std::uint8_t { Local, Remote };
    Kind kind = Kind::Local;
    std::string location;  // a directory (Local) or a URL (Remote)
};

// The reader's nesting limit: blocks and inlines together nest at most this deep in every
// text it reads (a paragraph's text one level below its block list), so no kanon deeper
// than this is written.
inline constexpr std::uint64_t MAX_KANON_NESTING = 256;
// Transcluded documents are nested inside each other as englossis blocks; below its top-level
// list the assembled tree may not nest block lists deeper than this, so that the deepest list
// still holds a paragraph the reader reads.
inline constexpr std::uint64_t MAX_TRANSCLUSION_DEPTH = MAX_KANON_NESTING - 2;

// The directory of an input path: its last component removed ("" for a bare file name,
// "." when the path has no parent at all).
std::string document_dir_of(const std::string& path);
// "http://" or "https://" at the start.
bool is_url_target(std::string_view target);

Result<Document> load_and_transclude(const std::string& path, IncludeStacks& stacks,
                                     const TransclusionContext& context);
Status expand_transclusions(Blocks& blocks, const TransclusionBase& base,
                            const std::string& local_dir, IncludeStacks& stacks,
                            const TransclusionContext& context);
Result<Document> transclude_remote(const std::string& url, const std::string& local_dir,
                                   IncludeStacks& stacks, const TransclusionContext& context);
// A relative target against a base URL: origin kept, dot segments removed.
std::string resolve_remote_target(std::string_view base, std::string_view target);

// The path to read for a document target: absolute targets are refused, relative ones
// joined to `base_dir` must stay inside `document_dir`, compared lexically and again with
// symbolic links resolved.
Result<std::string> confine_target(const std::string& document_dir, const std::string& base_dir,
                                   const std::string& target);
std::string normalize_path_lexically(const std::string& path);
Error resource_read_error(std::string_view path, std::string_view reason);
Error target_refusal_error(const std::string& document_dir, std::string_view target,
                           std::string_view reason);

// --- Media ------------------------------------------------------------------------------

Result<std::vector<MediaEntry>> collect_media(Blocks& blocks, const std::string& document_dir,
                                              const TransclusionContext& context);
std::string media_extension(std::string_view target,
                            const std::optional<std::string>& content_type,
                            std::string_view bytes);
// A picture (or other media file) an export carries beside its output or inside it.
struct ExportMedia {
    std::string target;       // as the document names it, and as the output refers to it
    std::string bytes;
    std::string source_path;  // the local file it was read from; empty for fetched media
};
// The media of a canonicalized deltos under their bundle targets ("media/m1.png"), with the
// local files they were collected from (read relative to `document_dir`). The bytes move
// out of the kanon.
std::vector<ExportMedia> take_export_media(std::vector<MediaEntry>& media,
                                           const std::string& document_dir);
// The media a kanon file shows: each distinct local target that stays inside `document_dir`
// and can be read. Others are left out: the export then shows the target, as for a missing
// file.
std::vector<ExportMedia> read_export_media(const Blocks& blocks, const std::string& document_dir);

// --- Inline normalisation and the final normal form ---------------------------------------

// Merges adjacent texts, collapses runs of tab, line feed, carriage return and space to one
// space, trims the list's ends and drops empty texts, at every nesting level.
void normalize_inlines(Inlines& inlines);
void normalize_blocks(Blocks& blocks);
// A verse line's end as the reader leaves it: the white space at its end removed, through the
// texts left there when what followed them went.
void trim_verse_line_end(StichosLine& line);
void dissolve_transparent_blocks(Blocks& blocks);
void dissolve_transparent_inlines(Inlines& inlines);
void canonicalize_vocabulary_terms(Blocks& blocks, const Dialektos& dialektos,
                                   const std::string& document_dir);
void canonicalize_inline_vocabulary_terms(Inlines& inlines, const Dialektos& dialektos);
void canonicalize_genoses(const Dialektos& dialektos, std::string_view symbol,
                          std::vector<std::string>& genoses);
// The term itself when canonical, else the first canonical term with the term (lower-cased)
// among its aliases, else the term unchanged.
std::string canonical_term(const Vocabulary& vocabulary, std::string_view term);

// --- Axiomata -----------------------------------------------------------------------------

struct EnlexisSource {
    enum class Kind : std::uint8_t { Anchor, Endo, Para };
    Kind kind = Kind::Anchor;
    std::string text;
};
using EnlexisSources = std::unordered_map<std::string, EnlexisSource>;

struct AxiomaBody {
    bool block = false;  // a ParaAxioma body (blocks) or an EndoAxioma body (inlines)
    Blocks blocks;
    Inlines inlines;
};
struct AxiomaTable {
    std::unordered_map<std::string, AxiomaBody> definitions;
    std::uint64_t expanded = 0;  // estimated size of every replacement so far, saturating
};
inline constexpr std::uint64_t AXIOMA_EXPANSION_LIMIT = 67'108'864;

void collect_enlexis_sources(const Blocks& blocks, EnlexisSources& sources);
void collect_inline_enlexis_sources(const Inlines& inlines, EnlexisSources& sources);
Status expand_axiomas(Blocks& blocks, AxiomaTable& table, const EnlexisSources& sources);
Status expand_inline_axiomas(Inlines& inlines, AxiomaTable& table, const EnlexisSources& sources);
std::uint64_t estimate_blocks_size(const Blocks& blocks);
std::uint64_t estimate_inlines_size(const Inlines& inlines);

// --- Milestones and tables ----------------------------------------------------------------

// That no milestone repeats, checked one milestone at a time by a walk that visits them in
// document order: the first milestone seen again is the error.
class MilestoneSet {
public:
    void add(const inlines::Milestone& milestone);
    const Status& status() const { return status_; }

private:
    std::unordered_set<std::string> seen_;  // scheme length, ':', scheme, value
    Status status_;
};
Status normalize_tables(Blocks& blocks, const Dialektos& dialektos);

// --- Onyms, deixes, taxeis ----------------------------------------------------------------

using AutonymSet = std::unordered_set<std::string>;
// Onym to the symbol of the para-simmere or named stichoi block that declares it (none for
// every other declaring element); the first declaration wins.
using DeclaredOnyms = std::unordered_map<std::string, std::optional<std::string>>;

// The plain text of a lemma for its onym: texts joined, descending into endo-simmeres and
// diaphanes; nothing else counts.
void autonym_lemma_text(const Inlines& inlines, std::string& out);
// Alphanumeric runs of the trimmed lemma text joined by "-", the taxis number appended;
// none when the result is not a valid onym.
std::optional<std::string> onym_from_lemma(const Inlines& lemma, const Taxis& taxis);
Result<AutonymSet> assign_autonyms(Blocks& blocks, const Dialektos& dialektos,
                                   const std::string& document_dir);

Status check_deixes(const Blocks& blocks);
void collect_declared_onyms(const Blocks& blocks, DeclaredOnyms& declared);
Status check_deixis_references(const Blocks& blocks, const DeclaredOnyms& declared);

void rename_onyms(Blocks& blocks, const AutonymSet& autonyms);
// check_deixes, then rename_onyms, from one walk over the tree.
Status check_deixes_and_rename_onyms(Blocks& blocks, const AutonymSet& autonyms);

struct TaxisScope {
    std::optional<std::string> dialektos_name;  // none: englossis dialektoi are not resolved
    std::string document_dir;
};
std::unordered_set<std::string> autonym_sim_symbols(const Dialektos& dialektos);
Status number_taxis(Blocks& blocks, const std::unordered_set<std::string>& excluded,
                    const TaxisScope& scope);

}  // namespace ovren
