// Times the line scanner and the document outline on one document:
//   outline_scan_bench FILE [ROUNDS]
// Prints one tab-separated line per stage: name, best time over the rounds, MB/s, and a
// count (tokens, spans, outline entries or bytes written).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_timing.hpp"
#include "io/io.hpp"
#include "outline/outline.hpp"
#include "parser/parser.hpp"
#include "scan/scan.hpp"
#include "unicode/unicode.hpp"

using ovren::bench::best_of;
using ovren::bench::report;

// Each stage reads what earlier ones left behind: the scan needs only the text, while the
// dialektos scan and the outline need the parse, and the tesk text needs the outline.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [ROUNDS]\n", argv[0]);
        return 2;
    }
    std::string path = argv[1];
    int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    ovren::Result<std::string> read = ovren::read_input_text(path);
    if (!read) {
        std::fprintf(stderr, "%s\n", read.error().display().c_str());
        return 1;
    }
    // Normalizing happens once, outside every timing, and `bytes` is taken afterwards, so MB/s
    // refers to the text the stages really read.
    std::string text = ovren::to_nfc(std::move(read).value());
    std::size_t bytes = text.size();

    std::size_t count = 0;
    double t = best_of(rounds, [&] { count = ovren::scan_lines(text).size(); });
    report("scan", t, bytes, count);

    // This untimed parse stops the run on a bad document and keeps the spans, document and
    // dialektos for the stages below.
    ovren::Result<ovren::ParseResult> parsed = ovren::parse_document_full(text, path);
    if (!parsed) {
        std::fprintf(stderr, "parse: %s\n", parsed.error().display().c_str());
        return 1;
    }
    // The result is dropped inside the lambda, so its destruction is part of the measured time.
    t = best_of(rounds, [&] { (void)ovren::parse_document_full(text, path); });
    report("parse (reference)", t, bytes, parsed->spans.size());
    t = best_of(rounds, [&] { count = ovren::scan_lines(text, &parsed->dialektos).size(); });
    report("scan with dialektos", t, bytes, count);
    // Declared outside the lambda because the count and the tesk stage read the last round's
    // outline.
    ovren::DocumentOutline outline;
    t = best_of(rounds, [&] {
        outline = ovren::build_document_outline(parsed->document, parsed->spans, text,
                                                parsed->dialektos);
    });
    report("outline", t, bytes,
           outline.blocks.size() + outline.milestones.size() + outline.onyms.size() +
               outline.deixes.size());
    std::string tesk;
    t = best_of(rounds, [&] { tesk = ovren::write_tesk_outline(outline); });
    report("tesk text", t, bytes, tesk.size());
    return 0;
}
