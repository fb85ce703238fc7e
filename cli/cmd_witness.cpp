// The witness subcommands: `collate` and `zygo` load witness kanons and write the one
// document that witness alignment builds from them; `quasialign` inserts quasi-milestones
// into its inputs and rewrites them, through temporary files, in place or into a directory.
#include <filesystem>
#include <iostream>
#include <set>

#include "commands.hpp"
#include "io/io.hpp"
#include "parser/parser.hpp"
#include "scan/scan.hpp"
#include "unicode/unicode.hpp"
#include "writer/writer.hpp"
#include "zygosis/zygosis.hpp"

namespace ovren::cli {
namespace {

Result<std::vector<Witness>> load_witnesses(const std::vector<std::string>& files,
                                            const std::vector<std::string>& ids) {
    if (files.size() != ids.size())
        return Error::message(std::to_string(files.size()) + " files but " +
                              std::to_string(ids.size()) +
                              " ids (--as takes one id per file)");
    std::vector<Witness> witnesses;
    witnesses.reserve(files.size());
    for (std::size_t k = 0; k < files.size(); ++k) {
        OVREN_TRY(Document kanon, parse_document_file(files[k]));
        witnesses.push_back(Witness{ids[k], std::move(kanon)});
    }
    return witnesses;
}

// The inputs a woven or collated document came from, for errors.
std::string inputs_label(const std::vector<std::string>& files) {
    std::string label;
    for (const std::string& f : files) label += (label.empty() ? "" : ", ") + f;
    return label;
}

Status write_document(const std::string& output, const Document& document,
                      const std::vector<std::string>& inputs) {
    OVREN_TRY(std::string text, write_brachygraphic_proven(document, {inputs_label(inputs), output}));
    OVREN_TRY_STATUS(write_text_output(output, std::move(text)));
    std::cout << display_path(output) << '\n';
    return {};
}

void collect_inline_schemes(const Inlines& inlines, std::set<std::string>& schemes) {
    for (const Inline& node : inlines) {
        if (const auto* m = node.as<inlines::Milestone>())
            schemes.insert(m->scheme);
        else if (const auto* e = node.as<inlines::EndoSimmere>())
            collect_inline_schemes(e->content, schemes);
        else if (const auto* d = node.as<inlines::Diaphane>())
            collect_inline_schemes(d->content, schemes);
    }
}

// The schemes of the milestones in running text and verse lines (not in lemmas,
// hypographs, verbatim or englossis blocks).
void collect_milestone_schemes(const Blocks& blocks, std::set<std::string>& schemes) {
    for (const Block& block : blocks) {
        if (const auto* p = block.as<blocks::Paragraph>()) {
            collect_inline_schemes(p->inlines, schemes);
        } else if (const auto* s = block.as<blocks::ParaSimmere>()) {
            collect_milestone_schemes(s->grammata, schemes);
        } else if (const auto* v = block.as<blocks::Stichoi>()) {
            for (const Strophe& strophe : v->strophes)
                for (const StichosLine& line : strophe) collect_inline_schemes(line, schemes);
        } else if (const auto* d = block.as<blocks::Paradiaphane>()) {
            collect_milestone_schemes(d->blocks, schemes);
        }
    }
}

Result<std::string> settle_scheme(const Quasialign& cmd, const std::vector<Document>& documents) {
    if (cmd.scheme) return *cmd.scheme;
    std::set<std::string> schemes;
    for (const Document& d : documents) collect_milestone_schemes(d.blocks, schemes);
    if (schemes.empty()) return Error::message("no milestones found; nothing to quasialign");
    if (schemes.size() > 1) {
        std::string list;
        for (const std::string& s : schemes) {
            if (!list.empty()) list += ", ";
            list += s;
        }
        return Error::message("several milestone schemes present (" + list +
                              "); pick one with --scheme");
    }
    return *schemes.begin();
}

std::vector<std::string> outputs_in_directory(const std::vector<std::string>& inputs,
                                              const std::string& directory) {
    std::vector<std::string> targets;
    targets.reserve(inputs.size());
    for (const std::string& input : inputs) {
        std::string_view name = file_name_of(input);
        std::filesystem::path target(directory);
        target /= name.empty() ? std::string_view(input) : name;
        targets.push_back(target.string());
    }
    return targets;
}

// Two inputs that would be rewritten to one file: one result would silently replace the
// other, so the run is refused before anything is written.
Status check_distinct_targets(const std::vector<std::string>& inputs,
                              const std::vector<std::string>& targets) {
    namespace fs = std::filesystem;
    for (std::size_t a = 0; a < targets.size(); ++a) {
        for (std::size_t b = a + 1; b < targets.size(); ++b) {
            std::error_code ec;
            bool same = fs::path(targets[a]).lexically_normal() ==
                            fs::path(targets[b]).lexically_normal() ||
                        fs::equivalent(targets[a], targets[b], ec);
            if (!same) continue;
            return Error::message("`" + display_path(inputs[a]) + "` and `" +
                                  display_path(inputs[b]) + "` would both be written to `" +
                                  display_path(targets[b]) + "`");
        }
    }
    return {};
}

bool has_comment(std::string_view text) {
    for (const ScanToken& token : scan_lines(text))
        if (token.kind == TokenKind::Comment) return true;
    return false;
}

}  // namespace

Status run_collate(Collate cmd) {
    OVREN_TRY(std::vector<Witness> witnesses, load_witnesses(cmd.files, cmd.ids));
    OVREN_TRY(Document collated, collate_witnesses(witnesses, cmd.scheme, cmd.base));
    return write_document(cmd.output, collated, cmd.files);
}

Status run_zygo(Zygo cmd) {
    OVREN_TRY(std::vector<Witness> witnesses, load_witnesses(cmd.files, cmd.ids));
    OVREN_TRY(Document zygoma, weave_zygoma(witnesses, cmd.scheme, cmd.split));
    return write_document(cmd.output, zygoma, cmd.files);
}

Status run_quasialign(Quasialign cmd) {
    std::vector<std::string> targets =
        cmd.output_dir ? outputs_in_directory(cmd.files, *cmd.output_dir) : cmd.files;
    OVREN_TRY_STATUS(check_distinct_targets(cmd.files, targets));

    std::vector<Document> documents;
    std::vector<bool> comments;
    documents.reserve(cmd.files.size());
    for (const std::string& file : cmd.files) {
        OVREN_TRY(std::string text, read_input_text(file));
        comments.push_back(has_comment(text));
        OVREN_TRY(Document document, parse_document(to_nfc(std::move(text)), file));
        documents.push_back(std::move(document));
    }
    OVREN_TRY(std::string scheme, settle_scheme(cmd, documents));
    OVREN_TRY(QuasialignOutcome outcome,
              quasialign_documents(documents, scheme, cmd.max_segment, cmd.prefix,
                                   cmd.cut_prefix, cmd.refine));

    if (cmd.output_dir) {
        std::error_code ec;
        std::filesystem::create_directories(*cmd.output_dir, ec);
        if (ec) return io_error_at_path(*cmd.output_dir, ec, system_reason(ec));
    }

    // Every text is proven, and every file written in full, before the first target is
    // replaced; a failure before that leaves every target as it was and removes the
    // temporary files made so far.
    std::vector<std::string> texts;
    texts.reserve(documents.size());
    for (std::size_t k = 0; k < documents.size(); ++k) {
        OVREN_TRY(std::string text, write_brachygraphic_proven(documents[k], {cmd.files[k], cmd.files[k]}));
        texts.push_back(std::move(text));
    }
    std::vector<AtomicFile> files;
    files.reserve(documents.size());
    for (std::size_t k = 0; k < documents.size(); ++k) {
        Status written = [&]() -> Status {
            OVREN_TRY(AtomicFile file, AtomicFile::create(targets[k]));
            OVREN_TRY_STATUS(file.write(texts[k]));
            OVREN_TRY_STATUS(file.finish());
            files.push_back(std::move(file));
            return {};
        }();
        if (!written.ok()) return with_path_context(targets[k], std::move(written).error());
    }

    for (std::size_t k = 0; k < documents.size(); ++k) {
        if (!cmd.output_dir && comments[k])
            std::cerr << "ovren: " << display_path(cmd.files[k])
                      << ": comments in the source are dropped by the in-place rewrite (use "
                         "--output-dir to keep the source)\n";
        Status committed = files[k].commit();
        if (!committed.ok()) return with_path_context(targets[k], std::move(committed).error());
        std::cout << display_path(targets[k]) << ": " << outcome.inserted[k]
                  << " quasi-milestone(s) inserted\n";
    }
    for (const std::string& coordinate : outcome.untouched)
        std::cerr << "ovren: `" << coordinate << "` already carries quasi cuts; left untouched\n";
    return {};
}

}  // namespace ovren::cli
