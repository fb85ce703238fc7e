// The line scanner: cuts a document or definition text into lexical tokens line by line,
// without parsing it and without failing, so that text being edited can still be coloured.
// Positions count UTF-16 code units, as the Language Server Protocol does.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "dialektos/dialektos.hpp"

namespace ovren {

// The numbers are the indices of the language server's semantic token legend: keep them.
enum class TokenKind : std::uint8_t {
    Dialektos = 0,    // the dialektos name on the declaration line
    Sim = 1,          // a sigil run with a recognised symbol, or a recognised closing
    Comment = 2,      // a comment, or a "#!" first line
    Number = 3,       // the declared version, or parenthesised text that begins with a digit
    Parameter = 4,    // any other parenthesised text after a sigil construct
    Declaration = 5,  // "@@@!" or "\\\!"
    Sigil = 6,        // an escape pair, or an unrecognised sigil construct or closing
};

struct ScanToken {
    std::uint32_t line = 0;    // 0-based, every line counted
    std::uint32_t start = 0;   // UTF-16 code units from the start of the line
    std::uint32_t length = 0;  // UTF-16 code units, never 0
    TokenKind kind = TokenKind::Sigil;

    friend bool operator==(const ScanToken&, const ScanToken&) = default;
};

// The tokens of the text, by line and then left to right; they never overlap. With a
// dialektos only the symbols of its sims count as sims. Bytes that are not UTF-8 count as
// one replacement character each.
std::vector<ScanToken> scan_lines(std::string_view text, const Dialektos* dialektos = nullptr);

// Whether the text holds a comment.
bool has_comment(std::string_view text);

}  // namespace ovren
