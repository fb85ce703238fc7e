// Finding the next of a few given bytes in a text, sixteen bytes at a time where SSE2 is
// available: the readers skip plain text this way up to the next byte that may mean something.
#pragma once

#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ovren {

// The index of the first byte at or after `i` that equals one of `bytes`, or the size of
// the text when there is none.
template <typename... Bytes>
std::size_t find_any_byte(std::string_view text, std::size_t i, Bytes... bytes) {
    static_assert(sizeof...(Bytes) > 0);
    const char* p = text.data();
    const std::size_t n = text.size();
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i m = (_mm_cmpeq_epi8(x, _mm_set1_epi8(bytes)) | ...);
        const int mask = _mm_movemask_epi8(m);
        if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#endif
    for (; i < n; ++i) {
        const char x = p[i];
        if (((x == bytes) || ...)) return i;
    }
    return n;
}

}  // namespace ovren
