// Times the TEI importer and the writing of its result on one file:
//   tei_import_bench FILE [ROUNDS]
// Prints one tab-separated line per stage: name, best time over the rounds, MB/s, and a count
// (top-level blocks or bytes written). An import failure is printed and counts as a result:
// pathological inputs are expected to fail cleanly and fast.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "bench_timing.hpp"
#include "endo/tei/tei.hpp"
#include "io/io.hpp"
#include "writer/writer.hpp"

using ovren::bench::best_of;
using ovren::bench::report;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [ROUNDS]\n", argv[0]);
        return 2;
    }
    int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    ovren::Result<std::string> read = ovren::read_input_text(argv[1]);
    if (!read) {
        std::fprintf(stderr, "%s\n", read.error().display().c_str());
        return 1;
    }
    const std::string& text = *read;
    std::optional<ovren::Result<ovren::Document>> doc;
    double t = best_of(rounds, [&] { doc.emplace(ovren::import_tei(text, "verse")); });
    if (!doc->ok()) {
        report("import (failed)", t, text.size(), 0);
        std::printf("\t%s\n", doc->error().display().c_str());
        return 0;
    }
    report("import", t, text.size(), (**doc).blocks.size());
    std::string out;
    t = best_of(rounds, [&] { out = ovren::write_brachygraphic(**doc); });
    report("write", t, text.size(), out.size());
    return 0;
}
