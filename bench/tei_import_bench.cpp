// Times the TEI importer and the writing of its result on one file:
//   tei_import_bench FILE [ROUNDS]
// Prints one tab-separated line per stage: name, best processor time over the rounds (so that a
// busy machine does not blur the figures), MB/s, and a count
// (top-level blocks or bytes written). An import failure is printed and counts as a result:
// pathological inputs are expected to fail cleanly and fast.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "endo/endo.hpp"
#include "io/io.hpp"
#include "writer/writer.hpp"

namespace {

template <typename F>
double best_of(int rounds, F&& f) {
    double best = 1e300;
    for (int i = 0; i < rounds; ++i) {
        std::clock_t t0 = std::clock();
        f();
        double d = static_cast<double>(std::clock() - t0) / CLOCKS_PER_SEC;
        if (d < best) best = d;
    }
    return best;
}

void report(const char* stage, double seconds, std::size_t bytes, std::size_t count) {
    std::printf("%s\t%.4f s\t%.1f MB/s\t%zu\n", stage, seconds,
                static_cast<double>(bytes) / 1e6 / seconds, count);
    std::fflush(stdout);
}

}  // namespace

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
