// The sixteen-bytes-at-a-time search against a byte-by-byte one, on random texts whose
// lengths straddle the block size, with bytes above 0x7F among both text and targets.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "unicode/byte_search.hpp"

namespace ovren {
namespace {

std::size_t naive(std::string_view text, std::size_t i, std::string_view bytes) {
    for (; i < text.size(); ++i)
        if (bytes.find(text[i]) != std::string_view::npos) return i;
    return text.size();
}

TEST(FindAnyByte, AgreesWithByteByByteSearch) {
    std::mt19937 rng(7);
    const std::string alphabet = std::string("ab*<[\\`|@\n") + "\x80\xC3\xA9\xFF";
    for (int round = 0; round < 4000; ++round) {
        std::string text(rng() % 70, ' ');
        // Mostly plain text, so that the matches fall in every lane of a block and in the tail.
        for (char& c : text) c = rng() % 4 == 0 ? alphabet[rng() % alphabet.size()] : 'x';
        std::string set;
        for (std::size_t k = 0; k < 5; ++k) set += alphabet[rng() % alphabet.size()];
        const std::size_t from = rng() % (text.size() + 1);
        ASSERT_EQ(find_any_byte(text, from, set[0]), naive(text, from, set.substr(0, 1))) << text;
        ASSERT_EQ(find_any_byte(text, from, set[0], set[1], set[2], set[3]), naive(text, from, set.substr(0, 4)))
            << text;
        ASSERT_EQ(find_any_byte(text, from, set[0], set[1], set[2], set[3], set[4]), naive(text, from, set))
            << text;
    }
}

}  // namespace
}  // namespace ovren
