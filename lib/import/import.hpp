// Import of one file of an outside format as a document: the importer chosen by the file's
// extension (by the root element for .xml and .tei), the input decoded to UTF-8 first, and
// the media an import carries placed under "media" beside the output, never over a file
// that holds other bytes.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dendron/dendron.hpp"
#include "endo/endo.hpp"
#include "error.hpp"

namespace ovren {

// An image or media item that an import hands back beside its document; it is written as
// media/<id> beside the output.
struct ImportBinary {
    std::string id;
    std::string data;
};

struct ImportOptions {
    std::optional<std::string> milestone_scheme;  // core milestones to add (Tanzil: its scheme)
    std::optional<std::string> line_milestones;   // TEI: the scheme of line milestones
};

// The imported tree and the binaries it carries, before any media placement.
struct ImportedFile {
    Document document;
    std::vector<ImportBinary> binaries;
    std::string unkept;  // CoNLL-U: what the document has no place for, to be named
};

// The file name's extension without its dot: what chooses the importer.
std::string import_extension(const std::string& path);

// Reads and imports the file at `path` by its extension; the input text is released on
// return. A binary whose id is not a plain file name is refused.
Result<ImportedFile> import_file(const std::string& path, std::string_view extension,
                                 const ImportOptions& options);
// Importers that can hand their document over a top-level block at a time, so that its tree
// is never held whole: the document's header (dialektos and version, no blocks) and a
// producer that sends the settled blocks of the file at `path` to its sink in order. None
// for the other extensions, and where the options ask for work on the whole tree.
struct StreamedImport {
    Document header;
    std::function<Status(BlockEvents&)> produce;  // a long block may come in parts
    // CoNLL-U: what the document has no place for, to be named; filled by `produce`.
    std::shared_ptr<std::string> unkept = std::make_shared<std::string>();
};
std::optional<StreamedImport> streamed_import(const std::string& path, std::string_view extension,
                                              const ImportOptions& options);

// A raw source (.ovr) compiled to its deltos text; one that would not read back as a
// deltos (named `output`) is refused.
Result<std::string> import_raw_source(const std::string& path, const std::string& output);

// The name of the first element of an XML text (comments, processing instructions and
// declarations skipped), or nothing.
std::optional<std::string> sniff_xml_root(std::string_view text);

// The id of the first binary whose id is not a plain file name ("." or "..", or holding
// "/", ":" or "\"), or nothing.
std::optional<std::string> first_unsafe_binary_id(const std::vector<ImportBinary>& binaries);

// Where one binary goes under the media directory.
struct MediaPlacement {
    std::string name;
    bool write = true;  // false when the file already holds these bytes
};

// The media of one import settled before the document that refers to them is written.
struct ImportMedia {
    std::string directory;                       // "media" beside the output
    std::vector<MediaPlacement> placements;      // one per binary, in their order
    std::map<std::string, std::string> renamed;  // "media/<id>" -> "media/<name>"
};

// Names for the binaries that never replace a file with other bytes: a name already taken
// on disk, or earlier in this import, by other bytes gives way to the first free numbered
// name (image1.png, image1-2.png, ...). A file that already holds the same bytes is used as
// it is. The references follow the first binary of each id.
Result<ImportMedia> place_import_media(const std::string& output,
                                       const std::vector<ImportBinary>& binaries);

// Points the media inclusions that name a key of `renamed` at its value.
void retarget_media(Blocks& blocks, const std::map<std::string, std::string>& renamed);

// Writes the binaries where they were placed, each only where no file is yet; `placed` is
// told each media path once, in order, after its file is written or found in place.
Status write_import_media(const ImportMedia& media, const std::vector<ImportBinary>& binaries,
                          const std::function<void(const std::string&)>& placed);

}  // namespace ovren
