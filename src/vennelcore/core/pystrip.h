#pragma once
// Leading and trailing white space removed as Python's str.strip() does:
// every Unicode white-space character, not only the ASCII ones.
#include <string>
#include <string_view>

namespace vennelcore::core {

// True for the characters str.isspace() accepts: the ASCII blanks and
// separators U+0009-U+000D, U+001C-U+001F, U+0020, and U+0085, U+00A0,
// U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_py_white_space(char32_t c);

// `text` (UTF-8) without its leading and trailing white space. Bytes that
// are not UTF-8 are never white space.
std::string py_strip(std::string_view text);

}  // namespace vennelcore::core
