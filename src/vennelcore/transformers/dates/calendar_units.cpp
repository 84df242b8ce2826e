#include "vennelcore/transformers/dates/calendar_units.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "vennelcore/core/civil_date.h"
#include "vennelcore/core/floor_div.h"

namespace vennelcore::transformers {

namespace {

constexpr double kUnitDayNs = 8.64e13;
constexpr std::int64_t kUnitDayNsInt = 86'400'000'000'000;
// How far from its anchor a time may lie and still count as on it, and the
// share of the distinct training times (in tenths) that must.
constexpr std::int64_t kAnchorToleranceNs = 3 * kUnitDayNsInt;
constexpr std::size_t kOnAnchorTenths = 9;
// This many steps or more of one length are a fixed step: no three months
// or quarters in a row last the same number of days.
constexpr std::size_t kFixedStepsAtLeast = 3;

int weekday_of_day(std::int64_t day) { return static_cast<int>(((day % 7) + 7 + 3) % 7); }  // 1970-01-01: Thursday

struct MonthDays {
  std::int64_t first;  // day number of the 1st
  std::int64_t length;
};

MonthDays month_days(std::int64_t mi) {
  const std::int64_t first = core::floor_div(month_start_ns(mi), kUnitDayNsInt);
  return {.first = first, .length = core::floor_div(month_start_ns(mi + 1), kUnitDayNsInt) - first};
}

// The day number of the anchor in month `mi`.
std::int64_t anchor_day(CalendarAnchor anchor, std::int32_t day, std::int64_t mi) {
  const MonthDays m = month_days(mi);
  switch (anchor) {
    case CalendarAnchor::last_weekday: {
      std::int64_t d = m.first + m.length - 1;
      while (weekday_of_day(d) >= 5) --d;
      return d;
    }
    case CalendarAnchor::first_weekday: {
      std::int64_t d = m.first;
      while (weekday_of_day(d) >= 5) ++d;
      return d;
    }
    case CalendarAnchor::day_of_month:
      break;
  }
  return m.first + std::clamp<std::int64_t>(day, 1, m.length) - 1;
}

std::int64_t distance(std::int64_t a, std::int64_t b) { return a > b ? a - b : b - a; }

// The anchor that most of the times fall on to the day: a day of the month
// (month ends count for every day from theirs to the 31st), else the last
// or first weekday of the month. Ties go to the earlier day, then to the
// day of the month.
void choose_anchor(CalendarUnits& u, const std::vector<std::int64_t>& times) {
  std::array<std::size_t, 32> on_day{};
  std::size_t on_last_weekday = 0, on_first_weekday = 0;
  for (const std::int64_t t : times) {
    const std::int64_t dn = core::floor_div(t, kUnitDayNsInt);
    const std::int64_t mi = month_index_of_ns(t);
    const MonthDays m = month_days(mi);
    const auto day = static_cast<std::size_t>(dn - m.first + 1);
    if (static_cast<std::int64_t>(day) == m.length) {
      for (std::size_t d = day; d <= 31; ++d) ++on_day[d];
    } else {
      ++on_day[day];
    }
    on_last_weekday += dn == anchor_day(CalendarAnchor::last_weekday, 0, mi);
    on_first_weekday += dn == anchor_day(CalendarAnchor::first_weekday, 0, mi);
  }
  std::size_t best = 0;
  for (std::size_t d = 1; d <= 31; ++d) {
    if (on_day[d] > best) {
      best = on_day[d];
      u.anchor = CalendarAnchor::day_of_month;
      u.day = static_cast<std::int32_t>(d);
    }
  }
  if (on_last_weekday > best) {
    best = on_last_weekday;
    u.anchor = CalendarAnchor::last_weekday;
  }
  if (on_first_weekday > best) u.anchor = CalendarAnchor::first_weekday;
}

// Unit 0's month: units start in the month (of the unit's length) that most
// times' nearest anchors fall in, and unit 0 holds the first time.
void choose_first_month(CalendarUnits& u, const std::vector<std::int64_t>& times) {
  CalendarUnits monthly = u;
  monthly.months = 1;
  monthly.first_month = 0;  // unit k is month k
  std::vector<std::size_t> phase_count(static_cast<std::size_t>(u.months), 0);
  for (const std::int64_t t : times) {
    const std::int64_t month = monthly.unit_of(t);
    ++phase_count[static_cast<std::size_t>(month - core::floor_div(month, u.months) * u.months)];
  }
  const auto phase = static_cast<std::int64_t>(std::max_element(phase_count.begin(), phase_count.end()) -
                                               phase_count.begin());
  const std::int64_t near = monthly.unit_of(times.front());
  u.first_month = phase + core::floor_div(near - phase, u.months) * u.months;
  u.first_month += u.unit_of(times.front()) * u.months;
}

// The distinct times of each series, ascending, series after series; `ends`
// closes each series' run.
struct SeriesTimes {
  std::vector<std::int64_t> times;
  std::vector<std::size_t> ends;
};

SeriesTimes distinct_series_times(std::span<const std::int64_t> times, std::span<const std::int64_t> series) {
  SeriesTimes s;
  if (series.empty()) {
    s.times.assign(times.begin(), times.end());
    std::sort(s.times.begin(), s.times.end());
    s.times.erase(std::unique(s.times.begin(), s.times.end()), s.times.end());
    s.ends.push_back(s.times.size());
    return s;
  }
  std::vector<std::pair<std::int64_t, std::int64_t>> p(times.size());
  for (std::size_t i = 0; i < times.size(); ++i) p[i] = {series[i], times[i]};
  std::sort(p.begin(), p.end());
  p.erase(std::unique(p.begin(), p.end()), p.end());
  s.times.reserve(p.size());
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (i > 0 && p[i].first != p[i - 1].first) s.ends.push_back(i);
    s.times.push_back(p[i].second);
  }
  s.ends.push_back(p.size());
  return s;
}

// Whether ascending distinct times step by one length, more than a few
// steps long: no run of calendar months or quarters does.
bool one_step_length(std::span<const std::int64_t> t) {
  if (t.size() <= kFixedStepsAtLeast) return false;
  for (std::size_t i = 2; i < t.size(); ++i)
    if (t[i] - t[i - 1] != t[1] - t[0]) return false;
  return true;
}

}  // namespace

std::int64_t month_index_of_ns(std::int64_t ns) {
  const core::CivilDate d = core::civil_from_days(core::floor_div(ns, kUnitDayNsInt));
  return d.year * 12 + static_cast<std::int64_t>(d.month) - 1;
}

std::int64_t month_start_ns(std::int64_t month_index) {
  const std::int64_t y = core::floor_div(month_index, 12);
  return core::days_from_civil(y, static_cast<unsigned>(month_index - y * 12 + 1), 1) * kUnitDayNsInt;
}

int weekday_of_ns(std::int64_t ns) { return weekday_of_day(core::floor_div(ns, kUnitDayNsInt)); }

std::int64_t CalendarUnits::anchor_ns(std::int64_t k) const {
  return anchor_day(anchor, day, first_month + k * months) * kUnitDayNsInt + time_of_day;
}

std::int64_t CalendarUnits::unit_of(std::int64_t t) const {
  // The anchors just below and just above t are those of the unit holding
  // t's month and of its neighbours.
  const std::int64_t k0 = core::floor_div(month_index_of_ns(t) - first_month, months);
  std::int64_t best = k0 - 1;
  for (std::int64_t k = k0; k <= k0 + 1; ++k)
    if (distance(t, anchor_ns(k)) < distance(t, anchor_ns(best))) best = k;
  return best;
}

std::int64_t calendar_months_of_period(double period_ns) {
  const double days = period_ns / kUnitDayNs;
  if (days >= 28.0 && days <= 31.0) return 1;
  if (days >= 89.0 && days <= 92.0) return 3;
  if (days >= 365.0 && days <= 366.0) return 12;
  return 0;
}

CalendarUnits calendar_units_from_first_time(std::int64_t months, std::int64_t ts) {
  const std::int64_t dn = core::floor_div(ts, kUnitDayNsInt);
  return {.months = months,
          .anchor = CalendarAnchor::day_of_month,
          .day = static_cast<std::int32_t>(core::civil_from_days(dn).day),
          .time_of_day = ts - dn * kUnitDayNsInt,
          .first_month = month_index_of_ns(ts)};
}

std::optional<CalendarUnits> calendar_units_of_times(double period_ns, std::span<const std::int64_t> times,
                                                     std::span<const std::int64_t> series) {
  const std::int64_t months = calendar_months_of_period(period_ns);
  if (months == 0) return std::nullopt;
  const SeriesTimes s = distinct_series_times(times, series);
  std::vector<std::int64_t> t = s.times;  // the distinct times of every series
  if (s.ends.size() > 1) {
    std::sort(t.begin(), t.end());
    t.erase(std::unique(t.begin(), t.end()), t.end());
  }
  if (t.size() < 2) return std::nullopt;
  if (months < 12) {
    for (std::size_t b = 0, j = 0; j < s.ends.size(); b = s.ends[j++])
      if (one_step_length(std::span(s.times).subspan(b, s.ends[j] - b))) return std::nullopt;
  }

  CalendarUnits u{.months = months};
  u.time_of_day = t.front() - core::floor_div(t.front(), kUnitDayNsInt) * kUnitDayNsInt;
  choose_anchor(u, t);
  choose_first_month(u, t);

  // Each time of a series in a unit of its own, and most within a few days
  // of its anchor.
  std::size_t on_anchor = 0;
  for (std::size_t b = 0, j = 0; j < s.ends.size(); b = s.ends[j++]) {
    std::int64_t last_unit = 0;
    for (std::size_t i = b; i < s.ends[j]; ++i) {
      const std::int64_t k = u.unit_of(s.times[i]);
      if (i > b && k <= last_unit) return std::nullopt;
      last_unit = k;
      on_anchor += distance(s.times[i], u.anchor_ns(k)) <= kAnchorToleranceNs;
    }
  }
  if (on_anchor * 10 < kOnAnchorTenths * s.times.size()) return std::nullopt;
  return u;
}

}  // namespace vennelcore::transformers
