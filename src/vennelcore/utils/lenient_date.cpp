/*
 * Reads dates and times written in many forms into a wall-clock count of microseconds with an
 * optional zone offset, and prints, shifts and compares such values. In parse_impl, tokenize cuts
 * the text, parse_fields fills the time fields and collects date members in the order met, and
 * resolve decides which member is year, month or day. Absent date members then come from a default
 * day, and the ranges are checked. Both public parsers take this path and differ in how they
 * report failure.
 */
#include "vennelcore/utils/lenient_date.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/utils/messages.h"

namespace vennelcore::utils {

namespace {

constexpr std::int64_t kUsPerDay = 86'400'000'000;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

enum class Kind { number, word, space, symbol };
struct Token {
  Kind kind;
  std::string text;
};

// Runs of digits (a decimal point between digits kept inside the number),
// runs of letters, runs of blanks, and single other characters.
std::vector<Token> tokenize(std::string_view s) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    std::size_t j = i + 1;
    Kind k;
    if (is_digit(c)) {
      k = Kind::number;
      while (j < s.size() && is_digit(s[j])) ++j;
      // "00.5" is a number; "10.05.2018" is three numbers.
      if ((i == 0 || s[i - 1] != '.') && j + 1 < s.size() && s[j] == '.' && is_digit(s[j + 1])) {
        // `e` runs past the fraction to see what follows it. In "05.25" nothing does, so the
        // number is one token. In "10.05.2018" another point follows, so "10" stands alone, and
        // "05" is not joined to "2018" because a point precedes it.
        std::size_t e = j + 1;
        while (e < s.size() && is_digit(s[e])) ++e;
        if (e >= s.size() || s[e] != '.') j = e;
      }
    } else if (is_alpha(c)) {
      k = Kind::word;
      while (j < s.size() && is_alpha(s[j])) ++j;
    } else if (is_space(c)) {
      k = Kind::space;
      while (j < s.size() && is_space(s[j])) ++j;
    } else {
      k = Kind::symbol;
    }
    out.push_back({k, std::string(s.substr(i, j - i))});
    i = j;
  }
  return out;
}

constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                      "jul", "aug", "sep", "oct", "nov", "dec"};
constexpr std::array<std::string_view, 12> kMonthNames = {"january",   "february", "march",    "april",
                                                          "may",       "june",     "july",     "august",
                                                          "september", "october",  "november", "december"};
constexpr std::array<std::string_view, 7> kWeekdays = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
constexpr std::array<std::string_view, 7> kWeekdayNames = {"monday", "tuesday",  "wednesday", "thursday",
                                                           "friday", "saturday", "sunday"};

// Expects lower case. Returns 1 to 12, or 0 for any other word, so callers can use the result as a
// condition.
int month_of(const std::string& w) {
  for (std::size_t m = 0; m < 12; ++m) {
    if (w == kMonths[m] || w == kMonthNames[m] || (m == 8 && w == "sept")) return static_cast<int>(m) + 1;
  }
  return 0;
}
bool is_weekday(const std::string& w) {
  for (std::size_t d = 0; d < 7; ++d) {
    if (w == kWeekdays[d] || w == kWeekdayNames[d]) return true;
  }
  return w == "tues" || w == "thur" || w == "thurs";
}

// The date members in the order met, with which one is a month name and
// which one was written with more than two digits.
struct Ymd {
  std::vector<std::int64_t> v;
  std::optional<std::size_t> mstr, ystr;
  bool century_specified = false;

  // Refuses a fourth member, a second month name and a second long number. `digits` is the written
  // width, not the size of the value: "0018" is labelled as the year although it is 18. The labels
  // are set before the push, so v.size() is the index the new member gets.
  bool add(std::int64_t value, std::size_t digits, bool month_name = false) {
    if (v.size() >= 3) return false;
    if (month_name) {
      if (mstr) return false;
      mstr = v.size();
    } else if (digits > 2) {
      if (ystr) return false;
      century_specified = true;
      ystr = v.size();
    }
    v.push_back(value);
    return true;
  }
};

struct Resolved {
  std::optional<std::int64_t> year, month, day;
};

bool resolve(const Ymd& ymd, Resolved& r) {
  const auto& s = ymd.v;
  const std::size_t n = s.size();
  // Counts the members whose role is already known. "5 Mar 2018" gives 5, 3, 2018 with the month
  // at index 1 and the year at index 2, so the 5 is the day.
  const std::size_t labelled = (ymd.mstr ? 1 : 0) + (ymd.ystr ? 1 : 0);
  if (n > 0 && (n == labelled || (n == 3 && labelled == 2))) {
    // Members placed by their labels; the one left over is the day.
    for (std::size_t i = 0; i < n; ++i) {
      if (ymd.mstr && *ymd.mstr == i) {
        r.month = s[i];
      } else if (ymd.ystr && *ymd.ystr == i) {
        r.year = s[i];
      } else {
        r.day = s[i];
      }
    }
    return true;
  }
  if (n == 0) return true;
  if (n == 1 || (ymd.mstr && n == 2)) {
    std::int64_t other;
    if (ymd.mstr) {
      r.month = s[*ymd.mstr];
      // With two members, the one that is not the month name: index 1 if the month comes first,
      // otherwise index 0. "Mar 5" leaves 5, a day; "Mar 45" leaves 45, which is above 31 and so a
      // year.
      other = s[*ymd.mstr == 0 ? n - 1 : *ymd.mstr - 1];
    } else {
      other = s[0];
    }
    if (n > 1 || !ymd.mstr) {
      if (other > 31) {
        r.year = other;
      } else {
        r.day = other;
      }
    }
    return true;
  }
  if (n == 2) {
    // Two plain numbers: one above 31 can only be the year, and the other is then the month. "3
    // 2018" is March 2018, while "3 5" is month 3, day 5.
    if (s[0] > 31) {
      r.year = s[0], r.month = s[1];
    } else if (s[1] > 31) {
      r.month = s[0], r.year = s[1];
    } else {
      r.month = s[0], r.day = s[1];
    }
    return true;
  }
  // Three members.
  if (ymd.mstr == 0u) {
    // A month name with two short numbers, since a labelled year would have been handled above.
    // The number after the month is the day unless it exceeds 31: "Mar 5 18" is day 5, year 18.
    if (s[1] > 31) {
      r.month = s[0], r.year = s[1], r.day = s[2];
    } else {
      r.month = s[0], r.day = s[1], r.year = s[2];
    }
  } else if (ymd.mstr == 1u) {
    if (s[0] > 31) {
      r.year = s[0], r.month = s[1], r.day = s[2];
    } else {
      r.day = s[0], r.month = s[1], r.year = s[2];
    }
  } else if (ymd.mstr == 2u) {
    if (s[1] > 31) {
      r.day = s[0], r.year = s[1], r.month = s[2];
    } else {
      r.year = s[0], r.day = s[1], r.month = s[2];
    }
  } else if (s[0] > 31 || ymd.ystr == 0u) {
    // Numbers only, year first: either the value exceeds 31 or it was written with more than two
    // digits, as in "2018-03-05".
    r.year = s[0], r.month = s[1], r.day = s[2];
  } else if (s[0] > 12) {
    // Too large for a month, so the day leads: "25.03.18" is 25 March. With 12 or less the month
    // leads, and "03/05/18" is 5 March.
    r.day = s[0], r.month = s[1], r.year = s[2];
  } else {
    r.month = s[0], r.day = s[1], r.year = s[2];
  }
  return true;
}

bool leap(std::int64_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}
int month_days(std::int64_t y, std::int64_t m) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be 1 to 12, because it indexes the table; parse_impl checks it before calling.
  return m == 2 && leap(y) ? 29 : kDays[static_cast<std::size_t>(m - 1)];
}

core::CivilDate today_utc() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // Whole days since the clock's epoch, as civil_from_days takes them.
  const auto days = std::chrono::duration_cast<std::chrono::hours>(now).count() / 24;
  return core::civil_from_days(days);
}

std::int64_t to_int(const std::string& digits) {
  std::int64_t v = 0;
  for (const char c : digits) v = v * 10 + (c - '0');
  return v;
}

// An empty optional means the text did not give the field. parse_fields also steers by `hour`:
// once it is set, a "-" can start a zone offset and no longer separates date members.
struct Fields {
  Ymd ymd;
  std::optional<std::int64_t> hour, minute, second, micro;
  std::optional<int> ampm;  // 0 AM, 1 PM
  std::optional<int> offset;
  bool zone_seen = false;
};

// Seconds with a fraction ("05.25") into second and microsecond.
void set_seconds(Fields& f, const std::string& text) {
  const auto dot = text.find('.');
  f.second = to_int(text.substr(0, dot));
  if (dot == std::string::npos) {
    f.micro = 0;
    return;
  }
  // At most six digits are kept, without rounding, and the loop pads short ones: "05.25" gives
  // "25", then "250000". Without the padding it would count as 25 microseconds.
  std::string frac = text.substr(dot + 1, 6);
  while (frac.size() < 6) frac.push_back('0');
  f.micro = to_int(frac);
}

// out_of_range is kept for a day its month does not have, which the strict parser reports with a
// message of its own.
enum class Result { ok, bad, out_of_range };

// Makes one pass over the tokens. A branch that uses several of them leaves `i` on the last one,
// and the loop's own step moves past it. The first branch that fits wins, so compact dates, clock
// times and separated dates are tried before a number is taken as a single date member.
Result parse_fields(std::string_view text, Fields& f) {
  const std::vector<Token> t = tokenize(text);
  // Gives nullptr past the end, so looking ahead needs no bounds checks.
  const auto at = [&](std::size_t i) -> const Token* { return i < t.size() ? &t[i] : nullptr; };
  const auto sym = [&](std::size_t i, char c) {
    const Token* x = at(i);
    return x && x->kind == Kind::symbol && x->text.size() == 1 && x->text[0] == c;
  };
  bool any = false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const Token& tok = t[i];
    if (tok.kind == Kind::space || (tok.kind == Kind::symbol && tok.text == ",")) continue;
    if (tok.kind == Kind::number) {
      any = true;
      const std::string& s = tok.text;
      const bool frac = s.find('.') != std::string::npos;
      const std::size_t len = s.size();
      // Compact forms are tried only while no date member has been read; a following ':' means
      // that the number is an hour.
      if (!frac && f.ymd.v.empty() && (len == 8 || len == 6 || len == 12 || len == 14) && !sym(i + 1, ':')) {
        // YYYYMMDD[hhmm[ss]] or YYMMDD.
        if (len == 6) {
          // The results of these adds need no check: the list is empty here and takes three
          // members.
          f.ymd.add(to_int(s.substr(0, 2)), 2);
          f.ymd.add(to_int(s.substr(2, 2)), 2);
          f.ymd.add(to_int(s.substr(4, 2)), 2);
        } else {
          // The width of 4 labels this member as the year, so resolve reads the three as year,
          // month, day: "20180305" is 5 March 2018.
          f.ymd.add(to_int(s.substr(0, 4)), 4);
          f.ymd.add(to_int(s.substr(4, 2)), 2);
          f.ymd.add(to_int(s.substr(6, 2)), 2);
          if (len >= 12) f.hour = to_int(s.substr(8, 2)), f.minute = to_int(s.substr(10, 2));
          if (len == 14) f.second = to_int(s.substr(12, 2)), f.micro = 0;
        }
        continue;
      }
      if (sym(i + 1, ':') && at(i + 2) && at(i + 2)->kind == Kind::number && !frac) {
        // hh:mm[:ss[.ffffff]]
        if (f.hour) return Result::bad;
        f.hour = to_int(s);
        f.minute = to_int(t[i + 2].text);
        i += 2;
        // Seconds are optional; without them the field stays empty and counts as 0 later.
        if (sym(i + 1, ':') && at(i + 2) && at(i + 2)->kind == Kind::number) {
          set_seconds(f, t[i + 2].text);
          i += 2;
        }
        continue;
      }
      if (!frac && (sym(i + 1, '-') || sym(i + 1, '/') || sym(i + 1, '.')) && !f.hour) {
        // A date with separators: n sep (n | month) [sep (n | month)].
        const char sep = t[i + 1].text[0];
        // The written width goes along with the value, so a four-digit number is labelled as the
        // year wherever it stands.
        if (!f.ymd.add(to_int(s), len)) return Result::bad;
        std::size_t j = i + 2;
        for (int part = 0; part < 2; ++part) {
          const Token* x = at(j);
          if (!x) break;
          if (x->kind == Kind::number && x->text.find('.') == std::string::npos) {
            if (!f.ymd.add(to_int(x->text), x->text.size())) return Result::bad;
          } else if (x->kind == Kind::word && month_of(lower(x->text))) {
            if (!f.ymd.add(month_of(lower(x->text)), 0, true)) return Result::bad;
          } else {
            return Result::bad;
          }
          // `i` moves only once a part has been accepted, so a separator with nothing after it is
          // left for the main loop.
          i = j;
          // The same separator must repeat for a third member to be read here. In "5-3/2018" this
          // loop stops after the 3; the main loop then skips the "/" and adds 2018 by itself.
          if (part == 0 && sym(j + 1, sep)) {
            j += 2;
          } else {
            break;
          }
        }
        continue;
      }
      const Token* next = at(i + 1);
      std::size_t k = i + 1;
      // At most one blank token is skipped, and `k` remembers where the marker stands, so "5pm"
      // and "5 pm" both work. A blank run is a single token, whatever its length.
      if (next && next->kind == Kind::space) next = at(k = i + 2);
      if (next && next->kind == Kind::word && (lower(next->text) == "am" || lower(next->text) == "pm") &&
          !frac && !f.hour) {
        f.hour = to_int(s);
        f.ampm = lower(next->text) == "pm" ? 1 : 0;
        i = k;
        continue;
      }
      // An hour without minutes comes from the am/pm form, so in "5 pm 30" the 30 is the minute,
      // not a date member.
      if (f.hour && !f.minute && !frac) {
        f.minute = to_int(s);
        continue;
      }
      if (frac) return Result::bad;
      if (!f.ymd.add(to_int(s), len)) return Result::bad;
      continue;
    }
    if (tok.kind == Kind::word) {
      const std::string w = lower(tok.text);
      if (const int m = month_of(w)) {
        any = true;
        if (!f.ymd.add(m, 0, true)) return Result::bad;
        continue;
      }
      // Filler words. The weekday is not compared with the date, and "t" is the letter between
      // date and time in "2018-03-05T10:30".
      if (is_weekday(w) || w == "t" || w == "at" || w == "on" || w == "of") continue;
      if (w == "am" || w == "pm") {
        // Serves a marker after a full time, as in "10:30 pm"; it needs an hour before it and may
        // occur only once.
        if (!f.hour || f.ampm) return Result::bad;
        f.ampm = w == "pm" ? 1 : 0;
        continue;
      }
      if ((w == "z" || w == "utc" || w == "gmt") && !f.zone_seen) {
        f.zone_seen = true;
        // Setting the offset also closes the numeric form below: "10:00 UTC+3" is refused, because
        // an offset is already present.
        f.offset = 0;
        continue;
      }
      return Result::bad;
    }
    if (tok.kind == Kind::symbol && (tok.text == "+" || tok.text == "-") && f.hour && !f.offset.has_value() &&
        at(i + 1) && at(i + 1)->kind == Kind::number) {
      // +HH:MM, +HHMM or +HH after the time of day.
      const int sign = tok.text == "+" ? 1 : -1;
      const std::string& n = t[i + 1].text;
      std::int64_t hh, mm = 0;
      if (n.size() == 4) {
        hh = to_int(n.substr(0, 2)), mm = to_int(n.substr(2, 2));
        i += 1;
      } else if (n.size() <= 2) {
        hh = to_int(n);
        i += 1;
        // The ":mm" part follows only a short hour: "+05:30" gives 5 and 30, "+05" gives 5 and 0.
        if (sym(i + 1, ':') && at(i + 2) && at(i + 2)->kind == Kind::number) {
          mm = to_int(t[i + 2].text);
          i += 2;
        }
      } else {
        return Result::bad;
      }
      // Minutes with one sign for both parts: "-0530" is -(5 * 60 + 30) = -330.
      f.offset = sign * static_cast<int>(hh * 60 + mm);
      f.zone_seen = true;
      continue;
    }
    // Separators around a month name ("Mar-05-2018", "5-Mar-2018").
    if (tok.kind == Kind::symbol && (tok.text == "-" || tok.text == "/" || tok.text == ".") && !f.hour)
      continue;
    return Result::bad;
  }
  // Only a number or a month name counts as content, so an empty text or a lone "Monday" is bad.
  return any ? Result::ok : Result::bad;
}

std::string two(std::int64_t v) {
  char b[32];
  std::snprintf(b, sizeof b, "%02lld", static_cast<long long>(v));
  return b;
}

}  // namespace

namespace {

// Runs the whole parse and writes `out` only after the last check, so a failure leaves it
// untouched.
Result parse_impl(std::string_view text, std::optional<core::CivilDate> today, LenientDatetime& out) {
  Fields f;
  const Result r = parse_fields(text, f);
  if (r != Result::ok) return r;
  Resolved ymd;
  if (!resolve(f.ymd, ymd)) return Result::bad;
  // The source of absent date members: with a default day of 20 June 2024, "10:30" is that day at
  // 10:30 and "Mar 5" is 5 March 2024. The clock is read only when the caller gives no day.
  const core::CivilDate d = today ? *today : today_utc();
  std::int64_t year = ymd.year.value_or(d.year);
  if (ymd.year && year < 100 && !f.ymd.century_specified) {
    // Two-digit years within 50 years of the current one.
    const std::int64_t now = d.year;
    // First placed in the current century, then moved by 100 if too far off. In 2024, 18 becomes
    // 2018, while 80 becomes 2080, which is not below 2074, and so 1980. In 1990, 30 becomes 1930,
    // below 1940, and so 2030.
    year += now / 100 * 100;
    if (year >= now + 50) {
      year -= 100;
    } else if (year < now - 50) {
      year += 100;
    }
  }
  const std::int64_t month = ymd.month.value_or(d.month);
  // Must come before the calls to month_days, which index a table by month.
  if (month < 1 || month > 12 || year < 1 || year > 9999) return Result::bad;
  std::int64_t day = ymd.day.value_or(d.day);
  // Only a day taken from the default is cut to the month's length: on the 31st, "Feb 2018" gives
  // the 28th. A written "Feb 30" keeps its 30 and fails on the next line.
  if (!ymd.day) day = std::min<std::int64_t>(day, month_days(year, month));
  if (day < 1 || day > month_days(year, month)) return Result::out_of_range;
  std::int64_t hour = f.hour.value_or(0);
  if (f.ampm) {
    // With a marker the hour must be 1 to 12. 5 pm becomes 17, 12 pm stays 12, and 12 am becomes
    // 0.
    if (hour < 1 || hour > 12) return Result::bad;
    if (*f.ampm == 1 && hour != 12) hour += 12;
    if (*f.ampm == 0 && hour == 12) hour = 0;
  }
  const std::int64_t minute = f.minute.value_or(0), second = f.second.value_or(0),
                     micro = f.micro.value_or(0);
  // This follows the am/pm shift, so it sees the 24-hour value. "24:00" and a second of 60 are
  // refused.
  if (hour > 23 || minute > 59 || second > 59) return Result::bad;
  if (f.offset && (*f.offset <= -24 * 60 || *f.offset >= 24 * 60)) return Result::bad;
  const std::int64_t days =
      core::days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  // The local wall time: the offset is stored beside it and not subtracted. A time of 10:30 adds
  // (10 * 60 + 30) * 60 = 37800 seconds to the days.
  out.wall_us = days * kUsPerDay + ((hour * 60 + minute) * 60 + second) * 1'000'000 + micro;
  out.offset_minutes = f.offset;
  return Result::ok;
}

}  // namespace

std::optional<LenientDatetime> parse_lenient(std::string_view text, std::optional<core::CivilDate> today) {
  LenientDatetime out;
  if (parse_impl(text, today, out) != Result::ok) return std::nullopt;
  return out;
}

LenientDatetime parse_lenient_strict(std::string_view text, std::optional<core::CivilDate> today) {
  LenientDatetime out;
  const Result r = parse_impl(text, today, out);
  // The day error is tested first, because the next line turns every other failure into the
  // general message.
  if (r == Result::out_of_range) throw ValueError(std::string(messages::kDayOutOfRange) + std::string(text));
  if (r != Result::ok) throw ValueError(std::string(messages::kUnknownStringFormat) + std::string(text));
  return out;
}

std::string datetime_text(const LenientDatetime& t) {
  std::int64_t days = t.wall_us / kUsPerDay, rest = t.wall_us % kUsPerDay;
  // Division truncates toward zero, so a time before the epoch leaves a negative remainder. For -1
  // microsecond, days 0 and rest -1 become day -1 and 86399999999, which prints as
  // 23:59:59.999999.
  if (rest < 0) rest += kUsPerDay, days -= 1;
  const core::CivilDate d = core::civil_from_days(days);
  char b[128];
  const std::int64_t secs = rest / 1'000'000, micro = rest % 1'000'000;
  std::snprintf(b, sizeof b, "%04lld-%02u-%02u %02lld:%02lld:%02lld", static_cast<long long>(d.year), d.month,
                d.day, static_cast<long long>(secs / 3600), static_cast<long long>(secs / 60 % 60),
                static_cast<long long>(secs % 60));
  std::string out = b;
  if (micro != 0) {
    std::snprintf(b, sizeof b, ".%06lld", static_cast<long long>(micro));
    out += b;
  }
  if (t.offset_minutes) {
    const int o = *t.offset_minutes;
    // The sign is written separately and the parts are taken from the absolute value, since -30 /
    // 60 is 0 and would lose it: -30 prints as "-00:30".
    out += o < 0 ? "-" : "+";
    out += two(std::abs(o) / 60) + ":" + two(std::abs(o) % 60);
  }
  return out;
}

LenientDatetime add_seconds(const LenientDatetime& t, double seconds) {
  LenientDatetime out = t;
  // Rounded to the nearest microsecond; negative seconds go back, and the offset stays that of
  // `t`.
  out.wall_us += static_cast<std::int64_t>(std::llround(seconds * 1e6));
  return out;
}

int compare(const LenientDatetime& a, const LenientDatetime& b) {
  // Ordered by utc_us() of each side and not by the stored wall time.
  const std::int64_t x = a.utc_us(), y = b.utc_us();
  return x < y ? -1 : (x > y ? 1 : 0);
}

}  // namespace vennelcore::utils
