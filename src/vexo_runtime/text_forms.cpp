/*
 * Converts floats and nanosecond stamps to text and parses input texts into integers, doubles,
 * booleans and stamps. Float output passes through py_float_chars, which rearranges the digits of
 * to_chars in a caller's buffer. The parsers trim the text first and must then use up all of it.
 * Date parsers consume a string_view from the front, piece by piece, and hand the fields to stamp,
 * which checks the calendar and counts the nanoseconds. An impossible date gives nullopt, while a
 * valid one beyond the 64-bit range throws.
 */
#include "vexo_runtime/text_forms.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "vexo_runtime/messages.h"

namespace vexo_runtime {
namespace {

// Python's repr rule over the shortest scientific digits that to_chars
// gives, written into a buffer (a predictions file formats every cell).
template <class T>
std::size_t py_float_chars(T v, char* out) {
  if (std::isnan(v) || std::isinf(v)) {
    const char* t = std::isnan(v) ? "nan" : v < 0 ? "-inf" : "inf";
    const std::size_t len = std::strlen(t);
    std::memcpy(out, t, len);
    return len;
  }
  char buf[64];
  // Scientific form gives the digits and the exponent apart, so both layouts below can be built
  // from them: 123.0 arrives as "1.23e+02", which becomes digits "123" and exponent 2.
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const char* p = buf;
  const char* end = r.ptr;
  std::size_t n = 0;
  if (*p == '-') {
    out[n++] = '-';
    ++p;
  }
  const char* e = std::find(p, end, 'e');
  char digits[32];
  std::size_t nd = 0;
  for (const char* q = p; q < e; ++q)
    if (*q != '.') digits[nd++] = *q;
  int exp = 0;
  // from_chars accepts a minus sign but no plus, so a '+' is stepped over.
  std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), end, exp);
  while (nd > 1 && digits[nd - 1] == '0') --nd;
  auto put = [&](const char* from, std::size_t len) {
    std::memcpy(out + n, from, len);
    n += len;
  };
  auto zeros = [&](std::size_t len) {
    std::memset(out + n, '0', len);
    n += len;
  };
  if (exp >= -4 && exp < 16) {
    // The number of digits before the point. For 123.0 it is 3, so all digits are whole and ".0"
    // follows; for 12.5 it is 2, and "5" goes after the point.
    const auto whole = static_cast<std::size_t>(exp + 1);
    if (exp < 0) {
      put("0.", 2);
      // 0.00123 has exponent -3, so two zeros stand between the point and "123".
      zeros(static_cast<std::size_t>(-exp - 1));
      put(digits, nd);
    } else if (nd <= whole) {
      put(digits, nd);
      zeros(whole - nd);
      put(".0", 2);
    } else {
      put(digits, whole);
      out[n++] = '.';
      put(digits + whole, nd - whole);
    }
    return n;
  }
  put(digits, 1);
  if (nd > 1) {
    out[n++] = '.';
    put(digits + 1, nd - 1);
  }
  out[n++] = 'e';
  out[n++] = exp < 0 ? '-' : '+';
  const int mag = std::abs(exp);
  // The exponent has at least two digits, as in "1e-05".
  if (mag < 10) out[n++] = '0';
  // The bound counts from the start of `out`, so every caller must pass a buffer of at least 64
  // characters.
  n = static_cast<std::size_t>(std::to_chars(out + n, out + 64, mag).ptr - out);
  return n;
}

template <class T>
std::string py_float_str(T v) {
  char out[64];
  return std::string(out, py_float_chars(v, out));
}

// A '\r' is dropped only at the end, where a CRLF line leaves it. A text of blanks alone becomes
// empty, which the parsers refuse.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

constexpr std::int64_t kNsPerSecond = 1'000'000'000;

std::optional<std::int64_t> stamp(int y, int mo, int d, int h, int mi, int sec, std::int64_t frac_ns) {
  using namespace std::chrono;
  // Second 60 is let through and runs into the next minute: 23:59:60 becomes 00:00:00 of the next
  // day. The upper bound of the day depends on the month and is left to ymd.ok().
  if (mo < 1 || mo > 12 || d < 1 || h < 0 || h > 23 || mi < 0 || mi > 59 || sec < 0 || sec > 60) return std::nullopt;
  const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  if (!ymd.ok()) return std::nullopt;
  const std::int64_t days = sys_days(ymd).time_since_epoch().count();
  const std::int64_t secs = ((days * 24 + h) * 60 + mi) * 60 + sec;
  // Years far from 1970 overflow the count of nanoseconds, so both the product and the sum are
  // checked.
  std::int64_t ns = 0;
  // The lowest count is the missing stamp, so it is out of bounds as well.
  if (__builtin_mul_overflow(secs, kNsPerSecond, &ns) || __builtin_add_overflow(ns, frac_ns, &ns) ||
      ns == std::numeric_limits<std::int64_t>::min()) {
    throw OutOfBoundsStamp(
        fmt::format(fmt::runtime(messages::kOutOfBoundsStamp),
                    fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", y, mo, d, h, mi, sec)));
  }
  return ns;
}

// Reads up to `max` digits (at least one).
bool read_digits(std::string_view& s, int max, int& out, int min = 1) {
  // Digits are consumed even when the result is false, so a caller must give up the text then.
  // Passing `min` equal to `max` demands a fixed width: %Y refuses "98".
  int n = 0;
  out = 0;
  while (n < max && !s.empty() && s.front() >= '0' && s.front() <= '9') {
    out = out * 10 + (s.front() - '0');
    s.remove_prefix(1);
    ++n;
  }
  return n >= min;
}

bool read_fraction(std::string_view& s, std::int64_t& ns) {
  int n = 0;
  ns = 0;
  while (!s.empty() && s.front() >= '0' && s.front() <= '9') {
    // Digits past the ninth are consumed but dropped, so the fraction is cut, not rounded.
    if (n < 9) ns = ns * 10 + (s.front() - '0');
    s.remove_prefix(1);
    ++n;
  }
  if (n == 0) return false;
  // Scales a short fraction up to nanoseconds: "5" becomes 500000000.
  for (int i = n; i < 9; ++i) ns *= 10;
  return true;
}

// Lower case, because read_month_name lowers only the input before it compares.
constexpr const char* kMonths[] = {"january", "february", "march",     "april",   "may",      "june",
                                   "july",    "august",   "september", "october", "november", "december"};

bool read_month_name(std::string_view& s, bool full, int& month) {
  for (int m = 0; m < 12; ++m) {
    const std::string_view name = kMonths[m];
    // The short form consumes just three letters, so "January" read with %b leaves "uary" behind
    // for the next part of the format to match.
    const std::size_t len = full ? name.size() : 3;
    if (s.size() < len) continue;
    bool eq = true;
    for (std::size_t i = 0; i < len && eq; ++i)
      eq = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i]))) == name[i];
    if (eq) {
      month = m + 1;
      s.remove_prefix(len);
      return true;
    }
  }
  return false;
}

std::optional<std::int64_t> parse_with_format(std::string_view s, std::string_view f) {
  // Parts the format does not name keep these values, so a time alone falls on 1900-01-01. Zero in
  // `yday` means that no day of the year was given.
  int y = 1900, mo = 1, d = 1, h = 0, mi = 0, sec = 0, yday = 0;
  std::int64_t frac = 0;
  bool pm = false, ampm = false;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') {
      if (s.empty() || s.front() != f[i]) return std::nullopt;
      s.remove_prefix(1);
      continue;
    }
    // A format that ends in a lone '%' matches no text.
    if (++i == f.size()) return std::nullopt;
    int v = 0;
    switch (f[i]) {
      case 'Y':
        if (!read_digits(s, 4, y, 4)) return std::nullopt;
        break;
      case 'y':
        if (!read_digits(s, 2, v, 2)) return std::nullopt;
        // Two-digit years turn at 69: "68" is 2068 and "69" is 1969.
        y = v < 69 ? 2000 + v : 1900 + v;
        break;
      case 'm':
        if (!read_digits(s, 2, mo)) return std::nullopt;
        break;
      case 'd':
        if (!read_digits(s, 2, d)) return std::nullopt;
        break;
      case 'H':
        if (!read_digits(s, 2, h)) return std::nullopt;
        break;
      case 'I':
        if (!read_digits(s, 2, h) || h < 1 || h > 12) return std::nullopt;
        // The hour is settled only after the loop, since %p may stand before or after %I. With %H
        // this stays false, and the AM or PM mark is read but changes nothing.
        ampm = true;
        break;
      case 'M':
        if (!read_digits(s, 2, mi)) return std::nullopt;
        break;
      case 'S':
        if (!read_digits(s, 2, sec)) return std::nullopt;
        break;
      case 'f':
        if (!read_fraction(s, frac)) return std::nullopt;
        break;
      case 'j':
        // Refusing day 0 keeps zero free as the mark for no %j.
        if (!read_digits(s, 3, yday) || yday < 1 || yday > 366) return std::nullopt;
        break;
      case 'p':
        if (s.size() < 2) return std::nullopt;
        if ((s[0] == 'P' || s[0] == 'p') && (s[1] == 'M' || s[1] == 'm'))
          pm = true;
        else if (!((s[0] == 'A' || s[0] == 'a') && (s[1] == 'M' || s[1] == 'm')))
          return std::nullopt;
        s.remove_prefix(2);
        break;
      case 'b':
        if (!read_month_name(s, false, mo)) return std::nullopt;
        break;
      case 'B':
        if (!read_month_name(s, true, mo)) return std::nullopt;
        break;
      case '%':
        if (s.empty() || s.front() != '%') return std::nullopt;
        s.remove_prefix(1);
        break;
      default: return std::nullopt;
    }
  }
  if (!s.empty()) return std::nullopt;
  // 12 AM becomes hour 0 and 12 PM stays 12; 3 PM becomes 15.
  if (ampm) h = (h % 12) + (pm ? 12 : 0);
  if (yday > 0) {
    // Day `yday` counted from 1 January; past the year's end it runs on.
    using namespace std::chrono;
    // Replaces any month and day that were read. In 2023, day 60 is 1 March and day 366 is 1
    // January 2024.
    const year_month_day at{sys_days(year_month_day{year{y}, month{1}, day{1}}) + days{yday - 1}};
    return stamp(static_cast<int>(at.year()), static_cast<int>(static_cast<unsigned>(at.month())),
                 static_cast<int>(static_cast<unsigned>(at.day())), h, mi, sec, frac);
  }
  return stamp(y, mo, d, h, mi, sec, frac);
}

std::optional<std::int64_t> parse_iso(std::string_view s) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  std::int64_t frac = 0;
  if (!read_digits(s, 4, y, 4) || s.empty() || (s.front() != '-' && s.front() != '/')) return std::nullopt;
  // The second separator must equal the first, so "2020-01/31" is refused.
  const char sep = s.front();
  s.remove_prefix(1);
  if (!read_digits(s, 2, mo) || s.empty() || s.front() != sep) return std::nullopt;
  s.remove_prefix(1);
  if (!read_digits(s, 2, d)) return std::nullopt;
  // A date alone is midnight. Once a time begins, hour and minute are both required, while seconds
  // and their fraction may be left out.
  if (!s.empty()) {
    if (s.front() != ' ' && s.front() != 'T') return std::nullopt;
    s.remove_prefix(1);
    if (!read_digits(s, 2, h) || s.empty() || s.front() != ':') return std::nullopt;
    s.remove_prefix(1);
    if (!read_digits(s, 2, mi)) return std::nullopt;
    if (!s.empty() && s.front() == ':') {
      s.remove_prefix(1);
      if (!read_digits(s, 2, sec)) return std::nullopt;
      if (!s.empty() && s.front() == '.') {
        s.remove_prefix(1);
        if (!read_fraction(s, frac)) return std::nullopt;
      }
    }
    // 'Z' changes nothing in the count and is accepted only after a time. An offset such as
    // "+02:00" is left over and refuses the text.
    if (!s.empty() && s.front() == 'Z') s.remove_prefix(1);
    if (!s.empty()) return std::nullopt;
  }
  return stamp(y, mo, d, h, mi, sec, frac);
}

}  // namespace

std::string py_str(double v) { return py_float_str(v); }
std::string py_str(float v) { return py_float_str(v); }

void append_py_str(std::string& out, double v) {
  char buf[64];
  out.append(buf, py_float_chars(v, buf));
}
void append_py_str(std::string& out, float v) {
  char buf[64];
  out.append(buf, py_float_chars(v, buf));
}

std::optional<std::int64_t> parse_int(std::string_view s) {
  s = trim(s);
  // from_chars takes no leading plus sign, so it is removed first.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  std::int64_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // A number followed by other characters ("12a") and one too large for 64 bits are both refused.
  if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<double> parse_double(std::string_view s) {
  s = trim(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // Tested before the range error, because from_chars sets the end of the number in that case too;
  // "1e999x" is thus refused and not read as infinity.
  if (s.empty() || r.ptr != s.data() + s.size()) return std::nullopt;
  if (r.ec == std::errc::result_out_of_range) {
    // Overflow and underflow read as the host does: inf and 0.
    return std::strtod(std::string(s).c_str(), nullptr);
  }
  if (r.ec != std::errc()) return std::nullopt;
  return v;
}

// Only these spellings count; "yes" or "tRUE" gives nullopt.
std::optional<bool> parse_bool(std::string_view s) {
  s = trim(s);
  if (s == "True" || s == "true" || s == "TRUE" || s == "1") return true;
  if (s == "False" || s == "false" || s == "FALSE" || s == "0") return false;
  return std::nullopt;
}

std::optional<std::int64_t> parse_datetime(std::string_view s, std::string_view format) {
  s = trim(s);
  if (!format.empty()) return parse_with_format(s, format);
  return parse_iso(s);
}

std::string format_datetime(std::int64_t ns) {
  using namespace std::chrono;
  std::int64_t secs = ns / kNsPerSecond;
  std::int64_t frac = ns % kNsPerSecond;
  // Division rounds toward zero, so a stamp before 1970 can leave a negative remainder. Borrowing
  // a second mends that: -1 ns becomes second -1 with fraction 999999999, printed as 1969-12-31
  // 23:59:59.999999999.
  if (frac < 0) {
    frac += kNsPerSecond;
    --secs;
  }
  std::int64_t days = secs / 86400;
  std::int64_t rem = secs % 86400;
  // The same borrowing for days: second -1 becomes day -1 with 86399 seconds.
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  const year_month_day ymd{sys_days{std::chrono::days{days}}};
  std::string out = fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", static_cast<int>(ymd.year()),
                                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), rem / 3600,
                                (rem / 60) % 60, rem % 60);
  if (frac != 0) {
    // Whole microseconds take six digits, so half a second is ".500000"; anything finer takes all
    // nine.
    if (frac % 1000 == 0)
      out += fmt::format(".{:06d}", frac / 1000);
    else
      out += fmt::format(".{:09d}", frac);
  }
  return out;
}

}  // namespace vexo_runtime
