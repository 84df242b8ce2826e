#include "vennelcore/core/numformat.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"

namespace vennelcore::core {

namespace {

// Commas into the first run of digits of `s` (after an optional sign).
std::string group_digits(const std::string& s) {
  std::size_t start = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
  std::size_t end = start;
  while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
  const std::size_t n = end - start;
  if (n <= 3) return s;
  std::string out = s.substr(0, start);
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out += ',';
    out += s[start + i];
  }
  out += s.substr(end);
  return out;
}

std::string printf_double(const char* fmt, int precision, double x) {
  char buf[512];
  const int n = std::snprintf(buf, sizeof buf, fmt, precision, x);
  if (n >= 0 && static_cast<std::size_t>(n) < sizeof buf)
    return std::string(buf, static_cast<std::size_t>(n));
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), fmt, precision, x);
  big.resize(static_cast<std::size_t>(n));
  return big;
}

std::string non_finite(double x) {
  if (std::isnan(x)) return "nan";
  return x > 0 ? "inf" : "-inf";
}

}  // namespace

std::string format_thousands(std::int64_t v) {
  return group_digits(std::to_string(v));
}

std::string format_thousands(const Value& v) {
  if (v.is_integral()) return format_thousands(v.as_int());
  if (v.is_double()) {
    const double d = v.as_double();
    if (!std::isfinite(d)) return non_finite(d);
    return group_digits(py_float_repr(d));
  }
  if (v.is_string()) throw ValueError("Cannot specify ',' with 's'.");
  throw TypeError("unsupported format string passed to " + v.type_name() + ".__format__");
}

std::string format_fixed(double x, int decimals, bool grouped) {
  if (!std::isfinite(x)) return non_finite(x);
  const std::string s = printf_double("%.*f", decimals, x);
  return grouped ? group_digits(s) : s;
}

double py_round(double x, int n) {
  if (!std::isfinite(x)) return x;
  if (n >= 0) return std::strtod(printf_double("%.*f", n, x).c_str(), nullptr);
  // Negative places: round to tens, hundreds, ... through the exact value.
  const double p = std::pow(10.0, -n);
  const double q = std::strtod(printf_double("%.*f", 0, x / p).c_str(), nullptr);
  return q * p;
}

std::string round_repr(double x, int n) {
  return py_float_repr(py_round(x, n));
}

double numpy_round(double x, int decimals) {
  if (decimals >= 0) {
    const double f = std::pow(10.0, decimals);
    return std::nearbyint(x * f) / f;
  }
  const double f = std::pow(10.0, -decimals);
  return std::nearbyint(x / f) * f;
}

std::string format_percent0(double x) {
  if (!std::isfinite(x)) return non_finite(x) + "%";
  return printf_double("%.*f", 0, x * 100.0) + "%";
}

std::string format_decimal_sci2(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
  if (x == 0.0) return std::signbit(x) ? "-0.00E+2" : "0.00E+2";
  // printf rounds the exact binary value, as Decimal does with its digits.
  std::string s = printf_double("%.*E", 2, x);
  const std::size_t e = s.find('E');
  const char sign = s[e + 1];
  std::string_view digits = std::string_view(s).substr(e + 2);
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  return s.substr(0, e + 1) + sign + std::string(digits);
}

}  // namespace vennelcore::core
