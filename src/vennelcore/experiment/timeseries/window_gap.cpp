/*
 * Reduces a date column to its earliest and latest timestamps and derives from them a window
 * length, a train-to-test gap, or a count of gap-plus-window blocks. Each public function first
 * checks the unit, then gets its limits through range_of, logs them, and cuts the nanosecond
 * difference down to whole seconds. Zero and negative cases are decided before in_measure rounds
 * up, so a span under one second counts as zero and not as one whole unit. No state is kept
 * between calls.
 */
#include "vennelcore/experiment/timeseries/window_gap.h"

#include <cmath>
#include <memory>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/experiment/timeseries/datetimes.h"
#include "vennelcore/experiment/timeseries/messages.h"
#include "vennelcore/experiment/timeseries/time_cv.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::experiment {

namespace m = ts_messages;

namespace {

// "second" has no row and gets the final 1. These lengths differ from the unit table of the
// time-series properties, where a month is 2628000 seconds, so the two must not be mixed.
double unit_seconds(const std::string& measure) {
  struct Unit {
    const char* name;
    double seconds;
  };
  static constexpr Unit kUnits[] = {{"minute", 60},         {"hour", 3600},      {"day", 86400},
                                    {"week", 604800},       {"month", 2635200},  {"quarter", 7884000},
                                    {"year", 31536000}};
  for (const auto& u : kUnits)
    if (measure == u.name) return u.seconds;
  return 1;
}

// Whole seconds in the measure: "second" unchanged, else rounded up.
Measured in_measure(std::int64_t whole_seconds, const std::string& measure) {
  if (measure == "second") return {static_cast<double>(whole_seconds), true};
  // 90000 seconds in "day" are 1.04 days and give 2. The callers pass no negative seconds.
  return {std::ceil(static_cast<double>(whole_seconds) / unit_seconds(measure)), false};
}

// Both ends are in nanoseconds and belong to the range.
struct Range {
  std::int64_t min = 0, max = 0;
};

// Timestamps of the column, missing ones skipped. Timestamps, spans and
// seconds are user data, so their lines go at DATA level, the labels at INFO.
Range range_of(const framekit::Frame& X, const std::string& col, const std::optional<std::string>& fmt) {
  if (!X.has_column(col)) throw Exception(core::pyformat(m::kNotPresent, Value(col)));
  std::optional<Range> r;
  for (const auto& t : column_timestamps(X.column(col), fmt)) {
    if (!t) continue;
    // The first timestamp present sets both ends; starting from the default zeros would pull one
    // end to 0.
    if (!r) r = Range{*t, *t};
    r->min = std::min(r->min, *t);
    r->max = std::max(r->max, *t);
  }
  // An empty column or one with nothing but missing values ends here, so callers get a range made
  // of real timestamps.
  if (!r) throw ValueError(core::pyformat(m::kNoTimestamps, Value(col)));
  return *r;
}

std::int64_t whole_seconds(std::int64_t ns) { return ns / 1'000'000'000; }

// Every line goes to the server log, whoever the caller is.
struct ServerLog {
  std::shared_ptr<logging::Logger> logger = logging::make_main_logger();
  // Takes a bare pointer, and callers pass data() of a string view, so the message must be a whole
  // null-terminated literal, not a slice.
  void label(const char* text) const { logging::loggerinfo(logger, std::string(text)); }
  void value(const std::string& text) const { logging::loggerdata(logger, text); }
  void info(std::string_view f, const std::vector<Value>& v) const { logging::loggerinfo(logger, core::pyformat(f, v)); }
  // A span under its label, then its whole seconds under "in seconds"; returns those seconds.
  std::int64_t span(std::string_view name, std::int64_t ns) const {
    label(name.data());
    value(duration_text(ns));
    label(m::kInSeconds.data());
    const std::int64_t secs = whole_seconds(ns);  // truncated toward zero
    value(std::to_string(secs));
    return secs;
  }
};

}  // namespace

Measured find_window(const framekit::Frame& test_frame, const std::string& date_column,
                     const std::string& suggested_measure, const std::optional<std::string>& givenformat) {
  VZ_ASSERT(is_time_unit(suggested_measure), "");
  const ServerLog log;
  const Range r = range_of(test_frame, date_column, givenformat);
  log.label(m::kMaxTest.data());
  log.value(timestamp_text(r.max));
  log.label(m::kMinTest.data());
  log.value(timestamp_text(r.min));
  const std::int64_t secs = log.span(m::kTestWindow, r.max - r.min);
  // A single row or equal timestamps lead here, and the zero is an integer whatever the measure.
  if (secs <= 0) {
    log.label(m::kTestWindowZero.data());
    return {0, true};
  }
  return in_measure(secs, suggested_measure);
}

Measured find_gap(const framekit::Frame& train_frame, const framekit::Frame& test_frame, const std::string& date_column,
                  const std::string& suggested_measure, const std::optional<std::string>& givenformat) {
  VZ_ASSERT(is_time_unit(suggested_measure), "");
  const ServerLog log;
  // Both frames are checked before either column is parsed.
  if (!train_frame.has_column(date_column) || !test_frame.has_column(date_column))
    throw Exception(core::pyformat(m::kNotPresent, Value(date_column)));
  const Range tr = range_of(train_frame, date_column, givenformat);
  const Range te = range_of(test_frame, date_column, givenformat);
  log.label(m::kMinTrain.data());
  log.value(timestamp_text(tr.min));
  log.label(m::kMaxTrain.data());
  log.value(timestamp_text(tr.max));
  log.label(m::kMinTest.data());
  log.value(timestamp_text(te.min));
  // Negative when the test set starts before the training set ends.
  const std::int64_t gap = log.span(m::kTrainTestDiff, te.min - tr.max);
  const std::int64_t span = log.span(m::kTrainSpan, tr.max - tr.min);
  // A gap longer than the training span itself is dropped: 12 days after 10 days of training gives
  // 0, while 10 after 10 is kept.
  if (span < gap) {
    log.label(m::kGapAsZero.data());
    return {0, true};
  }
  // Overlapping sets have no gap; this zero is marked as a float, even for "second".
  if (gap < 0) return {0.0, false};
  return in_measure(gap, suggested_measure);
}

// The gap and window arguments must be in suggested_measure, since they are compared with the
// training span in that unit.
GapWindow gap_window_sanity_check(const framekit::Frame& train_frame, const std::string& date_column,
                                  const std::string& suggested_measure, double train_test_gap, double test_time_window,
                                  const std::optional<std::string>& givenformat) {
  VZ_ASSERT(is_time_unit(suggested_measure), "");
  const ServerLog log;
  const Range r = range_of(train_frame, date_column, givenformat);
  log.label(m::kMaxTrain.data());
  log.value(timestamp_text(r.max));
  log.label(m::kMinTrain.data());
  log.value(timestamp_text(r.min));
  std::int64_t secs = log.span(m::kTrainWindow, r.max - r.min);
  if (secs <= 0) {
    log.label(m::kTrainWindowZero.data());
    secs = 0;
  }
  const double span = in_measure(secs, suggested_measure).value;
  const double sum = train_test_gap + test_time_window;
  // Also keeps the division further down from meeting a zero or negative sum.
  if (sum <= 0) {
    log.label(m::kSumNotPositive.data());
    return {};
  }
  if (span < sum) {
    log.info(m::kTrainSmaller, {Value(span), Value(sum)});
    if (span >= train_test_gap) {
      log.info(m::kThoughHigher, {Value(span), Value(train_test_gap)});
      // The gap is kept whole and the window takes what is left: a span of 10 with gap 4 and
      // window 8 gives window 6, gap 4 and no full block.
      const GapWindow out{span - train_test_gap, train_test_gap, 0};
      log.info(m::kFinalRemains, {Value(out.final_window), Value(out.final_gap), Value(0)});
      return out;
    }
    log.info(m::kNotHigher, {Value(span), Value(train_test_gap)});
    const GapWindow out{0, span - train_test_gap, 0};
    log.info(m::kFinalIs, {Value(0), Value(out.final_gap), Value(0)});
    return out;
  }
  // Here span >= sum > 0, so the count is at least 1. The fractions are cut from the results only
  // after counting: span 10, gap 1.5 and window 2.5 give 2 blocks, returned with gap 1 and window
  // 2.
  const auto count = static_cast<std::int64_t>(span / sum);
  log.info(m::kFinalIs, {Value(test_time_window), Value(train_test_gap), Value(count)});
  return {std::trunc(test_time_window), std::trunc(train_test_gap), count};
}

}  // namespace vennelcore::experiment
