// Time and frequency units of the time-series properties: the unit tables,
// the nearest-unit lookups and the texts that show a frequency or a period.
#include <array>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/experiment/timeseries/messages.h"
#include "vennelcore/experiment/timeseries/properties.h"

namespace vennelcore::experiment {

namespace {

// The two factors of a row must describe the same length, seconds being ns times 1e-9, because the
// ns column picks a resolution while the seconds column picks and scales a period. Twelve months
// or four quarters make 365 days here, but the year row holds 365.25.
struct TimeUnit {
  std::string_view name;
  double ns;       // nanoseconds per unit
  double seconds;  // seconds per unit
  std::string_view desc;
};

// "µ" is U+00B5 MICRO SIGN.
constexpr std::array<TimeUnit, 11> kUnitTable = {{
    {.name = "ns", .ns = 1, .seconds = 1e-9, .desc = "nanoseconds (or rows)"},
    {.name = "\u00b5s", .ns = 1e3, .seconds = 1e-6, .desc = "microseconds"},
    {.name = "ms", .ns = 1e6, .seconds = 1e-3, .desc = "milliseconds"},
    {.name = "s", .ns = 1e9, .seconds = 1, .desc = "seconds"},
    {.name = "min", .ns = 6e10, .seconds = 60, .desc = "minutes"},
    {.name = "h", .ns = 3.6e12, .seconds = 3.6e3, .desc = "hours"},
    {.name = "d", .ns = 8.64e13, .seconds = 8.64e4, .desc = "days"},
    {.name = "wk", .ns = 6.048e14, .seconds = 6.048e5, .desc = "weeks"},
    {.name = "mo", .ns = 2.628e15, .seconds = 2.628e6, .desc = "months"},
    {.name = "qr", .ns = 7.884e15, .seconds = 7.884e6, .desc = "quarters"},
    {.name = "y", .ns = 3.15576e16, .seconds = 3.15576e7, .desc = "years"},
}};

// Neighbouring rows lie a factor of 1000 apart in rising order, which lets _lookup_freq_si correct
// its choice by moving a single row.
struct FreqUnit {
  std::string_view name;
  double hz;
  std::string_view desc;
};

constexpr std::array<FreqUnit, 17> kFreqUnits = {{
    {.name = "yHz", .hz = 1e-24, .desc = "yoctohertz"}, {.name = "zHz", .hz = 1e-21, .desc = "zeptohertz"},
    {.name = "aHz", .hz = 1e-18, .desc = "attohertz"},  {.name = "fHz", .hz = 1e-15, .desc = "femtohertz"},
    {.name = "pHz", .hz = 1e-12, .desc = "picohertz"},  {.name = "nHz", .hz = 1e-9, .desc = "nanohertz"},
    {.name = "\u00b5Hz", .hz = 1e-6, .desc = "microhertz"}, {.name = "mHz", .hz = 1e-3, .desc = "millihertz"},
    {.name = "Hz", .hz = 1, .desc = "hertz"},           {.name = "kHz", .hz = 1e3, .desc = "kilohertz"},
    {.name = "MHz", .hz = 1e6, .desc = "megahertz"},    {.name = "GHz", .hz = 1e9, .desc = "gigahertz"},
    {.name = "THz", .hz = 1e12, .desc = "terahertz"},   {.name = "PHz", .hz = 1e15, .desc = "petahertz"},
    {.name = "EHz", .hz = 1e18, .desc = "exahertz"},    {.name = "ZHz", .hz = 1e21, .desc = "zettahertz"},
    {.name = "YHz", .hz = 1e24, .desc = "yottahertz"},
}};

// The row nearest to x in a strictly rising column: the lower bound, or the
// row before it when that is strictly closer; NaN counts as above all rows.
template <class Row, std::size_t N, class Get>
std::size_t nearest(const std::array<Row, N>& rows, double x, Get get) {
  // p ends at the first row not below x, or at N when x lies above them all.
  std::size_t p = 0;
  // A comparison with NaN is false, so without this test the loop would stop at once and pick the
  // smallest unit.
  if (std::isnan(x)) {
    p = N;
  } else {
    while (p < N && get(rows[p]) < x) ++p;
  }
  // The p == N test must come before rows[p] is read. In the seconds column 40 stops at 60 and
  // stays there (distance 20 against 39), 30 goes back to 1 (29 against 30), and the tie at 30.5
  // keeps the upper row.
  if (p > 0 && (p == N || std::abs(x - get(rows[p - 1])) < std::abs(x - get(rows[p])))) return p - 1;
  return p;
}

// Matches the exact spelling, so "mHz" and "MHz" are different rows. The result refers into the
// table itself and stays valid for the whole run.
template <class Row, std::size_t N>
const Row& unit_row(const std::array<Row, N>& rows, const std::string& name) {
  for (const Row& r : rows)
    if (r.name == name) return r;
  throw KeyError(pyformat(ts_messages::kUnknownUnit, name));
}

// An unset name and an unknown one both end in the fallback, where unit_row would throw.
template <class Row, std::size_t N>
std::string desc_of(const std::array<Row, N>& rows, const std::optional<std::string>& name, std::string_view fallback) {
  if (name)
    for (const Row& r : rows)
      if (r.name == *name) return std::string(r.desc);
  return std::string(fallback);
}

// The result refers into the optional, so it must not outlive it or a change to it.
const std::string& unit_or_fail(const std::optional<std::string>& u) {
  if (!u) throw KeyError("None");
  return *u;
}

}  // namespace

const std::vector<std::string>& time_unit_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (const TimeUnit& u : kUnitTable) v.emplace_back(u.name);
    return v;
  }();
  return names;
}

const std::vector<std::string>& frequency_unit_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (const FreqUnit& u : kFreqUnits) v.emplace_back(u.name);
    return v;
  }();
  return names;
}

double TimeSeriesProperties::frequency_in(const std::string& si_unit) const {
  return hz_ * 1.0 / unit_row(kFreqUnits, si_unit).hz;
}

// With hz_ = 0.5 the period in "s" is 1 / (0.5 * 1) = 2.
double TimeSeriesProperties::period_in(const std::string& si_unit) const {
  return 1.0 / (hz_ * unit_row(kUnitTable, si_unit).seconds);
}

double TimeSeriesProperties::frequency_in_si() const { return frequency_in(unit_or_fail(freq_si_)); }
double TimeSeriesProperties::period_in_si() const { return period_in(unit_or_fail(period_si_)); }

std::string TimeSeriesProperties::time_resolution_si_desc() const {
  return desc_of(kUnitTable, time_resolution_si_, "nanoseconds");
}
std::string TimeSeriesProperties::frequency_si_desc() const { return desc_of(kFreqUnits, freq_si_, "hertz"); }
std::string TimeSeriesProperties::period_si_desc() const {
  return desc_of(kUnitTable, period_si_, "seconds");
}

// A calendar label encoding is counted in whole months, which avoids the averaged lengths of the
// table: 2 periods of 3 months in "y" give 6 / 12 = 0.5. Units below a month leave per_unit at 0
// and use the measured frequency instead.
double TimeSeriesProperties::periods_in_si(std::int64_t periods) const {
  const std::string& u = unit_or_fail(period_si_);
  const std::int64_t months = dtlabel_enc_ ? dtlabel_enc_->calendar_months() : 0;
  const double per_unit = u == "mo" ? 1.0 : u == "qr" ? 3.0 : u == "y" ? 12.0 : 0.0;
  if (months > 0 && per_unit > 0) return static_cast<double>(periods * months) / per_unit;
  return static_cast<double>(periods) * period_in(u);
}

// Compares the rounded text, not the number, so a period of 1.004 units is still shown as the bare
// unit.
std::string TimeSeriesProperties::period_unit_desc() const {
  const std::string one = fmt::format("{:.2f}", periods_in_si(1));
  if (one == "1.00") return period_si_desc();
  // The two decimals guarantee a dot that stops the loop, so "10.00" becomes "10." and then "10",
  // never "1"; "2.50" becomes "2.5".
  std::string size = one;
  while (size.back() == '0') size.pop_back();
  if (size.back() == '.') size.pop_back();
  return fmt::format(fmt::runtime(ts_messages::kPeriodsOf), size, period_si_desc());
}

std::string TimeSeriesProperties::frequency_desc(int decimals) const {
  const std::string& u = unit_or_fail(freq_si_);
  return fmt::format("{:.{}f} {}", frequency_in(u), decimals, u);
}

std::string TimeSeriesProperties::period_desc(int decimals) const {
  const std::string& u = unit_or_fail(period_si_);
  return fmt::format("{:.{}f} {}", period_in(u), decimals, u);
}

std::string TimeSeriesProperties::_lookup_resolution(double tdelta) const {
  return std::string(kUnitTable[nearest(kUnitTable, tdelta, [](const TimeUnit& u) { return u.ns; })].name);
}

// The nearest row by plain distance can be too large: 600 Hz is closer to 1000 than to 1, but
// reads 0.6 in kHz, so the row below is taken. The 1e-7 margin keeps a value that rounding left
// just under 1. frequency_in works from hz_, not from the argument, so the two must agree.
std::string TimeSeriesProperties::_lookup_freq_si(double hz) const {
  const std::size_t i = nearest(kFreqUnits, hz, [](const FreqUnit& u) { return u.hz; });
  const std::string unit(kFreqUnits[i].name);
  const double v = frequency_in(unit);
  if (v < 1 - 1e-7 && i > 0) return std::string(kFreqUnits[i - 1].name);
  if (v >= 1000 && i + 1 < kFreqUnits.size()) return std::string(kFreqUnits[i + 1].name);
  return unit;
}

// For 40 seconds the nearest row is "min", which would show 0.67, so "s" is returned. As period_in
// reads hz_, s must be its reciprocal.
std::string TimeSeriesProperties::_lookup_period_si(double s) const {
  const std::size_t i = nearest(kUnitTable, s, [](const TimeUnit& u) { return u.seconds; });
  const std::string unit(kUnitTable[i].name);
  if (i > 0 && period_in(unit) < 1) {
    const std::string lower(kUnitTable[i - 1].name);
    if (period_in(lower) > 1) return lower;
  }
  return unit;
}

}  // namespace vennelcore::experiment
