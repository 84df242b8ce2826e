/*
 * Counts, for each row, the days from its date to the next occurrence of a named holiday. fit
 * finds the span of training years, gathers the country's holidays over that span and some years
 * beyond, and keeps one day of year per year in two parallel vectors. transform looks up the row's
 * year there by binary search and subtracts day numbers, so fit has to succeed first. Both read
 * the time column through column_days, which turns millisecond times into whole days counted from
 * 1970-01-01.
 */
#include "vennelcore/transformers/calendar/days_until.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/holidaycal/calendar.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/utilities.h"
#include "vennelcore/transformers/calendar/is_holiday.h"
#include "vennelcore/transformers/calendar/messages.h"
#include "vennelcore/transformers/calendar/time_groups.h"

namespace vennelcore::transformers {
namespace {

constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kNoTime = std::numeric_limits<std::int64_t>::min();

std::string lower(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

// Rounds down, where plain division rounds toward zero and would put the last day of 1969 on day
// 0. For ms = -1, -(ms + 1) is 0, giving day -1; for -86,400,001 it is 86,400,000, giving -1 - 1 =
// -2. Adding 1 before negating also keeps the smallest int64 from overflowing.
std::int64_t floor_day(std::int64_t ms) { return ms >= 0 ? ms / kDayMs : -((-(ms + 1)) / kDayMs) - 1; }

// The date-times of the column as day numbers, kNoTime where missing.
std::vector<std::int64_t> column_days(const framekit::Column& c) {
  if (c.stype() != framekit::SType::time64) throw ValueError(std::string(calendar_msg::kNeedsDatetime));
  std::vector<std::int64_t> out;
  out.reserve(c.nrows());
  for (const std::int64_t ms : c.span<std::int64_t>()) out.push_back(ms == kNoTime ? kNoTime : floor_day(ms));
  return out;
}

}  // namespace

DaysUntilSpecialDate::DaysUntilSpecialDate(const core::Value& time_column, std::string special_date,
                                           std::string country, std::int64_t n_jobs,
                                           std::vector<std::string> output_features_to_drop)
    : time_column_(time_column_name(time_column)),
      special_date_(std::move(special_date)),
      country_(std::move(country)),
      n_jobs_(n_jobs) {
  output_features_to_drop_ = std::move(output_features_to_drop);
}

std::shared_ptr<Transformer> DaysUntilSpecialDate::make(const core::ValueMap& bound) {
  auto at = [&](const char* k) -> const core::Value& { return bound.at(core::Value(k)); };
  return std::make_shared<DaysUntilSpecialDate>(at("time_column"), at("special_date").as_string(),
                                                at("country").as_string(), at("n_jobs").as_int(),
                                                list_of_strings(at("output_features_to_drop"), "output_features_to_drop"));
}

const TransformerClassInfo& DaysUntilSpecialDate::class_info() const { return transformer_class(kClassName); }

std::vector<std::string> DaysUntilSpecialDate::feature_names() const {
  // The whole text is lowered before the first letter is raised, so "CHRISTMAS" and "christmas"
  // both give DaysUntilChristmas.
  std::string cap = lower(special_date_);
  if (!cap.empty()) cap[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(cap[0])));
  return {fmt::format(fmt::runtime(calendar_msg::kDaysUntilName), cap)};
}

std::vector<std::string> DaysUntilSpecialDate::feature_desc(const FitParams& /*fit_params*/) {
  return {fmt::format(fmt::runtime(calendar_msg::kDaysUntilDesc), special_date_)};
}

// Its one input is the time column.
std::vector<std::string> DaysUntilSpecialDate::input_feature_names() const { return {time_column_}; }
std::vector<std::string> DaysUntilSpecialDate::output_feature_names() const { return feature_names(); }

DaysUntilSpecialDate& DaysUntilSpecialDate::fit(const framekit::Frame& X, const Target& /*y*/,
                                                const FitParams& /*fit_params*/) {
  const std::vector<std::int64_t> days = column_days(X.column(time_column_));
  // The bounds start crossed, so hi still equals kNoTime after the loop exactly when no row had a
  // time, an empty column included.
  std::int64_t lo = std::numeric_limits<std::int64_t>::max(), hi = kNoTime;
  for (const std::int64_t d : days) {
    if (d == kNoTime) continue;
    lo = std::min(lo, d);
    hi = std::max(hi, d);
  }
  if (hi == kNoTime) throw ValueError("zero-size array to reduction operation minimum which has no identity");
  // Training dates from 2019 to 2021 give 2 * 2021 - 2019 + 1 = 2024 as the last year asked for.
  const std::int64_t first = holidaycal::civil_date(lo).year, last = holidaycal::civil_date(hi).year;
  // The training years, as many again after them, and one more.
  const std::int64_t until = 2 * last - first + 1;
  const std::string wanted = lower(special_date_);
  std::map<std::int64_t, std::int64_t> earliest;  // year -> day of year
  // The calendar as filled with its default settings, observed substitute
  // days included ("Christmas Day (Observed)" matches "christmas" too).
  for (const holidaycal::Holiday& h : holidaycal::country_holidays(country_, first, until, /*observed=*/true)) {
    if (lower(h.name).find(wanted) == std::string::npos) continue;
    // try_emplace keeps the first entry of a year and ignores later ones, so this is the earliest
    // match only as long as the calendar hands out its holidays in date order.
    earliest.try_emplace(holidaycal::civil_date(h.day).year, holidaycal::day_of_year(h.day));
  }
  // Thrown before the memo vectors are touched, which is what lets an earlier table survive.
  if (earliest.empty()) throw ValueError(pyformat(calendar_msg::kSpecialDateNotFound, special_date_));
  memo_year_.clear();
  memo_doy_.clear();
  // The map runs by ascending year, and the lower_bound in transform depends on that order. One
  // index reads both vectors, so they must stay the same length.
  for (const auto& [y, d] : earliest) {
    memo_year_.push_back(y);
    memo_doy_.push_back(d);
  }
  fitted_ = true;
  return *this;
}

framekit::Frame DaysUntilSpecialDate::transform(const framekit::Frame& X, const Target& /*y*/,
                                                const FitParams& /*fit_params*/) {
  if (!fitted_) throw AttributeError(fmt::format(fmt::runtime(calendar_msg::kNotFittedYet), kClassName));
  const std::vector<std::int64_t> days = column_days(X.column(time_column_));
  std::vector<double> out(days.size(), std::numeric_limits<double>::quiet_NaN());
  bool any_missing = false;
  for (size_t i = 0; i < days.size(); ++i) {
    if (days[i] == kNoTime) {
      any_missing = true;
      continue;
    }
    const std::int64_t year = holidaycal::civil_date(days[i]).year;
    const auto it = std::lower_bound(memo_year_.begin(), memo_year_.end(), year);
    // Taken for a year outside the table and also for one within its range that had no matching
    // holiday; the row keeps its NaN.
    if (it == memo_year_.end() || *it != year) {
      any_missing = true;
      continue;
    }
    const size_t k = static_cast<size_t>(it - memo_year_.begin());
    // Day of year counts from 1, hence the - 1. With 358 stored for 2021 (24 December), a row on
    // 2021-12-20 gives 18628 + 358 - 1 - 18981 = 4. A row on the date itself gives 0 and stays
    // with this year.
    std::int64_t d = holidaycal::civil_day(year, 1, 1) + memo_doy_[k] - 1 - days[i];
    // A row on 2021-12-25 arrives here with -1; with 359 stored for 2022 it becomes 18993 + 359 -
    // 1 - 18986 = 365.
    if (d < 0) {
      // Past this year's date: the next one the table holds, else the same
      // day of the year one year on.
      d = k + 1 < memo_year_.size()
              ? holidaycal::civil_day(memo_year_[k + 1], 1, 1) + memo_doy_[k + 1] - 1 - days[i]
              : holidaycal::civil_day(year + 1, 1, 1) + memo_doy_[k] - 1 - days[i];
    }
    out[i] = static_cast<double>(d);
  }
  framekit::Column col = framekit::Column::from_vector(out);
  // int64 cannot hold NaN, so a single missing row keeps the column float64. An empty input has no
  // missing row and comes out as int64.
  if (!any_missing) col = col.cast(framekit::SType::int64);
  const std::string name = feature_names().front();
  framekit::Frame result({col}, {name});
  // Recorded before the drop, so the name is kept even when the column is removed.
  output_feature_names_ = std::vector<std::string>{name};
  result.delete_columns_if_present(dropped_names());
  return result;
}

framekit::Frame DaysUntilSpecialDate::memo() const {
  return framekit::Frame(
      {framekit::Column::from_values(framekit::SType::int64, std::span<const std::int64_t>(memo_year_)),
       framekit::Column::from_values(framekit::SType::int64, std::span<const std::int64_t>(memo_doy_))},
      {"year", "doy"});
}

}  // namespace vennelcore::transformers
