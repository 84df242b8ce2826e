#include "vennelcore/scoring/output_text.h"

#include "vennelcore/core/utf8.h"

namespace vennelcore::scoring {

std::string decode_replacing(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = core::utf8_sequence_length(s, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s, i, n);
      i += n;
    }
  }
  return out;
}

// Lines at every line boundary a text knows; no empty last line after a final boundary.
std::vector<std::string> split_lines(const std::string& s) {
  std::vector<std::string> lines;
  std::string cur;
  bool open = false;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    if (b == '\n' || b == 0x0b || b == 0x0c || (b >= 0x1c && b <= 0x1e))
      len = 1;
    else if (b == '\r')
      len = (i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
    else if (s.compare(i, 2, "\xC2\x85") == 0)
      len = 2;
    else if (s.compare(i, 3, "\xE2\x80\xA8") == 0 || s.compare(i, 3, "\xE2\x80\xA9") == 0)
      len = 3;
    if (len) {
      lines.push_back(std::move(cur));
      cur.clear();
      open = false;
      i += len;
    } else {
      cur += s[i++];
      open = true;
    }
  }
  if (open) lines.push_back(std::move(cur));
  return lines;
}

}  // namespace vennelcore::scoring
