// Fuzzes the UTF-8 checks and NFC normalisation.
#include <cstddef>
#include <cstdint>
#include <string>

#include "unicode/unicode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    // This call takes the raw bytes, valid or not, and must return valid UTF-8 for both.
    std::string lossy = ovren::utf8_lossy(text);
    if (!ovren::is_valid_utf8(lossy)) __builtin_trap();
    if (ovren::is_valid_utf8(text)) {
        // Text that was already valid has nothing to replace, so it must come back byte for byte.
        if (lossy != text) __builtin_trap();
        std::string nfc = ovren::to_nfc(text);
        if (!ovren::is_valid_utf8(nfc) || !ovren::is_nfc(nfc)) __builtin_trap();
        (void)ovren::trim_white_space(text);
        (void)ovren::count_chars(text);
    }
    return 0;
}
