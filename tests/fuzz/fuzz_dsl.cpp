// Fuzzes the DSL dictionary import on raw bytes (plain, UTF-16, code pages, gzip). The
// import must fail with a "dsl import: " error or give a document that the brachygraphic
// writer can write, and the same text when its blocks are handed over one at a time.
#include <cstddef>
#include <cstdint>
#include <optional>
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
    // Handed over a block at a time, the same dictionary writes the same text.
    auto decoded = ovren::decode_dsl_text(bytes);
    if (!decoded.ok()) __builtin_trap();
    std::string streamed;
    ovren::BrachygraphicStream writer(ovren::Document{document->dialektos, {}, document->version}, {}, streamed);
    auto companion = [&bytes](const std::optional<std::string>&) {
        return ovren::Result<std::optional<std::string>>(std::optional<std::string>(bytes));
    };
    auto blocks = ovren::import_dsl_text_blocks(std::move(*decoded), companion, [&writer](ovren::Block block) {
        writer.block(block);
        return ovren::Status{};
    });
    if (!blocks.ok() || streamed != text) __builtin_trap();
    return 0;
}
