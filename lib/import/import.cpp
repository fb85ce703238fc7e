// The choice of importer, the reading of its input, and the placement of the media an
// import carries.
#include "import/import.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "dededodez/dededodez.hpp"
#include "docx/docx.hpp"
#include "dsl/dsl.hpp"
#include "endo/markup/markup.hpp"
#include "endo/scholarly/scholarly.hpp"
#include "endo/scripture/scripture.hpp"
#include "endo/tei/tei.hpp"
#include "endo/xml/xml.hpp"
#include "epimerismos/epimerismos.hpp"
#include "fb2/fb2.hpp"
#include "io/io.hpp"
#include "kanonizo/kanonizo.hpp"
#include "parser/parser.hpp"
#include "source/source.hpp"
#include "unicode/unicode.hpp"

namespace ovren {

namespace {

// --- The choice of importer ------------------------------------------------------------------

using TextImporter = Result<Document> (*)(std::string_view);

// Turns an input file into a document plus the binaries it carries, and settles where those
// binaries go beside the output. import_file loads the input as its extension requires, runs one
// importer and checks the binary ids; streamed_import instead returns a deferred producer for the
// formats that can be read in pieces. For media, place_import_media chooses names without writing,
// retarget_media applies its rename map to the document, and write_import_media creates the files.
// Placements match binaries by index, so the vector must keep its order between naming and
// writing.
struct TextFormat {
    std::string_view extension;
    TextImporter import;
};

const TextFormat TEXT_FORMATS[] = {
    {"md", import_markdown},
    {"markdown", import_markdown},
    {"html", import_html},
    {"htm", import_html},
    {"rst", import_rst},
    {"org", import_org},
    {"dj", import_djot},
    {"djot", import_djot},
    {"dbk", import_docbook},
    {"docbook", import_docbook},
    {"bib", import_bibtex},
    {"jats", import_jats},
    {"usfm", import_usfm},
    {"sfm", import_usfm},
    {"usx", import_usx},
    {"osis", import_osis},
    {"rnc", import_rnc},
    {"proiel", import_proiel},
    {"opencorpora", import_opencorpora},
    {"oc", import_opencorpora},
};

// The match is exact and case-sensitive. A null result means the extension is not in the table,
// and callers use that as a test as well as a look-up.
TextImporter text_importer(std::string_view extension) {
    for (const TextFormat& f : TEXT_FORMATS)
        if (f.extension == extension) return f.import;
    return nullptr;
}

// When the read sets an error code, its failure is replaced by an I/O error carrying the path and
// the system's reason. A failure without a code passes through unchanged.
Result<std::string> read_bytes_as_io(const std::string& path) {
    std::error_code code;
    Result<std::string> bytes = read_file_bytes(path, &code);
    if (!bytes.ok() && code) return io_error_at_path(display_path(path), code, system_reason(code));
    return bytes;
}

// Some of these, such as dbk and usx, are also in TEXT_FORMATS. Being listed here sends them
// through encoding conversion instead of the mapped route.
bool is_xml_extension(std::string_view extension) {
    for (std::string_view x : {"dbk", "docbook", "jats", "usx", "osis", "rnc", "proiel", "opencorpora",
                               "oc", "fb2", "xml", "tei"})
        if (x == extension) return true;
    return false;
}

// The input as UTF-8 text; XML and HTML inputs in another declared encoding are converted
// first. Failures name the file and, for bytes that are not UTF-8, the offset of the first
// one.
Result<std::string> read_import_text(const std::string& path, std::string_view extension) {
    const bool xml = is_xml_extension(extension);
    OVREN_TRY(std::string bytes, read_file_bytes(path));
    if (extension == "html" || extension == "htm") {
        Result<std::string> converted = html_text_as_utf8(std::move(bytes));
        if (!converted.ok())
            return Error::message(display_path(path) + ": " + converted.error().display());
        bytes = std::move(converted).value();
    }
    // Offsets count from the file's first byte, a removed byte-order mark included.
    const std::size_t removed = xml && bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    // This runs after the byte-order mark was looked for, since the conversion takes the bytes
    // over and the mark could no longer be found in them.
    if (xml) {
        Result<std::string> converted = xml_text_as_utf8(std::move(bytes));
        if (!converted.ok())
            return Error::message(display_path(path) + ": " + converted.error().display());
        bytes = std::move(converted).value();
    }
    // first_invalid_utf8 returns the size when every byte is valid. With a removed mark of 3
    // bytes, a bad byte at index 10 is reported as byte 13.
    std::size_t invalid = first_invalid_utf8(bytes);
    if (invalid != bytes.size())
        return Error::message(display_path(path) + ": input is not valid UTF-8 at byte " +
                              std::to_string(invalid + removed));
    return bytes;
}

bool is_conllu_extension(std::string_view extension) { return extension == "conll" || extension == "conllu"; }

// A text format read as stored: mapped rather than copied, and checked to be UTF-8 like
// any other input.
bool reads_as_stored(std::string_view extension) {
    // So "md" and "conllu" are mapped, while "usx" and "html" are not because they may need
    // converting. "tanzil" is in neither list and is read through read_import_text.
    return (text_importer(extension) || is_conllu_extension(extension)) && !is_xml_extension(extension) &&
           extension != "html" && extension != "htm";
}

Result<FileBytes> map_import_text(const std::string& path) {
    OVREN_TRY(FileBytes bytes, map_file_bytes(path));
    std::size_t invalid = first_invalid_utf8(bytes.view());
    if (invalid != bytes.view().size())
        return Error::message(display_path(path) + ": input is not valid UTF-8 at byte " +
                              std::to_string(invalid));
    return bytes;
}

// FictionBook: runs the reader and, on success, hands its binaries over.
Result<Document> import_fb2_file(std::string_view text, std::vector<ImportBinary>& binaries) {
    OVREN_TRY(Fb2Import imported, import_fictionbook(text));
    // Ids and data are moved, so large images are not copied on their way to the caller's vector.
    for (Fb2Binary& b : imported.binaries) binaries.push_back({std::move(b.id), std::move(b.data)});
    return std::move(imported.document);
}

// DOCX: the package bytes; its media items are appended to the binaries.
Result<Document> import_docx_file(std::string_view bytes, std::vector<ImportBinary>& binaries) {
    OVREN_TRY(DocxImport imported, import_docx(bytes));
    for (DocxMedia& m : imported.media) binaries.push_back({std::move(m.name), std::move(m.data)});
    return std::move(imported.document);
}

// A DSL dictionary's decoded text. The dictionary is decoded once, and its bytes are let go
// before its tree is built.
Result<std::string> read_dsl_text(const std::string& path) {
    OVREN_TRY(std::string bytes, read_bytes_as_io(path));
    return decode_dsl_text(bytes);
}

// The companion file a dictionary's header includes, when that file exists beside it. Its
// name comes from the dictionary, so it must stay inside the dictionary's directory.
DslCompanion dsl_companion_of(const std::string& path) {
    using Companion = std::optional<std::string>;
    // The path is captured by value because the callback may run after this function has returned.
    // No include, or a target that is not a regular file, gives an empty companion; a target that
    // cannot be confined or read is an error.
    return [path](const std::optional<std::string>& include) -> Result<Companion> {
        if (!include) return Companion();
        std::string dir = document_dir_of(path);
        OVREN_TRY(std::string target, confine_target(dir, dir.empty() ? "." : dir, *include));
        std::error_code code;
        // The overload with an error code is used so that a file system failure counts as no
        // companion rather than throwing.
        if (!std::filesystem::is_regular_file(target, code)) return Companion();
        OVREN_TRY(std::string bytes, read_bytes_as_io(target));
        return Companion(std::move(bytes));
    };
}

Result<Document> import_dsl_file(const std::string& path) {
    OVREN_TRY(std::string text, read_dsl_text(path));
    return import_dsl_text(std::move(text), dsl_companion_of(path));
}

// An .xml or .tei text goes to the importer its root element names.
Result<Document> import_by_root(std::string_view text, const ImportOptions& options,
                                std::vector<ImportBinary>& binaries) {
    // root owns the characters that name views, so it has to stay alive through the comparisons
    // below. Without a root element the name is empty and the text falls through to the TEI
    // importer.
    std::optional<std::string> root = sniff_xml_root(text);
    std::string_view name = root ? std::string_view(*root) : std::string_view();
    // An html root alone does not settle the format; one of these two tags must also occur
    // somewhere in the text, otherwise it is treated as TEI.
    if (name == "html" && (text.find("<ana ") != std::string_view::npos ||
                           text.find("<se>") != std::string_view::npos))
        return import_rnc(text);
    if (name == "proiel") return import_proiel(text);
    if (name == "annotation") return import_opencorpora(text);
    if (name == "FictionBook") return import_fb2_file(text, binaries);
    if (options.line_milestones) return import_tei(text, std::string_view(*options.line_milestones));
    return import_tei(text);
}

// --- Media beside the output ----------------------------------------------------------------

// The name with "-{n}" put before its extension: image1.png becomes image1-2.png.
std::string numbered_name(const std::string& name, std::size_t n) {
    std::size_t dot = name.rfind('.');
    // Without a dot, or with only a leading one, the whole name is the stem: "cover" becomes
    // "cover-2" and ".png" becomes ".png-2". Only the last dot counts, so "a.tar.gz" becomes
    // "a.tar-2.gz".
    if (dot == std::string::npos || dot == 0) dot = name.size();
    return name.substr(0, dot) + "-" + std::to_string(n) + name.substr(dot);
}

// Whether the path holds exactly these bytes; anything that is not a readable regular file
// does not.
bool holds_bytes(const std::string& path, const std::string& data) {
    std::error_code code;
    // Comparing sizes first avoids reading a file that cannot match. A missing file sets the code
    // and ends here too.
    auto size = std::filesystem::file_size(path, code);
    if (code || size != data.size()) return false;
    Result<std::string> bytes = read_file_bytes(path);
    return bytes.ok() && *bytes == data;
}

// Gives each binary a name, trying its id first and then the id with -2, -3 and so on. A name is
// reused when it already stands for the same bytes, either in this import or on disk, and then
// nothing needs writing. For example, if a.png exists with other bytes and a-2.png is free, the
// binary becomes a-2.png and is marked for writing. Nothing is created here.
Result<std::vector<MediaPlacement>> place_media(const std::string& media_dir,
                                                const std::vector<ImportBinary>& binaries) {
    constexpr std::size_t kMaxTries = 10000;
    std::map<std::string, const std::string*> placed;  // name -> bytes, in this import
    std::vector<MediaPlacement> out;
    out.reserve(binaries.size());
    for (const ImportBinary& b : binaries) {
        MediaPlacement placement;
        for (std::size_t n = 1;; ++n) {
            if (n > kMaxTries)
                return Error::message(display_path(join_path(media_dir, b.id)) +
                                      ": no free name for this media file");
            std::string name = n == 1 ? b.id : numbered_name(b.id, n);
            // Names given out earlier in this import are checked before the disk, because their
            // files have not been written yet and lstat would report them as free.
            if (auto it = placed.find(name); it != placed.end()) {
                if (*it->second != b.data) continue;
                placement = {std::move(name), false};
                break;
            }
            std::string path = join_path(media_dir, name);
            struct stat st {};
            // lstat does not follow links, so even a dangling symbolic link takes the name. Any
            // failure of the call is treated as a free name; the later commit still does not
            // replace a file found there.
            if (::lstat(path.c_str(), &st) != 0) {
                placement = {std::move(name), true};
                break;
            }
            if (S_ISREG(st.st_mode) && holds_bytes(path, b.data)) {
                placement = {std::move(name), false};
                break;
            }
        }
        // The map keeps a pointer into binaries, which must not be changed during the loop. For a
        // name already in the map emplace does nothing, and the bytes are equal in that case.
        placed.emplace(placement.name, &b.data);
        out.push_back(std::move(placement));
    }
    return out;
}

}  // namespace

// Returns only the last extension, without its dot and in its original case: "a.tar.gz" gives "gz"
// and "A.MD" gives "MD". A name such as ".md" has no extension and gives an empty string.
std::string import_extension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    return utf8_lossy(ext);
}

Result<ImportedFile> import_file(const std::string& path, std::string_view extension,
                                 const ImportOptions& options) {
    // text is a view into either read or mapped, so both live at function scope and outlast the
    // importer call. For dsl, dz and docx it stays empty, because their branches below load the
    // file themselves.
    std::string read;
    FileBytes mapped;
    std::string_view text;
    if (reads_as_stored(extension)) {
        OVREN_TRY(mapped, map_import_text(path));
        text = mapped.view();
    } else if (extension != "dsl" && extension != "dz" && extension != "docx") {
        OVREN_TRY(read, read_import_text(path, extension));
        text = read;
    }
    ImportedFile out;
    // A placeholder value: every branch below either assigns it or returns.
    Result<Document> imported = Error::message("");
    if (TextImporter import = text_importer(extension)) {
        imported = import(text);
    } else if (is_conllu_extension(extension)) {
        // The columns and comments the document has no place for are named, never dropped
        // without a word.
        imported = import_conllu(text, &out.unkept);
    } else if (extension == "tanzil") {
        // The scheme defaults to kufan here, but the injection further down still runs only when
        // the caller gave a scheme.
        imported = import_tanzil(text, options.milestone_scheme.value_or("kufan"));
    } else if (extension == "fb2") {
        imported = import_fb2_file(text, out.binaries);
    } else if (extension == "docx") {
        OVREN_TRY(std::string bytes, read_bytes_as_io(path));
        imported = import_docx_file(bytes, out.binaries);
    } else if (extension == "dsl" || extension == "dz") {
        imported = import_dsl_file(path);
    } else if (extension == "xml" || extension == "tei") {
        imported = import_by_root(text, options, out.binaries);
    } else {
        return Error::message(display_path(path) + ": no endomorphosis for the extension `" +
                              std::string(extension) +
                              "` (expected md, html, rst, org, dj, dbk, bib, jats, usfm, tanzil, usx, "
                              "osis, fb2, rnc, opencorpora, proiel, conllu, xml/tei or ovr)");
    }
    if (!imported.ok()) return std::move(imported).error();
    out.document = std::move(imported).value();
    // Milestones are added once the whole document exists, whichever importer built it.
    if (options.milestone_scheme) inject_core_milestones(out.document, *options.milestone_scheme);
    // The ids later become file names inside the media directory, so the check has to come before
    // the binaries leave this function.
    if (std::optional<std::string> unsafe = first_unsafe_binary_id(out.binaries))
        return Error::message(display_path(path) + ": FictionBook binary id `" + *unsafe +
                              "` is not a plain file name");
    return out;
}

// Only sets up the work: the input is opened when produce is called, so a missing file is reported
// then and not here. An empty result means that this combination has no streamed route. A
// milestone scheme rules streaming out because inject_core_milestones works on a finished
// document.
std::optional<StreamedImport> streamed_import(const std::string& path, std::string_view extension,
                                              const ImportOptions& options) {
    if (options.milestone_scheme) return std::nullopt;
    if (is_conllu_extension(extension)) {
        // A sentence at a time, from the mapped input; the mapping is let go once read.
        StreamedImport out;
        out.header.dialektos = kCorpusDialektos;
        // The path is copied because produce outlives this call. The captured unkept pointer
        // refers to the same object as out.unkept, so what the reader notes while producing can be
        // seen through the returned value.
        out.produce = [path, unkept = out.unkept](BlockEvents& events) -> Status {
            OVREN_TRY(FileBytes text, map_import_text(path));
            return import_conllu_blocks(text.view(), unkept.get(), whole_blocks(events));
        };
        return out;
    }
    if (extension == "bib") {
        // Each entry is settled, written and let go as it is read from the mapped file.
        StreamedImport out;
        out.header.dialektos = kBibtexDialektos;
        out.produce = [path](BlockEvents& events) -> Status {
            OVREN_TRY(FileBytes mapped, map_import_text(path));
            return import_bibtex_blocks(mapped.view(), whole_blocks(events));
        };
        return out;
    }
    if (extension != "dsl" && extension != "dz") return std::nullopt;
    StreamedImport out;
    out.header.dialektos = kDslDialektos;
    out.produce = [path](BlockEvents& events) -> Status {
        OVREN_TRY(std::string text, read_dsl_text(path));
        return import_dsl_text_parts(std::move(text), dsl_companion_of(path), events);
    };
    return out;
}

// The extension "ovr" is neither XML nor HTML, so the text is only checked for UTF-8 and not
// converted. The parse works on an NFC form when the compiled text is not already NFC, but the
// text returned is the compiled one, unnormalized.
Result<std::string> import_raw_source(const std::string& path, const std::string& output) {
    OVREN_TRY(std::string text, read_import_text(path, "ovr"));
    OVREN_TRY(std::string deltos, compile_raw_source(text));
    // As for every import, a deltos that would not read back is not written.
    Result<Document> reread = parse_document(is_nfc(deltos) ? deltos : to_nfc(deltos), output);
    if (!reread.ok()) return std::move(reread).error();
    return deltos;
}

// Skips comments, processing instructions and declarations, then returns the name in the first
// remaining tag with any prefix kept. In "<!DOCTYPE r [<!ELEMENT r ANY>]><r/>" the first skip ends
// after ANY, and the next '<' opens the root, giving "r".
std::optional<std::string> sniff_xml_root(std::string_view text) {
    std::size_t pos = 0;
    for (;;) {
        std::size_t lt = text.find('<', pos);
        if (lt == std::string_view::npos) return std::nullopt;
        std::string_view rest = text.substr(lt);
        if (rest.starts_with("<!--")) {
            // Comments need their own end mark, because a '>' may occur inside them.
            std::size_t end = text.find("-->", lt);
            if (end == std::string_view::npos) return std::nullopt;
            pos = end + 3;
        } else if (rest.starts_with("<?") || rest.starts_with("<!")) {
            std::size_t end = text.find('>', lt);
            if (end == std::string_view::npos) return std::nullopt;
            pos = end + 1;
        } else {
            std::size_t i = lt + 1;
            while (i < text.size()) {
                char c = text[i];
                if (c == '/' || c == '>') break;
                // Decoding works on a copy of the index, so when white space ends the name, i
                // still points at it and the name excludes it.
                std::size_t j = i;
                if (is_white_space(decode_utf8(text, j))) break;
                i = std::min(j, text.size());
            }
            return std::string(text.substr(lt + 1, i - lt - 1));
        }
    }
}

// Refuses the two directory names and ids holding a slash, colon or backslash, and returns the
// first such id so that the error can quote it.
std::optional<std::string> first_unsafe_binary_id(const std::vector<ImportBinary>& binaries) {
    for (const ImportBinary& b : binaries)
        if (b.id == "." || b.id == ".." || b.id.find_first_of("/:\\") != std::string::npos) return b.id;
    return std::nullopt;
}

// The media directory sits beside the output, or under the current directory when the output has
// no parent. Renames are keyed by the link text the document uses, for example "media/a.png" to
// "media/a-2.png". Only names are settled here, so links can be corrected before any file is
// written.
Result<ImportMedia> place_import_media(const std::string& output,
                                       const std::vector<ImportBinary>& binaries) {
    ImportMedia media;
    std::string parent = parent_dir_of(output);
    media.directory = join_path(parent.empty() ? "." : parent, "media");
    OVREN_TRY(media.placements, place_media(media.directory, binaries));
    std::set<std::string> seen_ids;
    for (std::size_t k = 0; k < binaries.size(); ++k) {
        // The insert comes first so that each id is recorded even when its name is unchanged. If
        // two binaries share the id a.png with different bytes and get a.png and a-2.png, no
        // rename is recorded and links stay with the first.
        if (!seen_ids.insert(binaries[k].id).second || media.placements[k].name == binaries[k].id)
            continue;
        media.renamed.emplace("media/" + binaries[k].id, "media/" + media.placements[k].name);
    }
    return media;
}

// Descends into the container blocks listed here and changes targets in place. Each target is
// looked up once, so a new name that is itself a key in the map is not renamed a second time.
void retarget_media(Blocks& blocks, const std::map<std::string, std::string>& renamed) {
    for (Block& block : blocks) {
        if (auto* media = block.as<blocks::Enmedia>()) {
            if (auto it = renamed.find(media->target); it != renamed.end()) media->target = it->second;
        } else if (auto* para = block.as<blocks::ParaSimmere>()) {
            retarget_media(para->grammata, renamed);
        } else if (auto* diaphane = block.as<blocks::Paradiaphane>()) {
            retarget_media(diaphane->blocks, renamed);
        } else if (auto* englossis = block.as<blocks::Englossis>()) {
            retarget_media(englossis->blocks, renamed);
        } else if (auto* axioma = block.as<blocks::ParaAxioma>()) {
            retarget_media(axioma->blocks, renamed);
        }
    }
}

// Expects the same binaries, in the same order, that produced the placements. The first failure
// ends the loop, leaving files already written in place. With no binaries, the directory is not
// created either.
Status write_import_media(const ImportMedia& media, const std::vector<ImportBinary>& binaries,
                          const std::function<void(const std::string&)>& placed) {
    if (binaries.empty()) return {};
    std::error_code code;
    std::filesystem::create_directories(media.directory, code);
    if (code) return io_error_at_path(display_path(media.directory), code, system_reason(code));
    // Several binaries can share one file, so the callback is told of each path once. Files that
    // already held the right bytes are reported as well, though nothing is written for them.
    std::set<std::string> told;
    for (std::size_t k = 0; k < binaries.size(); ++k) {
        std::string path = join_path(media.directory, media.placements[k].name);
        if (media.placements[k].write) {
            // Written only where no file is: one that appeared since the names were settled
            // is not replaced.
            Status written = [&]() -> Status {
                OVREN_TRY(AtomicFile file, AtomicFile::create(path));
                OVREN_TRY_STATUS(file.write(binaries[k].data));
                return file.commit(false);
            }();
            if (!written.ok()) return with_path_context(path, std::move(written).error());
        }
        if (told.insert(path).second) placed(path);
    }
    return {};
}

}  // namespace ovren
