// Loading a deltos with its transclusions, local and remote, and keeping every local target
// inside the input document's directory.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "io/io.hpp"
#include "kanonizo.hpp"
#include "parser/parser.hpp"
#include "source/load_session.hpp"
#include "unicode/unicode.hpp"

namespace ovren {
namespace {

namespace fs = std::filesystem;

std::vector<std::string_view> path_components(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        if (j > i) parts.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    return parts;
}

// Both paths absolute and free of "." and ".."; compared component by component.
bool starts_with_components(const std::string& path, const std::string& prefix) {
    std::vector<std::string_view> a = path_components(path);
    std::vector<std::string_view> b = path_components(prefix);
    return b.size() <= a.size() && std::equal(b.begin(), b.end(), a.begin());
}

// What one run has worked out about paths, kept in its loading session: a document that
// transcludes many files in one directory resolves that directory once, not once per file and
// component.
constexpr const char* kCurrentDirectoryKey = "current directory\n";
constexpr const char* kRealDirectoryKey = "real directory\n";

std::string current_directory() {
    LoadScope scope;
    if (const auto* kept = scope.session().find<std::string>(kCurrentDirectoryKey)) return *kept;
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) return "/";  // not kept: the next call tries again
    return scope.session().keep(kCurrentDirectoryKey, cwd.string());
}

// The path joined to the working directory, where it is relative.
std::string absolute_path(const std::string& path) {
    return !path.empty() && path.front() == '/' ? path : join_path(current_directory(), path);
}

// A directory's real path and the directory it named when it was worked out.
struct RealDirectory {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
};

// The real path of an existing directory, as fs::canonical gives it. It is worked out once per
// run and, at each later use, kept only while the name still leads to the same directory: one
// stat where the whole path would be read again, and a directory swapped for another (or for
// a link) during the run is resolved anew, as it would have been without the memo.
std::optional<std::string> real_directory(const std::string& directory) {
    struct stat named {};
    if (::stat(directory.c_str(), &named) != 0) return std::nullopt;
    LoadScope scope;
    const std::string key = kRealDirectoryKey + directory;
    if (const auto* kept = scope.session().find<RealDirectory>(key))
        if (kept->device == named.st_dev && kept->inode == named.st_ino) return kept->path;
    std::error_code ec;
    fs::path real = fs::canonical(fs::path(directory), ec);
    struct stat resolved {};
    if (ec || ::stat(real.c_str(), &resolved) != 0) return std::nullopt;
    return scope.session().keep(key, RealDirectory{real.string(), resolved.st_dev, resolved.st_ino}).path;
}

// fs::canonical (`weakly` false) or fs::weakly_canonical (true) of an absolute path. A path
// whose last component is an existing entry other than a symbolic link is that entry in the
// real path of its directory; any other path is resolved whole.
std::string real_path(const std::string& path, bool weakly, std::error_code& ec) {
    ec.clear();
    const std::size_t slash = path.rfind('/');
    const std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    struct stat st {};
    if (slash != std::string::npos && !name.empty() && name != "." && name != ".." &&
        ::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        if (std::optional<std::string> directory = real_directory(path.substr(0, slash == 0 ? 1 : slash)))
            return join_path(*directory, std::string(name));
    }
    fs::path real = weakly ? fs::weakly_canonical(fs::path(path), ec) : fs::canonical(fs::path(path), ec);
    return real.string();
}

// Counts one transcluded text against the run's loading budget.
Status charge_load(std::uint64_t bytes) {
    LoadScope scope;
    return scope.session().charge(bytes);
}

Status descend(IncludeStacks& stacks) {
    if (++stacks.depth > MAX_TRANSCLUSION_DEPTH)
        return Error::message("transcluded documents nest blocks deeper than " +
                              std::to_string(MAX_TRANSCLUSION_DEPTH) + " levels");
    return {};
}

// Walks a child list one level deeper.
Status expand_children(Blocks& blocks, const TransclusionBase& base, const std::string& local_dir,
                       IncludeStacks& stacks, const TransclusionContext& context) {
    OVREN_TRY_STATUS(descend(stacks));
    Status status = expand_transclusions(blocks, base, local_dir, stacks, context);
    --stacks.depth;
    return status;
}

// The name under which a remote document is parsed: its URL's last segment in the local
// directory. A segment that would name a directory ("", ".", "..") becomes "remote.ovd", so
// that the dialektos is always looked up in the local directory itself.
std::string remote_local_name(const std::string& url, const std::string& local_dir) {
    std::size_t slash = url.rfind('/');
    std::string segment = slash == std::string::npos ? url : url.substr(slash + 1);
    if (segment.empty() || segment == "." || segment == "..") segment = "remote.ovd";
    return join_path(local_dir, segment);
}

Result<Block> transclude_anaphor(const std::string& target, const TransclusionBase& base,
                                 const std::string& local_dir, IncludeStacks& stacks,
                                 const TransclusionContext& context) {
    // The anaphor becomes an englossis block whose blocks lie one level deeper.
    OVREN_TRY_STATUS(descend(stacks));
    Result<Document> loaded = [&]() -> Result<Document> {
        if (is_url_target(target)) return transclude_remote(target, local_dir, stacks, context);
        if (base.kind == TransclusionBase::Kind::Remote)
            return transclude_remote(resolve_remote_target(base.location, target), local_dir,
                                     stacks, context);
        OVREN_TRY(std::string path, confine_target(context.document_dir, base.location, target));
        return load_and_transclude(path, stacks, context);
    }();
    --stacks.depth;
    if (!loaded.ok()) return std::move(loaded).error();
    Document& doc = loaded.value();
    return Block(blocks::Englossis{std::move(doc.dialektos), std::move(doc.blocks), {}});
}

Result<Block> transclude_verbatim(const std::string& target, const TransclusionBase& base,
                                  const TransclusionContext& context) {
    std::string text;
    if (!is_url_target(target) && base.kind == TransclusionBase::Kind::Local) {
        OVREN_TRY(std::string path, confine_target(context.document_dir, base.location, target));
        OVREN_TRY(text, read_file_bytes(path));
        OVREN_TRY_STATUS(charge_load(text.size()));
        if (!is_valid_utf8(text))
            return resource_read_error(path, "stream did not contain valid UTF-8");
    } else {
        std::string url =
            is_url_target(target) ? target : resolve_remote_target(base.location, target);
        OVREN_TRY(FetchedResource fetched,
                  fetch_with_retries(context.fetcher, context.fetch_settings, url));
        OVREN_TRY_STATUS(charge_load(fetched.body.size()));
        if (!is_valid_utf8(fetched.body)) {
            Error e(ErrorKind::InvalidUtf8);
            e.push_chain(url);
            return e;
        }
        text = std::move(fetched.body);
    }
    if (!text.empty() && text.back() != '\n') text += '\n';
    return Block(blocks::Enlexis{std::move(text), {}});
}

}  // namespace

bool is_url_target(std::string_view target) {
    return target.starts_with("http://") || target.starts_with("https://");
}

std::string document_dir_of(const std::string& path) {
    std::size_t end = path.size();
    while (end > 0 && path[end - 1] == '/') --end;
    if (end == 0) return ".";  // an empty path or a root has no parent
    std::size_t slash = path.rfind('/', end - 1);
    if (slash == std::string::npos) return "";
    std::size_t dir_end = slash;
    while (dir_end > 0 && path[dir_end - 1] == '/') --dir_end;
    if (dir_end == 0) return "/";
    return path.substr(0, dir_end);
}

std::string normalize_path_lexically(const std::string& path) {
    std::string absolute = path;
    if (absolute.empty() || absolute.front() != '/') absolute = join_path(current_directory(), path);
    std::vector<std::string_view> kept;
    for (std::string_view part : path_components(absolute)) {
        if (part == ".") continue;
        if (part == "..") {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }
    std::string out;
    for (std::string_view part : kept) {
        out += '/';
        out += part;
    }
    return out.empty() ? "/" : out;
}

Error resource_read_error(std::string_view path, std::string_view reason) {
    return Error(ErrorKind::MissingResource, display_path(path) + ": " + std::string(reason));
}

Error target_refusal_error(const std::string& document_dir, std::string_view target,
                           std::string_view reason) {
    std::string dir = document_dir.empty() ? "the document's directory" : display_path(document_dir);
    return Error(ErrorKind::MissingResource, std::string(target) + ": " + std::string(reason) +
                                                 " (targets must stay inside " + dir + ")");
}

Result<std::string> confine_target(const std::string& document_dir, const std::string& base_dir,
                                   const std::string& target) {
    if (!target.empty() && target.front() == '/')
        return target_refusal_error(document_dir, target, "absolute targets are refused");
    std::string joined = join_path(base_dir, target);
    std::string root = document_dir.empty() ? "." : document_dir;
    if (!starts_with_components(normalize_path_lexically(joined), normalize_path_lexically(root)))
        return target_refusal_error(document_dir, target,
                                    "the target escapes the document directory");
    // Symbolic links inside the directory may point out of it: check where the joined path
    // really leads. A path that cannot be resolved is left to the read, which then fails.
    std::error_code ec_target, ec_root;
    const std::string real_target = real_path(absolute_path(joined), true, ec_target);
    const std::string absolute_root = absolute_path(root);
    std::optional<std::string> root_directory = real_directory(absolute_root);
    const std::string real_root = root_directory ? *root_directory : real_path(absolute_root, true, ec_root);
    if (!ec_target && !ec_root && !starts_with_components(real_target, real_root))
        return target_refusal_error(document_dir, target,
                                    "the target escapes the document directory");
    return joined;
}

Result<Document> load_and_transclude(const std::string& path, IncludeStacks& stacks,
                                     const TransclusionContext& context) {
    std::error_code ec;
    std::string key = real_path(absolute_path(path), false, ec);
    if (ec) return resource_read_error(path, system_reason(ec));
    if (std::find(stacks.files.begin(), stacks.files.end(), key) != stacks.files.end())
        return Error(ErrorKind::TransclusionCycle, display_path(key));
    stacks.files.push_back(key);

    // The input's own bytes may come mapped and checked already.
    FileBytes* const input = stacks.files.size() == 1 ? context.input : nullptr;
    bool transcludes = true;  // unless the parse says it does not
    Result<Document> parsed = [&]() -> Result<Document> {
        // The tree copies what it keeps: the file's bytes are needed only while it is read.
        FileBytes mapped;
        FileBytes* file = input;
        if (!file) {
            OVREN_TRY(mapped, map_file_bytes(path));
            file = &mapped;
        }
        std::string_view bytes = file->view();
        OVREN_TRY_STATUS(charge_load(bytes.size()));
        if (file == &mapped && !is_valid_utf8(bytes)) return Error(ErrorKind::InvalidUtf8);
        if (!is_nfc(bytes)) return parse_document(to_nfc(std::string(bytes)), path);
        // Read in place, the pages the parse has gone past are given back as it goes.
        Blocks blocks;
        const std::function<void(const Block&)>* told = stacks.files.size() == 1 && context.top_block
                                                            ? &context.top_block
                                                            : nullptr;
        OVREN_TRY(ParseResult read, parse_document_streamed(
                                        bytes, path,
                                        [&blocks, told](Block&& block) {
                                            blocks.push_back(std::move(block));
                                            if (told) (*told)(blocks.back());
                                            return Status{};
                                        },
                                        [file](const char* front) { file->release_before(front); }));
        transcludes = read.anaphora;
        read.document.blocks = std::move(blocks);
        return std::move(read.document);
    }();
    if (input) *input = FileBytes();
    OVREN_TRY(Document document, std::move(parsed));

    // A text read at the top that transcludes nothing is left as it is: the reader nests its
    // blocks no deeper than transcluded documents may.
    if (!transcludes && stacks.depth == 0) {
        stacks.files.pop_back();
        return document;
    }
    std::string including_dir = document_dir_of(path);
    Status expanded = expand_transclusions(
        document.blocks, TransclusionBase{TransclusionBase::Kind::Local, including_dir},
        including_dir, stacks, context);
    if (!expanded.ok()) {
        Error e = std::move(expanded).error();
        e.push_chain(path);
        return e;
    }
    stacks.files.pop_back();
    return document;
}

Result<Document> transclude_remote(const std::string& url, const std::string& local_dir,
                                   IncludeStacks& stacks, const TransclusionContext& context) {
    if (std::find(stacks.urls.begin(), stacks.urls.end(), url) != stacks.urls.end())
        return Error(ErrorKind::TransclusionCycle, url);
    stacks.urls.push_back(url);

    OVREN_TRY(FetchedResource fetched, fetch_with_retries(context.fetcher, context.fetch_settings, url));
    OVREN_TRY_STATUS(charge_load(fetched.body.size()));
    if (!is_valid_utf8(fetched.body)) {
        Error e(ErrorKind::InvalidUtf8);
        e.push_chain(url);
        return e;
    }
    std::string text = to_nfc(std::move(fetched.body));
    Result<Document> parsed = parse_document(text, remote_local_name(url, local_dir));
    if (!parsed.ok()) {
        Error e = std::move(parsed).error();
        e.push_chain(url);
        return e;
    }
    Document document = std::move(parsed).value();
    Status expanded = expand_transclusions(
        document.blocks, TransclusionBase{TransclusionBase::Kind::Remote, url}, local_dir, stacks,
        context);
    if (!expanded.ok()) {
        Error e = std::move(expanded).error();
        e.push_chain(url);
        return e;
    }
    stacks.urls.pop_back();
    return document;
}

Status expand_transclusions(Blocks& blocks, const TransclusionBase& base,
                            const std::string& local_dir, IncludeStacks& stacks,
                            const TransclusionContext& context) {
    for (Block& block : blocks) {
        if (auto* s = block.as<blocks::ParaSimmere>()) {
            OVREN_TRY_STATUS(expand_children(s->grammata, base, local_dir, stacks, context));
        } else if (auto* d = block.as<blocks::Paradiaphane>()) {
            OVREN_TRY_STATUS(expand_children(d->blocks, base, local_dir, stacks, context));
        } else if (auto* g = block.as<blocks::Englossis>()) {
            OVREN_TRY_STATUS(expand_children(g->blocks, base, local_dir, stacks, context));
        } else if (auto* a = block.as<blocks::ParaAxioma>()) {
            OVREN_TRY_STATUS(expand_children(a->blocks, base, local_dir, stacks, context));
        } else if (auto* m = block.as<blocks::Enmedia>()) {
            if (base.kind == TransclusionBase::Kind::Remote && !is_url_target(m->target))
                m->target = resolve_remote_target(base.location, m->target);
        } else if (auto* t = block.as<blocks::Anaphor>()) {
            std::string target = t->target;
            OVREN_TRY(block, transclude_anaphor(target, base, local_dir, stacks, context));
        } else if (auto* v = block.as<blocks::AnaphorEnlexis>()) {
            std::string target = v->target;
            OVREN_TRY(block, transclude_verbatim(target, base, context));
        }
    }
    return {};
}

std::string resolve_remote_target(std::string_view base, std::string_view target) {
    std::size_t scheme = base.find("://");
    std::size_t search_from = scheme == std::string_view::npos ? 0 : scheme + 3;
    std::size_t origin_end = base.find('/', search_from);
    if (origin_end == std::string_view::npos) origin_end = base.size();
    std::string_view origin = base.substr(0, origin_end);
    std::string_view rest = base.substr(origin_end);
    std::string_view base_path = rest.substr(0, rest.find_first_of("?#"));

    std::string merged;
    if (target.starts_with('/')) {
        merged = target;
    } else if (std::size_t slash = base_path.rfind('/'); slash != std::string_view::npos) {
        merged.append(base_path.substr(0, slash + 1));
        merged.append(target);
    } else {
        merged = "/";
        merged.append(target);
    }

    std::vector<std::string_view> kept;
    std::string_view path = merged;
    std::size_t first = path.find('/');
    path = first == std::string_view::npos ? std::string_view() : path.substr(first + 1);
    bool more = first != std::string_view::npos;
    while (more) {
        std::size_t cut = path.find('/');
        std::string_view piece = path.substr(0, cut);
        if (piece == "..") {
            if (!kept.empty()) kept.pop_back();
        } else if (piece != ".") {
            kept.push_back(piece);
        }
        if (cut == std::string_view::npos) more = false;
        else path.remove_prefix(cut + 1);
    }

    std::string out(origin);
    out += '/';
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) out += '/';
        out.append(kept[i]);
    }
    return out;
}

}  // namespace ovren
