#pragma once
// Code points of UTF-8 text and the Unicode classes the text statistics
// read (ICU's character database). A byte sequence that is not UTF-8 counts
// as one U+FFFD per bad sequence, so malformed cells never stop a column.
#include <string>
#include <string_view>
#include <vector>

namespace vennelcore::transformers {

std::u32string code_points(std::string_view utf8);
std::size_t code_point_count(std::string_view utf8);

// Whitespace as Python's str.split and str.isspace see it: general category
// Zs, or bidirectional class WS, B or S.
bool is_py_space(char32_t c);
bool is_unicode_upper(char32_t c);  // derived property Uppercase
bool is_unicode_lower(char32_t c);  // derived property Lowercase
bool is_unicode_title(char32_t c);  // general category Lt
// A character with a digit value (numeric type Decimal or Digit).
bool is_unicode_digit(char32_t c);

// Full Unicode lower-casing, as str.lower() gives it.
std::string lower_text(std::string_view utf8);
void append_utf8(std::string& out, char32_t c);

// The maximal runs of non-whitespace characters, as str.split() gives them.
std::vector<std::u32string> split_words(const std::u32string& text);

}  // namespace vennelcore::transformers
