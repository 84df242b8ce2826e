/*
 * Writes numbers, strings and whole series as JSON text in the style of pandas. pandas_series_json
 * joins the other two, passing each label through pandas_json_string and each value through
 * pandas_json_number. Numbers are built from an integer part and a scaled integer fraction, and
 * strings are decoded from UTF-8 and escaped to pure ASCII.
 */
#include "framekit/pandas/pandas_json.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace framekit {

std::string pandas_json_number(double v, int precision) {
  if (std::isnan(v) || std::isinf(v)) return "null";
  if (precision < 0) precision = 0;
  if (precision > 15) precision = 15;
  // -0.0 < 0 is false, so negative zero loses its sign here.
  const bool neg = v < 0;
  double value = neg ? -v : v;
  const double thres_max = 1e16 - 1;
  const double thres_min = 1e-15;
  if (value > thres_max || (value != 0.0 && value < thres_min)) {
    char buf[64];
    // Here the precision counts significant digits, not decimal places: 1e20 gives "1e+20".
    std::snprintf(buf, sizeof buf, "%.*g", precision, neg ? -value : value);
    return buf;
  }
  const double pow10 = std::pow(10.0, precision);
  std::uint64_t whole = static_cast<std::uint64_t>(value);
  const double tmp = (value - static_cast<double>(whole)) * pow10;
  std::uint64_t frac = static_cast<std::uint64_t>(tmp);
  const double diff = tmp - static_cast<double>(frac);
  // A tie goes up from an odd or zero fraction and stays on any other even one: at one decimal,
  // 0.25 gives 2 and 0.75 gives 8.
  if (diff > 0.5 || (diff == 0.5 && (frac == 0 || (frac & 1)))) ++frac;
  // Rounding can fill the fraction: 0.99 at one decimal becomes 10 tenths, which carries over to
  // give "1.0".
  if (static_cast<double>(frac) >= pow10) {
    frac = 0;
    ++whole;
  }
  std::string out;
  if (precision == 0) {
    const double d = value - static_cast<double>(whole);
    if (d > 0.5 || (d == 0.5 && (whole & 1))) ++whole;
    out = std::to_string(whole);
  } else if (frac) {
    // count is the number of decimal places left once trailing zeros go; it restores the zeros
    // that the integer fraction cannot hold. 1.05 at two decimals has frac 5 and count 2, so one
    // "0" is put before the "5".
    int count = precision;
    while (frac % 10 == 0) {
      --count;
      frac /= 10;
    }
    std::string digits = std::to_string(frac);
    out = std::to_string(whole) + "." + std::string(static_cast<std::size_t>(count) - digits.size(), '0') + digits;
  } else {
    out = std::to_string(whole) + ".0";
  }
  return neg ? "-" + out : out;
}

std::string pandas_json_string(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  // Writes exactly four hex digits, so larger code points must be split first.
  const auto u = [&](unsigned cp) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 15];
  };
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '/': out += "\\/"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20) {
            u(c);
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    // One UTF-8 sequence; a malformed byte stands for itself.
    const int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    unsigned cp = len == 4 ? (c & 7u) : len == 3 ? (c & 15u) : len == 2 ? (c & 31u) : c;
    // A sequence cut off by the end of the text: its lead byte is escaped alone and reading
    // resumes at the next byte.
    if (i + static_cast<std::size_t>(len) > s.size()) {
      u(c);
      ++i;
      continue;
    }
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 63u);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      u(0xD800 + (cp >> 10));
      u(0xDC00 + (cp & 0x3FF));
    } else {
      u(cp);
    }
    i += static_cast<std::size_t>(len);
  }
  return out + "\"";
}

std::string pandas_series_json(const std::vector<std::pair<std::string, double>>& items, int precision) {
  std::string out = "{";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ",";
    out += pandas_json_string(items[i].first) + ":" + pandas_json_number(items[i].second, precision);
  }
  return out + "}";
}

}  // namespace framekit
