// Fuzzes the raw-source compiler on valid UTF-8 (the front end reads the source as text).
// A compilation either fails with a "dededodez: " message or yields text that ends with a
// line feed and begins with a declaration line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dededodez/dededodez.hpp"
#include "unicode/unicode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    if (!ovren::is_valid_utf8(text)) return 0;
    auto compiled = ovren::compile_raw_source(text);
    if (!compiled.ok()) {
        if (compiled.error().display().rfind("dededodez: ", 0) != 0) __builtin_trap();
        return 0;
    }
    const std::string& out = *compiled;
    if (out.empty() || out.back() != '\n') __builtin_trap();
    if (out.find("@@@!") == std::string::npos) __builtin_trap();
    if (!ovren::is_valid_utf8(out)) __builtin_trap();
    return 0;
}
