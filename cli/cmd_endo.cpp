// The `endo` subcommand: import one file of an outside format as a deltos. The import may
// add milestones, its result is checked for a canonical spelling and written
// brachygraphically, and the media an import carries are written into "media" beside the
// output.
#include <filesystem>
#include <iostream>

#include "commands.hpp"
#include "import/import.hpp"
#include "io/io.hpp"
#include "writer/writer.hpp"

namespace ovren::cli {

namespace {

// The import, with what it could not keep named on the error stream.
Result<ImportedFile> import_reported(const Endo& cmd, const std::string& extension) {
    OVREN_TRY(ImportedFile imported,
              import_file(cmd.file, extension, {cmd.milestone_scheme, cmd.line_milestones}));
    if (!imported.unkept.empty())
        std::cerr << "ovren: " << display_path(cmd.file) << ": not kept in the document: "
                  << imported.unkept << "\n";
    return imported;
}

// Puts the proven text in place of the output.
Status commit_output(const std::string& output, AtomicFile& written) {
    Status committed = written.commit();
    if (!committed.ok()) return with_path_context(output, std::move(committed).error());
    return {};
}

}  // namespace

Status run_endo(Endo cmd) {
    const std::string extension = import_extension(cmd.file);
    OVREN_TRY(std::string output,
              resolve_output_path(cmd.file, cmd.output, replace_extension(cmd.file, "ovd")));
    if (extension == "ovr") {
        OVREN_TRY(std::string deltos, import_raw_source(cmd.file, output));
        OVREN_TRY_STATUS(write_text_output(output, std::move(deltos)));
        std::cout << display_path(output) << '\n';
        return {};
    }

    // Where the text is held (an output written directly), it is reserved at twice the input's
    // size: its growth would copy it and touch fresh pages at each doubling, while room
    // reserved and never written costs nothing.
    std::error_code size_error;
    const std::uintmax_t input_size = std::filesystem::file_size(cmd.file, size_error);
    const std::size_t expected = size_error ? 0 : static_cast<std::size_t>(input_size) * 2;
    const ProofTarget target{cmd.file, output, expected};

    // An import that can hand its document over a block at a time is written and proven as
    // the blocks come, never holding the whole tree; it carries no media.
    const ImportOptions options{cmd.milestone_scheme, cmd.line_milestones};
    if (std::optional<StreamedImport> streamed = streamed_import(cmd.file, extension, options)) {
        auto rebuild = [&]() -> Result<Document> {
            OVREN_TRY(ImportedFile again, import_reported(cmd, extension));
            return std::move(again.document);
        };
        // What the input held that has no place is named once it has all been read.
        auto produce = [&](BlockEvents& events) -> Status {
            Status produced = streamed->produce(events);
            if (!streamed->unkept->empty())
                std::cerr << "ovren: " << display_path(cmd.file) << ": not kept in the document: "
                          << *streamed->unkept << "\n";
            return produced;
        };
        OVREN_TRY(AtomicFile written,
                  write_brachygraphic_streamed_proven_file(output, streamed->header, produce, target, rebuild));
        OVREN_TRY_STATUS(commit_output(output, written));
        std::cout << display_path(output) << '\n';
        return {};
    }

    OVREN_TRY(ImportedFile imported, import_reported(cmd, extension));
    Document document = std::move(imported.document);
    std::vector<ImportBinary> binaries = std::move(imported.binaries);
    OVREN_TRY(ImportMedia media, place_import_media(output, binaries));
    if (!media.renamed.empty()) retarget_media(document.blocks, media.renamed);

    // A deltos that would not read back into the imported tree is refused, naming the
    // input, before anything is written. The tree is released while its text is read back;
    // only a difference has the input imported again, to name the construct.
    auto rebuild = [&]() -> Result<Document> {
        OVREN_TRY(ImportedFile again, import_reported(cmd, extension));
        if (!media.renamed.empty()) retarget_media(again.document.blocks, media.renamed);
        return std::move(again.document);
    };
    OVREN_TRY(AtomicFile written, write_brachygraphic_proven_file(output, std::move(document), target, rebuild));
    OVREN_TRY_STATUS(commit_output(output, written));
    std::cout << display_path(output) << '\n';
    return write_import_media(media, binaries,
                              [](const std::string& path) { std::cout << display_path(path) << '\n'; });
}

}  // namespace ovren::cli
