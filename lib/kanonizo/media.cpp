// Media collection: every media inclusion is read or fetched, identified by the SHA-256 of
// its bytes, named "m{n}.{ext}" and rewritten to point into the bundle.

#include <unordered_set>

#include "io/io.hpp"
#include "kanonizo.hpp"
#include "unicode/unicode.hpp"

namespace ovren {
namespace {

// Only ASCII letters and digits pass; any byte of a multi-byte UTF-8 character fails, whatever the
// locale.
bool is_ascii_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Only A to Z change, so the bytes of multi-byte characters pass through untouched.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Query and fragment are cut first, then the last path segment is searched for its last dot:
// "img/Photo.JPG?w=2" becomes "img/Photo.JPG", then "Photo.JPG", and yields "jpg".
std::optional<std::string> extension_from_name(std::string_view target) {
    target = target.substr(0, target.find_first_of("?#"));
    std::size_t slash = target.rfind('/');
    std::string_view segment = slash == std::string_view::npos ? target : target.substr(slash + 1);
    std::size_t dot = segment.rfind('.');
    // A segment that only begins with a dot, such as ".png", is a name without an extension.
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    std::string_view ext = segment.substr(dot + 1);
    // The result becomes part of a bundle file name, so it is held to 1 to 8 ASCII letters or
    // digits; anything else leaves the choice to the next source.
    if (ext.empty() || ext.size() > 8) return std::nullopt;
    for (char c : ext)
        if (!is_ascii_alnum(c)) return std::nullopt;
    return ascii_lower(ext);
}

// Parameters after the semicolon are ignored and case does not matter: "Image/PNG; q=1" gives
// "png". An unlisted type yields nothing, so that the bytes decide.
std::optional<std::string> extension_from_content_type(const std::optional<std::string>& type) {
    if (!type) return std::nullopt;
    std::string_view value = *type;
    value = value.substr(0, value.find(';'));
    std::string key = ascii_lower(trim_white_space(value));
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {"image/png", "png"},        {"image/jpeg", "jpg"},     {"image/gif", "gif"},
        {"image/webp", "webp"},      {"image/svg+xml", "svg"},  {"application/pdf", "pdf"},
        {"text/plain", "txt"},
    };
    for (const auto& [name, ext] : kTypes)
        if (key == name) return std::string(ext);
    return std::nullopt;
}

std::string extension_from_bytes(std::string_view bytes) {
    if (bytes.size() >= 8 && bytes.starts_with(std::string_view("\x89PNG\r\n\x1A\n", 8))) return "png";
    if (bytes.size() >= 3 && bytes.starts_with("\xFF\xD8\xFF")) return "jpg";
    if (bytes.starts_with("GIF8")) return "gif";
    if (bytes.starts_with("%PDF")) return "pdf";
    // RIFF is a container for several formats, so the form type at offset 8 must match too. The
    // size test comes first because substr(8, 4) throws on fewer than 8 bytes.
    if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return "webp";
    std::string_view head = bytes.substr(0, 256);
    // Characters are decoded only once the head is known to be valid UTF-8; other content falls
    // through to "bin".
    if (is_valid_utf8(head)) {
        std::string_view rest = head;
        // Leading white space in the Unicode sense.
        std::size_t i = 0;
        while (i < rest.size()) {
            // Decoding advances j, and i follows only past white space, so i stops at the start of
            // the first other character.
            std::size_t j = i;
            if (!is_white_space(decode_utf8(rest, j))) break;
            i = j;
        }
        rest.remove_prefix(i);
        if (rest.starts_with("<?xml") || rest.starts_with("<svg")) return "svg";
    }
    return "bin";
}

// Walks depth first with one shared list, so the numbers run on through nested blocks in document
// order. The first failure ends the walk, and targets rewritten before it stay rewritten. A target
// included twice gives two entries with two names.
Status collect_in(Blocks& blocks, const std::string& document_dir,
                  const TransclusionContext& context, std::vector<MediaEntry>& media) {
    for (Block& block : blocks) {
        if (auto* s = block.as<blocks::ParaSimmere>()) {
            OVREN_TRY_STATUS(collect_in(s->grammata, document_dir, context, media));
        } else if (auto* d = block.as<blocks::Paradiaphane>()) {
            OVREN_TRY_STATUS(collect_in(d->blocks, document_dir, context, media));
        } else if (auto* g = block.as<blocks::Englossis>()) {
            OVREN_TRY_STATUS(collect_in(g->blocks, document_dir, context, media));
        } else if (auto* m = block.as<blocks::Enmedia>()) {
            std::string bytes;
            std::optional<std::string> content_type;
            if (!is_url_target(m->target)) {
                OVREN_TRY(std::string path, confine_target(document_dir, document_dir, m->target));
                OVREN_TRY(bytes, read_file_bytes(path));
            } else {
                OVREN_TRY(FetchedResource fetched,
                          fetch_with_retries(context.fetcher, context.fetch_settings, m->target));
                bytes = std::move(fetched.body);
                content_type = std::move(fetched.content_type);
            }
            MediaEntry entry;
            // The order matters from here on: the hash and the extension read the bytes and the
            // original target, which are then moved into the entry, and the new target needs the
            // finished name.
            entry.sha256 = sha256_hex(bytes);
            entry.name = "m" + std::to_string(media.size() + 1) + "." +
                         media_extension(m->target, content_type, bytes);
            entry.source = std::move(m->target);
            m->target = "media/" + entry.name;
            entry.bytes = std::move(bytes);
            media.push_back(std::move(entry));
        }
    }
    return {};
}

// Every media target of the blocks, in document order, descending where collection does.
void gather_media_targets(const Blocks& blocks, std::vector<std::string_view>& targets) {
    // The views point into the blocks' own targets, so the blocks must stay alive and unchanged
    // while the list is used.
    for (const Block& block : blocks) {
        if (auto* s = block.as<blocks::ParaSimmere>()) gather_media_targets(s->grammata, targets);
        else if (auto* d = block.as<blocks::Paradiaphane>()) gather_media_targets(d->blocks, targets);
        else if (auto* g = block.as<blocks::Englossis>()) gather_media_targets(g->blocks, targets);
        else if (auto* m = block.as<blocks::Enmedia>()) targets.push_back(m->target);
    }
}

}  // namespace

// Moves the bytes out of the entries, which keep their name, source and hash but no longer their
// content.
std::vector<ExportMedia> take_export_media(std::vector<MediaEntry>& media,
                                           const std::string& document_dir) {
    std::vector<ExportMedia> out;
    out.reserve(media.size());
    for (MediaEntry& entry : media) {
        ExportMedia item{"media/" + entry.name, std::move(entry.bytes), {}};
        // Only a local source gets a path; for a URL, or a target that cannot be confined, the
        // field keeps its default and the item is exported all the same.
        if (!is_url_target(entry.source)) {
            Result<std::string> path = confine_target(document_dir, document_dir, entry.source);
            if (path.ok()) item.source_path = std::move(path).value();
        }
        out.push_back(std::move(item));
    }
    return out;
}

// Works on blocks whose targets still name their sources: each item is keyed by the target as
// written, not by a "media/" name. URLs, targets that cannot be confined and unreadable files are
// left out without an error.
std::vector<ExportMedia> read_export_media(const Blocks& blocks, const std::string& document_dir) {
    std::vector<std::string_view> targets;
    gather_media_targets(blocks, targets);
    std::vector<ExportMedia> out;
    std::unordered_set<std::string_view> seen;
    for (std::string_view target : targets) {
        // A repeated target is read once, at its first place in the document.
        if (is_url_target(target) || !seen.insert(target).second) continue;
        Result<std::string> path = confine_target(document_dir, document_dir, std::string(target));
        if (!path.ok()) continue;
        Result<std::string> bytes = read_file_bytes(*path);
        if (!bytes.ok()) continue;
        out.push_back({std::string(target), std::move(bytes).value(), std::move(path).value()});
    }
    return out;
}

// The target's name wins over the declared type, and that over the bytes: "chart.PNG" served as
// image/jpeg gives "png". The last step has "bin" to fall back on, so there is a result for any
// input.
std::string media_extension(std::string_view target, const std::optional<std::string>& content_type,
                            std::string_view bytes) {
    if (auto ext = extension_from_name(target)) return *ext;
    if (auto ext = extension_from_content_type(content_type)) return *ext;
    return extension_from_bytes(bytes);
}

// On failure the entries gathered so far are discarded, though some targets in the blocks may
// already point into the bundle.
Result<std::vector<MediaEntry>> collect_media(Blocks& blocks, const std::string& document_dir,
                                              const TransclusionContext& context) {
    std::vector<MediaEntry> media;
    OVREN_TRY_STATUS(collect_in(blocks, document_dir, context, media));
    return media;
}

}  // namespace ovren
