// Helpers of the dictionary import tests: gzip and dictzip members made with zlib.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace ovren::test {

inline void put_le32(std::string& out, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out += static_cast<char>((v >> (8 * k)) & 0xFF);
}

// One gzip member holding `content`; with `dictzip` its header carries the "RA" extra field
// of a dictzip file (one chunk).
inline std::string gzip_member(std::string_view content, bool dictzip = false) {
    std::string out = "\x1f\x8b\x08";
    out += static_cast<char>(dictzip ? 0x04 : 0x00);  // FEXTRA
    out += std::string("\0\0\0\0\0\x03", 6);           // mtime, xfl, os
    if (dictzip) {
        // XLEN = 10: "RA", LEN 6, version 1, chunk length, chunk count 1.
        out += std::string("\x0a\x00RA\x06\x00\x01\x00", 8);
        out += static_cast<char>(content.size() & 0xFF);
        out += static_cast<char>((content.size() >> 8) & 0xFF);
        out += std::string("\x01\x00", 2);
    }
    z_stream zs{};
    deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string deflated(deflateBound(&zs, static_cast<uLong>(content.size())) + 16, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    zs.avail_in = static_cast<uInt>(content.size());
    zs.next_out = reinterpret_cast<Bytef*>(deflated.data());
    zs.avail_out = static_cast<uInt>(deflated.size());
    deflate(&zs, Z_FINISH);
    deflated.resize(zs.total_out);
    deflateEnd(&zs);
    out += deflated;
    put_le32(out, static_cast<std::uint32_t>(
                      crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size()))));
    put_le32(out, static_cast<std::uint32_t>(content.size()));
    return out;
}

}  // namespace ovren::test
