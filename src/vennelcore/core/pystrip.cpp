#include "vennelcore/core/pystrip.h"

#include <cstdint>

#include "vennelcore/core/utf8.h"

namespace vennelcore::core {

namespace {

std::uint32_t decode_at(std::string_view s, std::size_t i, std::size_t n) {
  if (n == 1) return static_cast<unsigned char>(s[i]);
  static constexpr unsigned char lead_mask[] = {0, 0, 0x1F, 0x0F, 0x07};
  std::uint32_t cp = static_cast<unsigned char>(s[i]) & lead_mask[n];
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return cp;
}

}  // namespace

bool is_py_white_space(char32_t c) {
  if ((c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20)) return true;
  if (c < 0x85) return false;
  if (c >= 0x2000 && c <= 0x200A) return true;
  switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return false;
  }
}

std::string py_strip(std::string_view text) {
  std::size_t first = 0;
  while (first < text.size()) {
    const std::size_t n = utf8_sequence_length(text, first);
    if (n == 0 || !is_py_white_space(decode_at(text, first, n))) break;
    first += n;
  }
  std::size_t end = text.size();
  while (end > first) {
    // The start of the last sequence: back over at most three continuation bytes.
    std::size_t start = end - 1;
    while (start > first && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
      --start;
    const std::size_t n = utf8_sequence_length(text, start);
    if (n != end - start || !is_py_white_space(decode_at(text, start, n))) break;
    end = start;
  }
  return std::string(text.substr(first, end - first));
}

}  // namespace vennelcore::core
