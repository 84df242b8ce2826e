#include "vennelcore/report/plot/labels.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string_view>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pystrip.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/report/plot/messages.h"

namespace vennelcore::report {
namespace {

// Decodes one UTF-8 code point at `i`, advancing `i`; a stray byte counts as
// one code point of its own.
char32_t next_code_point(const std::string& s, size_t& i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  if (i + static_cast<size_t>(n) > s.size()) n = 1;
  char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1f) : n == 3 ? (c & 0x0f) : (c & 0x07);
  for (int k = 1; k < n; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) & 0x3f);
  i += static_cast<size_t>(n);
  return cp;
}

size_t code_points(const std::string& s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    next_code_point(s, i);
    ++n;
  }
  return n;
}

// The first `n` code points of `s`.
std::string prefix(const std::string& s, size_t n) {
  size_t i = 0;
  for (size_t k = 0; k < n && i < s.size(); ++k) next_code_point(s, i);
  return s.substr(0, i);
}

double to_double(const Value& v) {
  if (v.is_number()) return v.as_double();
  if (v.is_string()) {
    // Python's float() of a text: surrounding whitespace allowed, the whole
    // rest must be a number.
    const std::string& s = v.as_string();
    const size_t a = s.find_first_not_of(" \t\n\r\f\v");
    const size_t b = s.find_last_not_of(" \t\n\r\f\v");
    if (a != std::string::npos) {
      std::string t = s.substr(a, b - a + 1);
      std::string low;
      for (char c : t) low += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // An underscore may stand between two digits only ("1_000"), and is
      // then no part of the number; "nan(...)" and hexadecimal are no floats.
      bool readable = low.find("0x") == std::string::npos && low.find('(') == std::string::npos;
      std::string digits;
      for (size_t i = 0; i < t.size() && readable; ++i) {
        if (t[i] != '_') {
          digits += t[i];
          continue;
        }
        readable = i > 0 && i + 1 < t.size() && std::isdigit(static_cast<unsigned char>(t[i - 1])) &&
                   std::isdigit(static_cast<unsigned char>(t[i + 1]));
      }
      t = std::move(digits);
      if (readable) {
        char* end = nullptr;
        const double d = std::strtod(t.c_str(), &end);
        if (end == t.c_str() + t.size()) return d;
      }
    }
  }
  throw ValueError(core::pyformat(msg::kNotNumber, v));
}

}  // namespace

std::string wrap_text(const std::string& text, double max_width) {
  std::vector<std::string> words;
  std::string cur;
  for (size_t i = 0; i < text.size();) {
    const size_t at = i;
    const char32_t cp = next_code_point(text, i);
    if (core::is_py_white_space(cp)) {
      if (!cur.empty()) words.push_back(std::move(cur));
      cur.clear();
    } else {
      cur += text.substr(at, i - at);
    }
  }
  if (!cur.empty()) words.push_back(std::move(cur));
  if (words.empty()) throw IndexError(std::string(msg::kNoWords));
  std::string out;
  std::string line = words[0];
  size_t line_len = code_points(line);
  for (size_t k = 1; k < words.size(); ++k) {
    const size_t wl = code_points(words[k]);
    if (static_cast<double>(line_len + 1 + wl) > max_width) {
      out += line + "\n";
      line = words[k];
      line_len = wl;
    } else {
      line += " " + words[k];
      line_len += 1 + wl;
    }
  }
  return out + line;
}

std::vector<std::string> split_text(const std::string& text, std::string_view sep) {
  std::vector<std::string> pieces;
  for (std::size_t at = 0;;) {
    const std::size_t next = text.find(sep, at);
    pieces.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
    if (next == std::string::npos) return pieces;
    at = next + sep.size();
  }
}

std::string wrap_lines(const std::string& text, std::size_t max_width, std::size_t max_lines) {
  std::vector<std::string> lines = split_text(wrap_text(text, static_cast<double>(max_width)), "\n");
  const bool cut = lines.size() > max_lines;
  if (cut) lines.resize(max_lines);
  std::string out;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    std::string line = lines[k];
    const bool last_cut = cut && k + 1 == lines.size();
    if (code_points(line) > max_width || last_cut) {
      const std::size_t room = max_width > 0 ? max_width - 1 : 0;
      if (code_points(line) > room) line = prefix(line, room);
      line += "\u2026";
    }
    out += (k ? "\n" : "") + line;
  }
  return out;
}

std::string format_sci2(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  // glibc prints the exact binary value, rounded half to even: the same
  // digits as the exact decimal; only the exponent loses its padding.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2E", v);
  std::string s = buf;
  const size_t e = s.find('E');
  std::string mant = s.substr(0, e + 2);
  std::string exp = s.substr(e + 2);
  while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
  return mant + exp;
}

std::string format_fixed2(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

std::string format_percent0(double fraction) {
  if (std::isnan(fraction)) return "nan%";
  if (std::isinf(fraction)) return fraction > 0 ? "inf%" : "-inf%";
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.0f%%", fraction * 100);
  return buf;
}

std::vector<Value> label_limit(const std::vector<Value>& labels_list, const std::string& elem_type,
                               double num_limit, std::int64_t limit, std::int64_t /*time_limit*/) {
  std::vector<Value> out = labels_list;
  if (elem_type == "int" || elem_type.find("time") != std::string::npos) {
    for (Value& v : out) {
      const double d = to_double(v);
      if (!std::isfinite(d)) throw ValueError(core::pyformat(msg::kNotFinite, core::py_float_repr(d)));
      const double t = std::trunc(d);
      if (t > num_limit) {
        v = Value(format_sci2(t));
      } else if (t < -0x1p63 || t >= 0x1p63) {
        // Beyond a 64-bit integer (a limit raised that far, or a value far
        // below zero): the integer's exact digits, as it is drawn.
        char buf[400];
        std::snprintf(buf, sizeof buf, "%.0f", t);
        v = Value(std::string(buf));
      } else {
        v = Value(static_cast<std::int64_t>(t));
      }
    }
  } else if (elem_type == "real") {
    for (Value& v : out) {
      const std::string s = format_fixed2(to_double(v));
      const double back = std::strtod(s.c_str(), nullptr);
      v = Value(back > num_limit ? format_sci2(back) : s);
    }
  } else if (elem_type == "bool" || elem_type == "str") {
    for (Value& v : out) {
      if (!v.is_string())
        throw TypeError(
            core::pyformat(msg::kNoLength, v.is_int() ? std::string("int") : std::string("float")));
      const std::string& s = v.as_string();
      if (static_cast<std::int64_t>(code_points(s)) >= limit)
        v = Value(prefix(s, static_cast<size_t>(std::max<std::int64_t>(limit - 3, 0))) + "...");
    }
  }
  return out;
}

}  // namespace vennelcore::report
