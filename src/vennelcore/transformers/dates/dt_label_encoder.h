#pragma once
// Datetime label encoder: timestamps of the time column become consecutive
// integer period labels and back. The edges lie one period apart from half
// a period before the first training time over twice the training span; the
// last training time is an edge itself, so any later time falls into the
// next bin; and for daily data that never fall on a weekend, the edges on a
// Saturday or Sunday are removed, so that labels count business days. A
// period of about a month, a quarter or a year whose training times count
// in calendar units (calendar_units.h: month starts or ends, one day of the
// month, last trading days, a stamp or two a few days off) counts calendar
// units instead: one label per calendar month (three months, twelve months),
// so months of 28 to 31 days never share a label or skip one. The edges lie
// halfway between the units' anchors, and a label decodes to its unit's
// anchor. A fixed step of 4 or 13 weeks keeps its regular edges.
//
// Times are int64 nanoseconds since 1970-01-01 (no time zone); a numeric
// time column counts one unit as one nanosecond. The label of a time is the
// number of edges strictly below it (right-closed bins): at or below the
// first edge, and for a missing time, 0.
//
// Frames passed in are only read: a text time column is parsed into a copy.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framekit/frame/column.h"
#include "framekit/frame/frame.h"
#include "vennelcore/transformers/base/time_series_base.h"
#include "vennelcore/transformers/dates/calendar_units.h"
#include "vennelcore/transformers/dates/dates.h"

namespace vennelcore::transformers {

// Also the decoder the date-part features and the time-series record hold
// (a value object: gene parameters carry it, shared by identity).
class DateTimeLabelEncoder : public TimeSeriesTransformer, public DatetimeLabelDecoder {
 public:
  static constexpr std::string_view kClassName = "DateTimeLabelEncoder";
  DateTimeLabelEncoder() = default;
  // `frequency` in periods per nanosecond; ZeroDivisionError "float division" for 0.
  DateTimeLabelEncoder(std::optional<std::string> time_column, double frequency,
                       std::optional<std::string> datetime_format = std::nullopt, bool copy = true);
  static std::shared_ptr<Transformer> make(const core::ValueMap& bound);
  const TransformerClassInfo& class_info() const override;

  const std::string& feature_name() const;
  std::vector<std::string> feature_desc(const FitParams& fit_params = {}) override;
  std::vector<std::string> input_feature_names() const override;
  std::vector<std::string> output_feature_names() const override;

  // Whether the period is a day and no time falls on a Saturday or Sunday.
  bool has_only_weekdays(std::span<const std::int64_t> times) const;

  // Lays out the edges. Errors (no field changes): the frame's KeyError,
  // "Given time column has incorrect format.", missing times, fewer than two
  // distinct times, no edge above the last time, and MemoryError when the
  // span holds more periods than the setting `max_datetime_label_periods`.
  DateTimeLabelEncoder& fit(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;
  // The same on the times themselves (nanoseconds, none missing). `series`,
  // when given, holds each time's series code (its time group): calendar
  // units are then judged series by series.
  DateTimeLabelEncoder& fit_times(std::span<const std::int64_t> times, std::span<const std::int64_t> series = {});
  // One int64 label column named after the time column, rows in X's order.
  framekit::Frame transform(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;
  // The timestamp column (milliseconds, as frames hold times) of the labels
  // in the time column; a text column comes back unchanged.
  framekit::Frame inverse_transform(const framekit::Frame& X) const override;

  // The same on plain values: labels of times (missing times give 0), and
  // nanoseconds of labels (missing labels stay missing).
  std::vector<std::int64_t> labels(const std::vector<std::optional<std::int64_t>>& times) const;
  std::vector<std::optional<std::int64_t>> decode(const std::vector<std::optional<double>>& labels) const;
  // Labels of times none of which is missing.
  std::vector<std::int64_t> labels(std::span<const std::int64_t> times) const;

  // The weekend offset of label L is the last `offset` of these steps whose
  // `label` is at most L (0 before the first). Empty unless weekdays_only.
  struct OffsetStep {
    double label;
    std::int64_t offset;
  };
  std::vector<OffsetStep> offset_steps() const;

  // The calendar months one label spans: 1, 3 or 12 when fitted on calendar
  // months, quarters or years; 0 for a regular period (and before a fit).
  std::int64_t calendar_months() const { return calendar_.months; }
  // The calendar units of the labels (meaningful when calendar_months() > 0).
  const CalendarUnits& calendar_units() const { return calendar_; }

  // The time column of X read as nanoseconds (text parsed with the format;
  // ValueError "Given time column has incorrect format." when it does not).
  std::vector<std::optional<std::int64_t>> read_times(const framekit::Column& c) const;

  // Forward and inverse scoring-pipeline forms.
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override;
  vexo::VexoFrame write_inverse_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override;

  std::string time_column() const override { return time_column_.value_or("None"); }
  std::string type_name() const override { return std::string(kClassName); }
  std::string repr() const override;
  const std::optional<std::string>& datetime_format() const { return datetime_format_; }
  double period() const { return period_; }
  const std::optional<std::vector<double>>& time_bins() const { return time_bins_; }
  bool weekdays_only() const { return weekdays_only_; }
  const std::optional<std::vector<std::int64_t>>& weekend_bins() const { return weekend_bins_; }
  const std::optional<std::int64_t>& ts() const { return ts_; }
  const std::optional<std::int64_t>& te() const { return te_; }
  bool copy() const { return copy_; }

  // Version 1 held no calendar unit: it was read from the period, and the
  // edges tell whether the fit laid calendar ones. Versions 1 and 2 laid
  // units on the first training time's day of the month.
  template <class A>
  void serialize(A& ar, std::uint32_t version) {
    ar(cereal::base_class<TimeSeriesTransformer>(this), time_column_, period_, time_bins_, weekdays_only_,
       weekend_bins_, copy_, datetime_format_, ts_, te_);
    if (version >= 3) {
      auto anchor = static_cast<std::int32_t>(calendar_.anchor);
      ar(calendar_.months, anchor, calendar_.day, calendar_.time_of_day, calendar_.first_month);
      calendar_.anchor = static_cast<CalendarAnchor>(anchor);
    } else if constexpr (A::is_loading::value) {
      std::int64_t months = 0;
      if (version == 2) {
        ar(months);
      } else {
        months = calendar_months_of_edges();
      }
      calendar_ = months > 0 && ts_ ? calendar_units_from_first_time(months, *ts_) : CalendarUnits{};
    }
  }

 private:
  DateTimeLabelEncoder& fit_calendar(std::int64_t ts, std::int64_t te, const CalendarUnits& units);
  // The calendar months of the period when the first edge lies just before
  // the first training time's month (the calendar edges of version 1), else 0.
  std::int64_t calendar_months_of_edges() const;
  void end_at_last_training_time(std::vector<double>& edges, std::int64_t te) const;
  // The time of a label in calendar mode: the anchor of the nearest whole
  // label's unit.
  std::int64_t decode_calendar(double label) const;

  std::optional<std::string> time_column_;
  double period_ = 0;
  std::optional<std::vector<double>> time_bins_;
  bool weekdays_only_ = false;
  std::optional<std::vector<std::int64_t>> weekend_bins_;
  bool copy_ = true;
  std::optional<std::string> datetime_format_;
  std::optional<std::int64_t> ts_;
  std::optional<std::int64_t> te_;
  CalendarUnits calendar_;
};

// Whether |period - one day| is within NumPy's isclose tolerances.
bool period_is_a_day(double period_ns);

}  // namespace vennelcore::transformers

// The value-object base brings a second serialize through its namespace;
// the class's own member function is the one to use.
CEREAL_SPECIALIZE_FOR_ALL_ARCHIVES(vennelcore::transformers::DateTimeLabelEncoder,
                                   cereal::specialization::member_serialize);
