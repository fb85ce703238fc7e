// Parses a document or definition file with parse_source_file and holds the whole tree until
// the process ends, so that its peak RSS is the size of the tree held whole:
//   tree_bench FILE
// Prints "FILE: OK" and the number of top-level blocks, or the parse error.
#include <cstdio>
#include <string>
#include <variant>

#include "parser/parser.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    // Never freed: the tree stays whole until exit, and tearing it down would only cost time.
    auto* parsed = new ovren::Result<ovren::ParsedSource>(ovren::parse_source_file(argv[1]));
    if (!parsed->ok()) {
        std::fprintf(stderr, "%s\n", parsed->error().display().c_str());
        return 1;
    }
    const auto* doc = std::get_if<ovren::Document>(&parsed->value());
    std::printf("%s: OK\t%zu\n", argv[1], doc ? doc->blocks.size() : std::size_t{0});
    std::fflush(stdout);
    return 0;
}
