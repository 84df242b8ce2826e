#include "vennelcore/utils/date_parse.h"

#include <array>
#include <cctype>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/utils/date_detect.h"
#include "vennelcore/utils/date_names.h"
#include "vennelcore/utils/messages.h"

namespace vennelcore::utils {

namespace {

bool is_leap(std::int64_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int days_in_month(std::int64_t y, int m) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : kDays[static_cast<size_t>(m - 1)];
}

// Fields found so far; -1 where a directive did not set one.
struct Fields {
  std::int64_t year = -1;
  int month = -1, day = -1, hour = -1, hour12 = -1, ampm = -1, minute = -1, second = -1, yday = -1;
  std::int64_t nanos = 0;
  std::optional<std::int64_t> offset_seconds;
};

bool is_space(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}
bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
char lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// A numeric directive: digits read greedily from `min_len` to `max_len`,
// longest first, as the strptime patterns try them, within [lo, hi].
struct NumSpec {
  int min_len, max_len;
  int lo, hi;
};

std::optional<NumSpec> num_spec(char d) {
  switch (d) {
    case 'Y':
      return NumSpec{4, 4, 0, 9999};
    case 'y':
      return NumSpec{2, 2, 0, 99};
    case 'm':
      return NumSpec{1, 2, 1, 12};
    case 'd':
      return NumSpec{1, 2, 1, 31};
    case 'H':
      return NumSpec{1, 2, 0, 23};
    case 'I':
      return NumSpec{1, 2, 1, 12};
    case 'M':
      return NumSpec{1, 2, 0, 59};
    case 'S':
      return NumSpec{1, 2, 0, 61};
    case 'f':
      return NumSpec{1, 6, 0, 999999};
    case 'j':
      return NumSpec{1, 3, 1, 366};
    default:
      return std::nullopt;
  }
}

class Matcher {
 public:
  Matcher(std::string_view text, std::string_view format) : text_(text), format_(format) {}
  bool run(Fields& out) { return match(0, 0, out); }

 private:
  // Backtracking match of format[fi:] against text[ti:].
  bool match(size_t fi, size_t ti, Fields& f) {
    if (fi == format_.size()) return ti == text_.size();
    const char fc = format_[fi];
    if (is_space(fc)) {
      size_t fj = fi;
      while (fj < format_.size() && is_space(format_[fj])) ++fj;
      size_t tj = ti;
      while (tj < text_.size() && is_space(text_[tj])) ++tj;
      if (tj == ti) return false;
      // \s+ is greedy; a later literal space cannot follow, so longest is enough.
      return match(fj, tj, f);
    }
    if (fc != '%') {
      if (ti >= text_.size() || lower(text_[ti]) != lower(fc)) return false;
      return match(fi + 1, ti + 1, f);
    }
    if (fi + 1 >= format_.size()) throw ValueError(core::pyformat(messages::kStrayPercent, std::string(format_)));
    const char d = format_[fi + 1];
    const size_t next = fi + 2;
    if (d == '%') {
      if (ti >= text_.size() || text_[ti] != '%') return false;
      return match(next, ti + 1, f);
    }
    if (auto spec = num_spec(d)) return match_number(d, *spec, next, ti, f);
    switch (d) {
      case 'b':
      case 'B':
      case 'a':
      case 'A':
      case 'p':
        return match_name(d, next, ti, f);
      case 'z':
        return match_offset(next, ti, f);
      case 'Z':
        return match_zone_name(next, ti, f);
      default:
        throw ValueError(core::pyformat(messages::kBadDirective, std::string(1, d), std::string(format_)));
    }
  }

  bool match_number(char d, const NumSpec& spec, size_t next, size_t ti, Fields& f) {
    size_t avail = 0;
    while (ti + avail < text_.size() && is_ascii_digit(text_[ti + avail]) &&
           static_cast<int>(avail) < spec.max_len)
      ++avail;
    for (int len = static_cast<int>(avail); len >= spec.min_len; --len) {
      std::int64_t v = 0;
      for (int k = 0; k < len; ++k) v = v * 10 + (text_[ti + static_cast<size_t>(k)] - '0');
      if (d != 'f' && (v < spec.lo || v > spec.hi)) continue;
      Fields g = f;
      switch (d) {
        case 'Y':
          g.year = v;
          break;
        case 'y':
          g.year = v <= 68 ? 2000 + v : 1900 + v;
          break;
        case 'm':
          g.month = static_cast<int>(v);
          break;
        case 'd':
          g.day = static_cast<int>(v);
          break;
        case 'H':
          g.hour = static_cast<int>(v);
          break;
        case 'I':
          g.hour12 = static_cast<int>(v);
          break;
        case 'M':
          g.minute = static_cast<int>(v);
          break;
        case 'S':
          g.second = static_cast<int>(v);
          break;
        case 'j':
          g.yday = static_cast<int>(v);
          break;
        case 'f': {
          std::int64_t ns = v;
          for (int k = len; k < 9; ++k) ns *= 10;
          g.nanos = ns;
          break;
        }
        default:
          break;
      }
      if (match(next, ti + static_cast<size_t>(len), g)) {
        f = g;
        return true;
      }
    }
    return false;
  }

  bool match_name(char d, size_t next, size_t ti, Fields& f) {
    const std::vector<std::string_view>& names = d == 'b'   ? month_abbrevs()
                                                 : d == 'B' ? month_names()
                                                 : d == 'a' ? weekday_abbrevs()
                                                 : d == 'A' ? weekday_names()
                                                            : ampm_names();
    for (size_t k = 0; k < names.size(); ++k) {
      const std::string_view name = names[k];
      if (ti + name.size() > text_.size()) continue;
      bool same = true;
      for (size_t c = 0; c < name.size() && same; ++c) same = lower(text_[ti + c]) == lower(name[c]);
      if (!same) continue;
      Fields g = f;
      if (d == 'b' || d == 'B') g.month = static_cast<int>(k) + 1;
      if (d == 'p') g.ampm = static_cast<int>(k);
      if (match(next, ti + name.size(), g)) {
        f = g;
        return true;
      }
    }
    return false;
  }

  // Z, or a sign, two hour digits, an optional colon, two minute digits and
  // optional seconds.
  bool match_offset(size_t next, size_t ti, Fields& f) {
    if (ti < text_.size() && (text_[ti] == 'Z' || text_[ti] == 'z')) {
      Fields g = f;
      g.offset_seconds = 0;
      if (match(next, ti + 1, g)) {
        f = g;
        return true;
      }
      return false;
    }
    if (ti >= text_.size() || (text_[ti] != '+' && text_[ti] != '-')) return false;
    const int sign = text_[ti] == '-' ? -1 : 1;
    size_t p = ti + 1;
    auto two = [&](size_t at, int& out) {
      if (at + 1 >= text_.size() || !is_ascii_digit(text_[at]) || !is_ascii_digit(text_[at + 1]))
        return false;
      out = (text_[at] - '0') * 10 + (text_[at + 1] - '0');
      return true;
    };
    int hh = 0, mm = 0, ss = 0;
    if (!two(p, hh)) return false;
    p += 2;
    const bool colon = p < text_.size() && text_[p] == ':';
    if (colon) ++p;
    if (!two(p, mm)) return false;
    p += 2;
    if ((colon && p < text_.size() && text_[p] == ':') ||
        (!colon && p + 1 < text_.size() && is_ascii_digit(text_[p]))) {
      const size_t q = colon ? p + 1 : p;
      int s = 0;
      if (two(q, s)) {
        ss = s;
        p = q + 2;
      }
    }
    if (hh > 23 || mm > 59 || ss > 59) return false;
    Fields g = f;
    g.offset_seconds = sign * (hh * 3600 + mm * 60 + ss);
    if (match(next, p, g)) {
      f = g;
      return true;
    }
    return false;
  }

  bool match_zone_name(size_t next, size_t ti, Fields& f) {
    for (std::string_view name : {std::string_view("UTC"), std::string_view("GMT")}) {
      if (ti + name.size() > text_.size()) continue;
      bool same = true;
      for (size_t c = 0; c < name.size() && same; ++c) same = lower(text_[ti + c]) == lower(name[c]);
      if (same && match(next, ti + name.size(), f)) return true;
    }
    return false;
  }

  std::string_view text_;
  std::string_view format_;
};

}  // namespace

bool valid_civil_date(std::int64_t y, int m, int d) {
  return m >= 1 && m <= 12 && d >= 1 && d <= days_in_month(y, m);
}

std::optional<ParsedDatetime> parse_datetime(std::string_view text, std::string_view format) {
  Fields f;
  if (!Matcher(text, format).run(f)) return std::nullopt;
  const std::int64_t year = f.year < 0 ? 1900 : f.year;
  int month = f.month < 0 ? 1 : f.month;
  int day = f.day < 0 ? 1 : f.day;
  if (f.yday >= 0 && f.month < 0 && f.day < 0) {
    if (f.yday > (is_leap(year) ? 366 : 365)) return std::nullopt;
    int rest = f.yday;
    month = 1;
    while (rest > days_in_month(year, month)) rest -= days_in_month(year, month++);
    day = rest;
  }
  if (!valid_civil_date(year, month, day)) return std::nullopt;
  int hour = f.hour < 0 ? 0 : f.hour;
  if (f.hour12 >= 0) {
    hour = f.hour12;
    if (f.ampm == 1) {
      if (hour != 12) hour += 12;
    } else if (hour == 12) {
      hour = 0;
    }
  }
  const int minute = f.minute < 0 ? 0 : f.minute;
  const int second = f.second < 0 ? 0 : f.second;
  if (second > 59) return std::nullopt;
  std::int64_t secs =
      days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600 +
      minute * 60 + second;
  ParsedDatetime out;
  if (f.offset_seconds) {
    secs -= *f.offset_seconds;
    out.has_offset = true;
  }
  std::int64_t ns = 0;
  // The lowest count is the missing stamp, so it is out of bounds as well.
  if (__builtin_mul_overflow(secs, std::int64_t{1000000000}, &ns) || __builtin_add_overflow(ns, f.nanos, &ns) ||
      ns == std::numeric_limits<std::int64_t>::min()) {
    out.out_of_bounds = true;
    out.text = fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", year, month, day, hour, minute, second);
    return out;
  }
  out.ns = ns;
  return out;
}

ParsedDatetime parse_datetime_strict(std::string_view text, std::string_view format) {
  if (auto p = parse_datetime(text, format)) {
    if (p->out_of_bounds) throw ValueError(core::pyformat(messages::kOutOfBoundsStamp, p->text));
    return *p;
  }
  throw ValueError(core::pyformat(messages::kNoMatch, std::string(text), std::string(format)));
}

std::vector<std::optional<std::int64_t>> to_datetime_fast(const std::vector<std::optional<std::string>>& s,
                                                          const std::optional<std::string>& format) {
  std::string fmt;
  if (format) {
    fmt = *format;
  } else {
    std::set<std::string> distinct;
    for (const auto& v : s) {
      if (v && !v->empty()) distinct.insert(*v);
    }
    fmt = detect_format(std::vector<std::string>(distinct.begin(), distinct.end())).get_format_string();
  }
  std::vector<std::optional<std::int64_t>> out;
  out.reserve(s.size());
  for (const auto& v : s) {
    if (!v || v->empty()) {
      out.emplace_back();
      continue;
    }
    out.emplace_back(parse_datetime_strict(*v, fmt).ns);
  }
  return out;
}

}  // namespace vennelcore::utils
