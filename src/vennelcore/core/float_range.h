// Where a decimal float text lies when no double holds it.
#pragma once

#include <string_view>

namespace vennelcore::core {

// For a decimal float text that no double holds: whether its magnitude is
// below 1 (so it underflows) rather than above (so it overflows). The decimal
// exponent of its first significant digit decides, whatever way the text is
// written ("1e-400", "0.000…1", "1000…0e-500").
inline bool out_of_range_is_tiny(std::string_view text) {
  const std::size_t epos = text.find_first_of("eE");
  const std::string_view mantissa = text.substr(0, epos);
  long long exponent = 0;
  if (epos != std::string_view::npos) {
    std::size_t i = epos + 1;
    const bool neg = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    for (; i < text.size(); ++i) {
      if (text[i] < '0' || text[i] > '9') continue;  // '_' separators
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (neg) exponent = -exponent;
  }
  // Position of the first non-zero digit relative to the decimal point.
  long long position = 0;
  bool seen_point = false, seen_digit = false;
  for (char c : mantissa) {
    if (c == '.') {
      seen_point = true;
    } else if (c >= '0' && c <= '9') {
      if (c != '0' && !seen_digit) {
        seen_digit = true;
        if (seen_point) break;
      }
      if (seen_digit && !seen_point) ++position;
      if (!seen_digit && seen_point) --position;
    }
  }
  return position + exponent <= 0;
}

}  // namespace vennelcore::core
