// Fuzzes the DSL dictionary import on raw bytes (plain, UTF-16, code pages, gzip). The
// import must fail with a "dsl import: " error or give a document that the brachygraphic
// writer can write.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dsl/dsl.hpp"
#include "unicode/unicode.hpp"
#include "writer/writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    auto include = ovren::find_dsl_include(bytes);
    auto document = ovren::import_dsl_with_include(bytes, bytes);
    if (!include.ok() && document.ok()) __builtin_trap();
    if (!document.ok()) {
        if (document.error().display().find("dsl import: ") == std::string::npos) __builtin_trap();
        return 0;
    }
    std::string text = ovren::write_brachygraphic(*document);
    if (!ovren::is_valid_utf8(text)) __builtin_trap();
    return 0;
}
