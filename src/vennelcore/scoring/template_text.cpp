/*
 * Fills `$$name` and `$${name}` placeholders in one pass from left to right. Values are appended
 * to the output and not scanned again, so a placeholder inside a value stays as text. A malformed
 * placeholder ends in `invalid_at` with its position, an unknown name in a KeyError, and neither
 * gives partial output.
 */
#include "vennelcore/scoring/template_text.h"

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/scoring/messages.h"

namespace vennelcore::scoring {

namespace {

bool is_name_start(char c) {
  return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_name_char(char c) {
  return is_name_start(c) || (c >= '0' && c <= '9');
}

// Length of the name starting at `at`, 0 when none does or `at` is the end: "ab1-c" at 0 gives 3.
std::size_t name_length(std::string_view s, std::size_t at) {
  if (at >= s.size() || !is_name_start(s[at])) return 0;
  std::size_t end = at + 1;
  while (end < s.size() && is_name_char(s[end])) ++end;
  return end - at;
}

// Line and column of a position the way the template type reports them:
// lines split at every line boundary a text knows (CR LF counting once),
// the column the number of characters from the line's start up to `pos`.
[[noreturn]] void invalid_at(std::string_view s, std::size_t pos) {
  long line = 1;
  long col = 0;
  for (std::size_t i = 0; i < pos;) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t len = 1;
    bool boundary = b == '\n' || b == '\r' || b == 0x0b || b == 0x0c || (b >= 0x1c && b <= 0x1e);
    if (b == '\r' && i + 1 < pos && s[i + 1] == '\n') len = 2;
    // The UTF-8 forms of U+0085, U+2028 and U+2029, stepped over whole.
    if (s.substr(i, 2) == "\xc2\x85" || s.substr(i, 3) == "\xe2\x80\xa8" ||
        s.substr(i, 3) == "\xe2\x80\xa9") {
      boundary = true;
      len = b == 0xc2 ? 2 : 3;
    }
    if (boundary) {
      ++line;
      col = 0;
    } else if ((b & 0xC0) != 0x80) {
      ++col;
    }
    i += len;
  }
  throw ValueError(core::pyformat(kInvalidPlaceholder, {Value(line), Value(col)}));
}

}  // namespace

std::string munge(std::string_view s, const TemplateValues& values) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    // A single `$` is ordinary text, also at the very end.
    if (!(s[i] == '$' && i + 1 < s.size() && s[i + 1] == '$')) {
      out += s[i++];
      continue;
    }
    const std::size_t at = i + 2;
    // Tested before any name, so `$$$$name` gives `$$name` unfilled. `at` is at most `s.size()`,
    // where `substr` gives an empty view instead of throwing.
    if (s.substr(at, 2) == "$$") {
      out += "$$";
      i = at + 2;
      continue;
    }
    std::size_t n = name_length(s, at);
    std::size_t next = at + n;
    // Braces end a name before a character that could continue it: with a = 1, `$${a}b` gives
    // "1b", while `$$ab` looks up "ab". The 2 added to `next` skips both braces.
    if (n == 0 && at < s.size() && s[at] == '{') {
      n = name_length(s, at + 1);
      if (n == 0 || at + 1 + n >= s.size() || s[at + 1 + n] != '}') invalid_at(s, at);
      next = at + n + 2;
      const auto it = values.find(s.substr(at + 1, n));
      if (it == values.end()) throw KeyError(std::string(s.substr(at + 1, n)));
      out += it->second;
      i = next;
      continue;
    }
    // Also reached by a `$$` that ends the text.
    if (n == 0) invalid_at(s, at);
    const auto it = values.find(s.substr(at, n));
    if (it == values.end()) throw KeyError(std::string(s.substr(at, n)));
    out += it->second;
    i = next;
  }
  return out;
}

}  // namespace vennelcore::scoring
