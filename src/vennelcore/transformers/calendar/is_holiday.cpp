/*
 * Flags the rows whose date is a public holiday in one country. fit turns the time column into day
 * numbers, takes the range of years they cover, and stores the country's holidays for those years
 * and some later ones as (year, day of year) pairs. transform expands the pairs into a day-indexed
 * lookup and reads one flag per row. Both get their day numbers from row_days, so training and
 * later data are read the same way, including a text format that fit may have found.
 */
#include "vennelcore/transformers/calendar/is_holiday.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "framekit/base/thread_pool.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/holidaycal/calendar.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/utilities.h"
#include "vennelcore/transformers/calendar/messages.h"
#include "vennelcore/transformers/calendar/time_reading.h"
#include "vennelcore/transformers/dates/date_reading.h"
#include "vennelcore/transformers/dates/dates.h"
#include "vennelcore/transformers/messages.h"

namespace vennelcore::transformers {
namespace {

// Stands for a missing value twice over: as the millisecond value found in a time64 column and as
// the day number row_days returns for it.
constexpr std::int64_t kNoDay = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kHolidayDayMs = 86'400'000;

std::string first_name(const core::Value& dt_cols) {
  if (dt_cols.is_string()) return dt_cols.as_string();
  const core::Value::List& l = dt_cols.as_list();
  if (l.empty()) throw IndexError("list index out of range");
  return l.front().as_string();
}

// Day number of (year, day of year).
std::int64_t day_of(std::int64_t year, std::int64_t doy) { return holidaycal::civil_day(year, 1, 1) + doy - 1; }

}  // namespace

IsHolidayTransformer::IsHolidayTransformer(const core::Value& dt_cols, std::optional<std::string> country,
                                           const core::Value& encoder, std::int64_t n_jobs,
                                           std::vector<std::string> output_features_to_drop,
                                           std::optional<std::string> datetime_format)
    : time_column_(first_name(dt_cols)),
      country_(country ? std::move(*country) : config::config().get("holiday_country").as_string()),
      datetime_format_(std::move(datetime_format)),
      dtlabel_encoder_(encoder),
      n_jobs_(n_jobs) {
  // A null encoder is accepted at this point; fit rejects it only when the column turns out to
  // hold integer labels.
  if (!encoder.is_null() && encoder.as_object<DatetimeLabelDecoder>() == nullptr) {
    throw TypeError(pyformat(kNotADatetimeDecoder, py_repr(encoder)));
  }
  output_features_to_drop_ = std::move(output_features_to_drop);
  input_feature_names_ = std::vector<std::string>{time_column_};
  output_feature_names_ = std::vector<std::string>{pyformat(calendar_msg::kIsHolidayName, time_column_, country_)};
  f_desc_ = std::vector<std::string>{pyformat(calendar_msg::kIsHolidayDesc, time_column_, country_)};
}

std::shared_ptr<Transformer> IsHolidayTransformer::make(const core::ValueMap& bound) {
  auto at = [&](const char* k) -> const core::Value& { return bound.at(core::Value(k)); };
  // A null argument becomes an empty optional, so a null country falls through to the configured
  // one and a null format leaves fit to look for one.
  auto text = [&](const char* k) {
    const core::Value& v = at(k);
    return v.is_null() ? std::nullopt : std::optional<std::string>(v.as_string());
  };
  return std::make_shared<IsHolidayTransformer>(
      at("dt_cols"), text("country"), at("encoder"), at("n_jobs").as_int(),
      list_of_strings(at("output_features_to_drop"), "output_features_to_drop"), text("datetime_format"));
}

const TransformerClassInfo& IsHolidayTransformer::class_info() const { return transformer_class(kClassName); }

std::vector<std::int64_t> IsHolidayTransformer::row_days(const framekit::Frame& X) const {
  const framekit::Column& c = X.column(time_column_);
  std::vector<std::int64_t> days(c.nrows());
  if (c.stype() == framekit::SType::time64) {
    // The common case, read without a stamp vector in between.
    const std::span<const std::int64_t> ms = c.span<std::int64_t>();
    // Each task writes only the elements of its own range, so the shared vector needs no lock.
    framekit::parallel_for(0, days.size(), [&](size_t b, size_t e) {
      for (size_t i = b; i < e; ++i) {
        const std::int64_t v = ms[i];
        // Rounds down for times before 1970 too: -1 ms gives day -1, not 0. The missing marker is
        // tested first, or it would turn into an ordinary, very early day.
        days[i] = v == kNoDay ? kNoDay : (v >= 0 ? v / kHolidayDayMs : -((-(v + 1)) / kHolidayDayMs) - 1);
      }
    });
    return days;
  }
  const Stamps stamps = read_calendar_times(X, time_column_, dtlabel_encoder_, datetime_format_);
  for (size_t i = 0; i < days.size(); ++i) days[i] = stamps[i] ? day_of_ns(*stamps[i]) : kNoDay;
  return days;
}

IsHolidayTransformer& IsHolidayTransformer::fit(const framekit::Frame& X, const Target& /*y*/,
                                                const FitParams& /*fit_params*/) {
  const framekit::Column& c = X.column(time_column_);
  const TimeKind kind = time_kind(c);
  if (kind == TimeKind::labels && dtlabel_encoder_.is_null()) {
    throw ValueError(std::string(calendar_msg::kEncoderNeeded) + output_name());
  }
  // The format found is kept in the member because row_days, here and in transform, and the
  // scoring export read it from there. A format already set, whether given or found by an earlier
  // fit, is not looked for again.
  if (kind == TimeKind::text && !datetime_format_) datetime_format_ = probe_date_format(c);
  const std::vector<std::int64_t> days = row_days(X);
  std::int64_t lo = std::numeric_limits<std::int64_t>::max(), hi = kNoDay;
  for (const std::int64_t d : days) {
    if (d == kNoDay) continue;
    lo = std::min(lo, d);
    hi = std::max(hi, d);
  }
  std::vector<std::int64_t> years, doys;
  // With no dated row there are no years to ask for. The fit then succeeds with an empty table,
  // and holiday_flags answers 0 for every row.
  if (hi != kNoDay) {
    const std::int64_t first = holidaycal::civil_date(lo).year, last = holidaycal::civil_date(hi).year;
    // The training years, as many again after them, and one more.
    const std::int64_t until = 2 * last - first + 1;
    // Training dates that all fall in 2020 give until = 2 * 2020 - 2020 + 1 = 2021, so the
    // calendar is asked for two years.
    for (const holidaycal::Holiday& h : holidaycal::country_holidays(country_, first, until)) {
      years.push_back(holidaycal::civil_date(h.day).year);
      doys.push_back(holidaycal::day_of_year(h.day));
    }
  } else if (!holidaycal::is_supported_country(country_)) {
    // The year range is empty on purpose: the call is made for the exception it raises, so that a
    // bad country name is reported even when no row has a date.
    holidaycal::country_holidays(country_, 0, -1);  // the calendar's own error
  }
  // The members change only after the calendar calls have returned, so an exception above leaves
  // the old table in use.
  memo_year_ = std::move(years);
  memo_doy_ = std::move(doys);
  fitted_ = true;
  return *this;
}

std::vector<std::int64_t> IsHolidayTransformer::holiday_flags(const framekit::Frame& X) const {
  if (!fitted_) throw AttributeError(fmt::format(fmt::runtime(calendar_msg::kNotFittedYet), kClassName));
  const std::vector<std::int64_t> days = row_days(X);
  std::vector<std::int64_t> out(days.size(), 0);
  if (memo_year_.empty()) return out;
  // The table as a bit per day between its first and last date.
  const std::int64_t first = day_of(memo_year_.front(), memo_doy_.front());
  // Taking the two ends as the range relies on the table being in ascending date order. An entry
  // (2021, 359) becomes day 18628 + 359 - 1 = 18986.
  const std::int64_t last = day_of(memo_year_.back(), memo_doy_.back());
  std::vector<std::uint8_t> holiday(static_cast<size_t>(last - first + 1), 0);
  for (size_t i = 0; i < memo_year_.size(); ++i) holiday[static_cast<size_t>(day_of(memo_year_[i], memo_doy_[i]) - first)] = 1;
  framekit::parallel_for(0, days.size(), [&](size_t b, size_t e) {
    for (size_t i = b; i < e; ++i) {
      const std::int64_t d = days[i];
      // The range test guards the index as well as the answer: a date before the first or after
      // the last stored holiday has no element and keeps its 0.
      if (d != kNoDay && d >= first && d <= last) out[i] = holiday[static_cast<size_t>(d - first)];
    }
  });
  return out;
}

framekit::Frame IsHolidayTransformer::transform(const framekit::Frame& X, const Target& /*y*/,
                                                const FitParams& /*fit_params*/) {
  framekit::Frame out({framekit::Column::from_values(framekit::SType::int64,
                                                     std::span<const std::int64_t>(holiday_flags(X)))},
                      {output_name()});
  // When the flag itself is listed for dropping, the result is a frame without columns.
  out.delete_columns_if_present(dropped_names());
  return out;
}

// write_to_vexo builds its lookup from this frame by adding a flag column, and its key columns are
// named year and doy as well.
framekit::Frame IsHolidayTransformer::memo() const {
  return framekit::Frame({framekit::Column::from_values(framekit::SType::int64, std::span<const std::int64_t>(memo_year_)),
                          framekit::Column::from_values(framekit::SType::int64, std::span<const std::int64_t>(memo_doy_))},
                         {"year", "doy"});
}

}  // namespace vennelcore::transformers
