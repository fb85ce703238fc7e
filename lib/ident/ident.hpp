// The identifier and symbol rules of the language: sim symbols, names, onyms, genoses,
// milestone values, and how a closing symbol follows from an opening one.
#pragma once

#include <string>
#include <string_view>

namespace ovren {

// Neither alphanumeric nor white space, and neither sigil ("@", "\").
bool is_symbolic_char(char32_t c);
bool is_symbol_run(std::string_view text);
bool is_valid_name(std::string_view text);
bool is_valid_onym(std::string_view text);
// Also the rule for a milestone's scheme.
bool is_valid_genos(std::string_view text);
bool is_valid_milestone_value(std::string_view text);
std::string closing_symbol(std::string_view symbol, bool mirrored);

// Byte length of the leading run of symbolic characters of `text`.
std::size_t symbol_run_length(std::string_view text);

}  // namespace ovren
