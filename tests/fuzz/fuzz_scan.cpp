// Fuzzes the line scanner with and without a dialektos: it must never fail, and its tokens
// must come in order, never overlap and never be empty.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "scan/scan.hpp"

namespace {

// Built on the first call and shared by every later input. The table is keyed by symbol, so each
// sim added here needs a symbol of its own.
const ovren::Dialektos& fuzz_dialektos() {
    static const ovren::Dialektos d = [] {
        ovren::Dialektos out;
        out.name = "fuzz";
        auto add = [&](const char* name, const char* symbol, ovren::SimForm form, bool mirrored) {
            ovren::SimDef s;
            s.name = name;
            s.symbol = symbol;
            s.form = std::move(form);
            s.mirrored = mirrored;
            out.sims.emplace(s.symbol, s);
        };
        add("strong", "*", ovren::simform::Endo{}, false);
        add("angle", "<[", ovren::simform::Endo{}, true);
        add("section", "#", ovren::simform::Para{}, true);
        // "##" begins with "#", so a line opening with "##" fits both symbols and makes the
        // scanner choose between them.
        add("subsection", "##", ovren::simform::Para{}, true);
        add("ref", ">", ovren::simform::Monosim{"target"}, true);
        return out;
    }();
    return d;
}

void check(const std::vector<ovren::ScanToken>& tokens) {
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const ovren::ScanToken& t = tokens[i];
        // The bound is the highest token kind accepted, so a kind added with a greater value must
        // raise it.
        if (t.length == 0 || static_cast<int>(t.kind) > 6) __builtin_trap();
        if (i == 0) continue;
        const ovren::ScanToken& p = tokens[i - 1];
        if (t.line < p.line) __builtin_trap();
        // Gaps are allowed, overlap is not: after a token at start 2 with length 3, the next one
        // on that line may start at 5 but not at 4.
        if (t.line == p.line && t.start < p.start + p.length) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    check(ovren::scan_lines(text));
    check(ovren::scan_lines(text, &fuzz_dialektos()));
    return 0;
}
