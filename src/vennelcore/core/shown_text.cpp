/*
 * Shortens text by code points and turns control characters into visible escapes for messages and
 * terminals. A name is cut first and only then put through the Python repr, so the limit counts
 * source characters and no escape is split by the cut. The terminal path never shortens: a forward
 * scan finds each control character, and the stretches between them are copied as they are.
 */
#include "vennelcore/core/shown_text.h"

#include "vennelcore/core/pytext.h"

namespace vennelcore::core {

std::string cut_text(std::string_view s, std::size_t max_chars) {
  std::size_t chars = 0, at = 0;
  while (at < s.size() && chars < max_chars) {
    // The lead byte is taken unconditionally and its continuation bytes (10xxxxxx) follow it, so
    // the cut never falls inside a sequence.
    ++at;
    while (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) ++at;
    ++chars;
  }
  if (at >= s.size()) return std::string(s);
  return std::string(s.substr(0, at)) + "...";
}

std::string shown_name(std::string_view name) {
  const std::string quoted = py_repr_string(cut_text(name, kShownNameChars));
  return quoted.substr(1, quoted.size() - 2);
}

namespace {

// Where the next control character starts (at or after `from`), and how many
// bytes it takes (2 for a C1 control in UTF-8).
std::size_t next_control(std::string_view s, std::size_t from, std::size_t& len) {
  for (std::size_t i = from; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7f) {
      len = 1;
      return i;
    }
    if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(s[i + 1]) <= 0x9f) {
      len = 2;
      return i;
    }
  }
  return std::string_view::npos;
}

}  // namespace

std::string escape_terminal_controls(std::string_view text) {
  std::size_t len = 0;
  std::size_t at = next_control(text, 0, len);
  if (at == std::string_view::npos) return std::string(text);
  static constexpr char kControlHexDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t done = 0;
  while (at != std::string_view::npos) {
    out.append(text.substr(done, at - done));
    // The second byte of a C1 pair equals its code point, so C2 9B is written as \x9b.
    const auto c = static_cast<unsigned char>(len == 2 ? text[at + 1] : text[at]);
    if (c == '\r') {
      out += "\\r";
    } else {
      out += "\\x";
      out += kControlHexDigits[c >> 4];
      out += kControlHexDigits[c & 0xf];
    }
    done = at + len;
    at = next_control(text, done, len);
  }
  out.append(text.substr(done));
  return out;
}

}  // namespace vennelcore::core
