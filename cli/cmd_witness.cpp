// The witness subcommands: `collate` and `zygo` load witness kanons and write the one
// document that witness alignment builds from them; `quasialign` inserts quasi-milestones
// into its inputs and rewrites them, through temporary files, in place or into a directory.
#include <filesystem>
#include <iostream>

#include "commands.hpp"
#include "dialektos/dialektos.hpp"
#include "io/io.hpp"
#include "parser/parser.hpp"
#include "scan/scan.hpp"
#include "unicode/unicode.hpp"
#include "writer/writer.hpp"
#include "zygosis/zygosis.hpp"

namespace ovren::cli {
namespace {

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

// The apparatus is written as manuscript notes, the para-sim "^!". When the dialektos the
// written document reads back in (resolved beside the output) has no such sim and the
// collation found differences, the notes could not be read back: that is refused naming
// the missing sim, before anything is written.
Status check_apparatus_sim(const Collate& cmd, const Document& collated, const Document& base) {
    Result<Dialektos> dialektos = resolve_dialektos_near(parent_dir_of(cmd.output), collated.dialektos);
    if (!dialektos.ok()) return {};  // the proof of the written text names what fails
    const SimDef* sim = find_sim_by_symbol(*dialektos, "^!");
    if ((sim != nullptr && sim->symbol == "^!" && sim->para() != nullptr) ||
        collated.blocks == base.blocks)
        return {};
    return Error::message(inputs_label(cmd.files) + ": the witnesses differ, and collate writes " +
                          "their apparatus as manuscript notes (`^!`), which dialektos `" +
                          collated.dialektos + "` does not define; collate witnesses written " +
                          "in a dialektos that does, such as zaduvovodi");
}

}  // namespace

Status run_collate(Collate cmd) {
    OVREN_TRY(std::vector<Witness> witnesses, load_witnesses(cmd.files, cmd.ids));
    OVREN_TRY(Document collated, collate_witnesses(witnesses, cmd.scheme, cmd.base));
    for (const Witness& w : witnesses)
        if (w.id == cmd.base) OVREN_TRY_STATUS(check_apparatus_sim(cmd, collated, w.kanon));
    return write_document(cmd.output, collated, cmd.files);
}

Status run_zygo(Zygo cmd) {
    OVREN_TRY(std::vector<Witness> witnesses, load_witnesses(cmd.files, cmd.ids));
    OVREN_TRY(Document zygoma, weave_zygoma(witnesses, cmd.scheme, cmd.split));
    return write_document(cmd.output, zygoma, cmd.files);
}

Status run_quasialign(Quasialign cmd) {
    std::vector<std::string> targets =
        cmd.output_dir ? paths_in_directory(cmd.files, *cmd.output_dir) : cmd.files;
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
    std::string scheme;
    if (cmd.scheme) {
        scheme = *cmd.scheme;
    } else {
        OVREN_TRY(scheme, sole_milestone_scheme(documents));
    }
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
