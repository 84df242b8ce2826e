/*
 * Turns a CamelCase name into a lower-case underscore one in three passes. The first splits before
 * capitalised words, the second between a lower-case letter or digit and a capital, and the last
 * lowers the case. Lowering has to come last, because both splits find their places by the
 * capitals.
 */
#include "vennelcore/utils/names.h"

#include <locale.h>
#include <clocale>
#include <cwctype>

#include "vennelcore/core/utf8.h"

namespace vennelcore::utils {

namespace {

bool is_upper(char c) {
  return c >= 'A' && c <= 'Z';
}
bool is_lower(char c) {
  return c >= 'a' && c <= 'z';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// "(.)([A-Z][a-z]+)" -> "\1_\2", left to right, matches not overlapping.
std::string split_capitalised_words(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 2);
  std::size_t i = 0;
  while (i < s.size()) {
    // The match uses up the whole word, so "getROCCurveData" becomes "getROC_CurveData" here: the
    // "e" before "Data" is already taken, and the next pass adds that underscore and the one after
    // "get".
    if (s[i] != '\n' && i + 2 < s.size() && is_upper(s[i + 1]) && is_lower(s[i + 2])) {
      std::size_t end = i + 3;
      while (end < s.size() && is_lower(s[end])) ++end;
      out += s[i];
      out += '_';
      out.append(s.substr(i + 1, end - i - 1));
      i = end;
    } else {
      out += s[i];
      ++i;
    }
  }
  return out;
}

// "([a-z0-9])([A-Z])" -> "\1_\2".
std::string split_lower_upper(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 2);
  std::size_t i = 0;
  while (i < s.size()) {
    if (i + 1 < s.size() && (is_lower(s[i]) || is_digit(s[i])) && is_upper(s[i + 1])) {
      out += s[i];
      out += '_';
      out += s[i + 1];
      i += 2;
    } else {
      out += s[i];
      ++i;
    }
  }
  return out;
}

// The C.UTF-8 character classes give lower-case forms beyond ASCII without
// touching the process's global locale. Made on first use.
locale_t utf8_ctype() {
  // Kept for the life of the process. A failed creation is kept as null too, and bytes beyond
  // ASCII then stay unchanged.
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

// Needs i inside s. For the bytes C3 89 the lead gives 3, and the next byte makes it 3 * 64 + 9 =
// 201, U+00C9.
bool decode_utf8(std::string_view s, std::size_t i, char32_t& cp, std::size_t& len) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  unsigned char lead = b(0);
  if ((lead >> 5) == 0x6) {
    len = 2;
    cp = lead & 0x1F;
  } else if ((lead >> 4) == 0xE) {
    len = 3;
    cp = lead & 0x0F;
  } else if ((lead >> 3) == 0x1E) {
    len = 4;
    cp = lead & 0x07;
  } else {
    return false;
  }
  // Must come before the loop, which would otherwise read past a sequence cut off at the end of
  // the text.
  if (i + len > s.size()) return false;
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(k) >> 6) != 0x2) return false;
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  return true;
}

void encode_utf8(char32_t cp, std::string& out) { core::append_utf8(out, static_cast<std::uint32_t>(cp)); }

std::string to_lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += is_upper(static_cast<char>(c)) ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
      ++i;
      continue;
    }
    char32_t cp = 0;
    std::size_t len = 1;
    locale_t loc = utf8_ctype();
    if (loc != static_cast<locale_t>(nullptr) && decode_utf8(s, i, cp, len)) {
      encode_utf8(static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), loc)), out);
      i += len;
    } else {
      out += s[i];  // malformed byte or no locale: kept as it is
      // Moves one byte, ignoring the length a failed decode may have set, so a well-formed
      // character right after is still decoded.
      ++i;
    }
  }
  return out;
}

}  // namespace

std::string camel_to_snake(std::string_view name) {
  return to_lower(split_lower_upper(split_capitalised_words(name)));
}

}  // namespace vennelcore::utils
