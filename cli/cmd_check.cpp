// The `check` subcommand: parse a document or a definition and report that it is valid.
#include <algorithm>
#include <cstdint>
#include <iostream>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "commands.hpp"
#include "io/io.hpp"
#include "parser/parser.hpp"
#include "unicode/unicode.hpp"

namespace ovren::cli {
namespace {

// The tree of a large document takes several times the size of its text in many small
// allocations, and faulting that memory in one 4 KiB page at a time costs about as much as
// the parse itself. The heap is therefore grown once by a generous estimate of what the tree
// needs, and that range is offered to the kernel for transparent huge pages, which it faults
// in 2 MiB at a time. This is only a hint: where huge pages are unavailable, or the heap is
// not a contiguous break, nothing changes but the size of one heap extension.
void prepare_heap(std::size_t input_bytes) {
#if defined(__linux__) && defined(__GLIBC__) && defined(MADV_HUGEPAGE)
    constexpr std::size_t huge_page = std::size_t{2} << 20;
    constexpr std::size_t max_heap_block = std::size_t{32} << 20;  // glibc's limit for the threshold
    if (input_bytes < 2 * huge_page) return;
    // Up to eight times the input, the most a parse may hold; untouched pages cost nothing.
    const std::size_t estimate = std::min<std::size_t>(input_bytes, std::size_t{1} << 34) * 8;
    // Large lists come from the heap too, and nothing is given back before the process ends.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(max_heap_block));
    mallopt(M_TRIM_THRESHOLD, INT32_MAX);
    // One allocation larger than the free top of the heap makes it grow by itself and the pad.
    mallopt(M_TOP_PAD, static_cast<int>(std::min<std::size_t>(estimate, INT32_MAX)));
    void* probe = std::malloc(huge_page);
    if (probe) {
        const auto start = reinterpret_cast<std::uintptr_t>(probe);
        const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
        const std::uintptr_t first = (start + huge_page - 1) & ~(huge_page - 1);
        const std::uintptr_t last = end & ~(huge_page - 1);
        // The probe lies at the start of the new range when the heap is one contiguous break.
        if (end > start && last > first)
            madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
        std::free(probe);
    }
    mallopt(M_TOP_PAD, 128 * 1024);  // later extensions grow by glibc's usual amount
#else
    (void)input_bytes;
#endif
}

}  // namespace

Result<ParsedSource> check_file(const std::string& path) {
    // The tree copies what it keeps, so the file's bytes are only needed during the parse.
    OVREN_TRY(FileBytes file, map_file_bytes(path));
    std::string_view bytes = file.view();
    if (!is_valid_utf8(bytes)) return Error(ErrorKind::InvalidUtf8);
    prepare_heap(bytes.size());
    return parse_source_text(bytes, path);
}

Status run_check(Check cmd) {
    Result<ParsedSource> parsed = check_file(cmd.file);
    if (!parsed.ok()) return std::move(parsed).error();
    std::cout << display_path(cmd.file) << ": OK\n";
    // The process ends right after this; tearing down a large tree node by node would only
    // cost time, so the memory goes back to the system with the process.
    release_at_exit(std::move(parsed).value());
    return {};
}

}  // namespace ovren::cli
