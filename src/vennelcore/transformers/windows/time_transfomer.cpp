/*
 * Summarises, for each row, target values of the same group at earlier times and appends the
 * results as columns. The constructor turns the settings into sorted group names and lag bounds in
 * seconds; transform reads these members and changes none. For one group entry it sorts row
 * positions by group and falling time, scans the older rows behind each distinct time, and counts
 * them into lag buckets that add up to nested windows. Results go back to the rows' original
 * positions, so the appended block lines up with the frame.
 */
#include "vennelcore/transformers/windows/time_transfomer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/transformers/windows/frame_values.h"
#include "vennelcore/transformers/windows/messages.h"
#include "vennelcore/transformers/windows/settings.h"
#include "vennelcore/transformers/windows/time_axis.h"
#include "vennelcore/transformers/windows/window_stats.h"

namespace vennelcore::transformers {
namespace {

namespace msg = windows_msg;

// x converted to seconds by the unit's successive multiplications.
double to_seconds(double x, const std::string& unit) {
  // The products run from left to right. Folding the factors into one constant could change the
  // last bit for a fractional x and move a distance lying right on a lag bound. One month gives
  // 2635200.
  if (unit == "minute") return x * 60;
  if (unit == "hour") return x * 60 * 60;
  if (unit == "day") return x * 60 * 60 * 24;
  if (unit == "week") return x * 60 * 60 * 24 * 7;
  if (unit == "month") return x * 60 * 60 * 24 * 30.5;
  if (unit == "quarter") return x * 60 * 60 * 24 * 91.25;
  if (unit == "year") return x * 60 * 60 * 24 * 365;
  return x;
}

// The row list of one group entry: row positions ordered by group value
// descending, then time descending (missing times last), then position.
std::vector<std::size_t> row_order(const std::vector<std::int64_t>& codes, const std::vector<double>& secs) {
  std::vector<std::size_t> order(secs.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // transform needs a group's rows side by side with falling times, because it ends its scan at
  // the first other group or too distant time.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (codes[a] != codes[b]) return codes[a] > codes[b];
    const double ta = secs[a], tb = secs[b];
    // NaN compares false with everything, which would break the strict ordering the sort requires.
    // Here a known time precedes a missing one, and two missing times count as equal.
    if (std::isnan(ta) || std::isnan(tb)) return !std::isnan(ta) && std::isnan(tb);
    return ta > tb;
  });
  return order;
}

}  // namespace

time_transfomer::time_transfomer(const TimeTransfomerSettings& s) {
  datetimecol_ = window_settings::datetimecol(s.datetimecol);
  timeinterval_ = window_settings::timeinterval(s.timeinterval);
  verbose_ = s.verbose;
  const double g = s.firstgap.value_or(0.0);
  if (g < 0) throw Exception(std::string(msg::kNegativeGap));
  logger_ = window_settings::logger(s.logger);
  alpha_ = window_settings::alpha(s.alpha);
  initial_lags_ = window_settings::lags(s.lags);
  if (timeinterval_ == "second") {
    for (const core::Value& p : initial_lags_) lags_.push_back(p.as_double());
    firstgap_ = g;
  } else {
    // The gap is added to the lag: with days, a gap of 2 and a lag of 7 give firstgap_ 172800 and
    // a bound of 777600, which admits distances above 2 and up to 9 days.
    for (const core::Value& p : initial_lags_)
      lags_.push_back(to_seconds(g, timeinterval_) + to_seconds(p.as_double(), timeinterval_));
    firstgap_ = to_seconds(g, timeinterval_);
  }
  measures_ = window_settings::measures(s.measures, kWindowMeasures, msg::kNoMeasures, msg::kEmptyMeasures);
  date_format_ = s.date_format;
  // The empty name stands for the whole frame. Sorting puts the column blocks in name order,
  // whatever order the caller gave, and brings repeats together for unique to drop.
  std::vector<std::string> groups = s.groups.value_or(std::vector<std::string>{""});
  std::sort(groups.begin(), groups.end());
  groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
  groups_ = std::move(groups);
  targets_ = window_settings::targets(s.targets);
}

double time_transfomer::mean_weighted(std::span<const double> y_true,
                                      std::optional<std::span<const double>> sample_weight) const {
  // The namespace is spelled out because the bare name would find this member first and call
  // itself.
  return transformers::mean_weighted(y_true, sample_weight);
}

double time_transfomer::exponenial_smoothing(std::span<const double> y_true,
                                             std::optional<std::span<const double>> sample_weight) const {
  return exponential_smoothing(y_true, sample_weight, alpha_);
}

framekit::Frame time_transfomer::transform(const framekit::Frame& X) const {
  require_columns(X, std::span(&datetimecol_, 1), false);
  require_columns(X, groups_, true);
  require_columns(X, targets_, true);

  const auto stamps = read_times(datetimecol_, X.column(datetimecol_), date_format_);
  std::optional<std::int64_t> latest, earliest;
  for (const auto& t : stamps) {
    if (!t) continue;
    if (!latest || *t > *latest) latest = t;
    if (!earliest || *t < *earliest) earliest = t;
  }
  logging::print_debug(std::string(msg::kMaxTrainDate), latest ? time_text(*latest) : std::string("NaT"));
  logging::print_debug(std::string(msg::kMinTestDate), earliest ? time_text(*earliest) : std::string("NaT"));
  const std::vector<double> secs = seconds_since_reference(stamps);

  const std::size_t n = X.nrows(), L = lags_.size(), M = measures_.size(), T = targets_.size();
  // The targets are read (and text converted) only for a group entry: with
  // no entry the copy comes back as it is, whatever the targets hold.
  std::vector<std::vector<double>> target_values;
  if (!groups_.empty())
    for (const std::string& t : targets_) target_values.push_back(float_values(X.column(t)));
  std::vector<std::optional<WindowMeasure>> kinds;
  for (const std::string& m : measures_) kinds.push_back(window_measure(m));
  // The last lag serves as the outer limit and the buckets are searched upwards, so lags_ must be
  // non-empty and ascending.
  const double maximum_lag_point = lags_.back();
  // Exponential smoothing decays by one step per time interval, not per second.
  const double step_seconds = to_seconds(1.0, timeinterval_);
  const std::size_t width = L * M * T;

  framekit::Frame out = X;
  for (const std::string& group : groups_) {
    // Keys are read from X, not from out, so columns appended for an earlier entry never act as
    // keys.
    const std::vector<std::int64_t> codes =
        group.empty() ? std::vector<std::int64_t>(n, 0) : group_order_codes(X.column(group));
    const std::vector<std::size_t> order = row_order(codes, secs);
    std::vector<double> sorted_days(n);
    std::vector<std::int64_t> sorted_codes(n);
    for (std::size_t r = 0; r < n; ++r) {
      sorted_days[r] = secs[order[r]];
      sorted_codes[r] = codes[order[r]];
    }
    // The statistics of row position p at [p * width, (p + 1) * width).
    std::vector<double> stats(n * width, 0.0);
    std::vector<std::size_t> cases;
    std::vector<std::size_t> cases_counts(L);
    std::vector<double> hold_dates;
    std::vector<std::vector<double>> hold(T);
    std::vector<double> t_row_stats(width);
    std::size_t t = 0;
    while (t < n) {
      const std::int64_t grp_i = sorted_codes[t];
      const double date_i = sorted_days[t];
      std::size_t duplicated_rows = 0, lag_pos = 0;
      std::fill(cases_counts.begin(), cases_counts.end(), 0);
      std::fill(t_row_stats.begin(), t_row_stats.end(), 0.0);
      cases.clear();
      for (std::size_t s = t + 1; s < n; ++s) {
        // A missing group value equals nothing: each has a code of its own.
        if (sorted_codes[s] != grp_i) break;
        const double date_s = sorted_days[s];
        if (date_s == date_i) {
          ++duplicated_rows;
          continue;
        }
        const double d = date_i - date_s;
        if (d <= firstgap_) continue;
        // Distances grow along the scan, so no later row of the group comes back within reach.
        if (d > maximum_lag_point) break;
        // lag_pos never has to move back, as distances do not shrink. Bounds of 1, 2 and 3 days
        // with distances of 1, 1 and 3 days leave bucket counts of 2, 0 and 1.
        if (!(d <= lags_[lag_pos]))
          while (lag_pos + 1 < L && d > lags_[lag_pos]) ++lag_pos;
        ++cases_counts[lag_pos];
        cases.push_back(s);
      }
      if (!cases.empty()) {
        hold_dates.resize(cases.size());
        for (std::size_t k = 0; k < cases.size(); ++k) hold_dates[k] = date_i - sorted_days[cases[k]];
        for (std::size_t j = 0; j < T; ++j) {
          hold[j].resize(cases.size());
          for (std::size_t k = 0; k < cases.size(); ++k) hold[j][k] = target_values[j][order[cases[k]]];
        }
        std::size_t counts = 0, cc = 0;
        for (std::size_t lg = 0; lg < L; ++lg) {
          // Each lag takes the first counts entries, nearest first: buckets 2, 0, 1 give windows
          // of 2, 2 and 3 values. This is why hold and hold_dates are filled once, for the widest
          // window.
          counts += cases_counts[lg];
          if (counts == 0) {
            // The cells of an empty window stay 0.0, but cc must still pass them or later lags
            // would land in the wrong columns.
            cc += T * M;
            continue;
          }
          const std::span<const double> d(hold_dates.data(), counts);
          for (std::size_t j = 0; j < T; ++j) {
            const WindowInput in{.x = std::span<const double>(hold[j].data(), counts),
                                 .w = d,
                                 .paired = d,
                                 .alpha = alpha_,
                                 .unit = step_seconds};
            for (std::size_t m = 0; m < M; ++m, ++cc)
              if (kinds[m]) t_row_stats[cc] = window_statistic(*kinds[m], in);
          }
        }
      }
      // The rows that share the row's group and time take its values.
      for (std::size_t k = 0; k <= duplicated_rows; ++k) {
        // Rows of equal time stand directly after t, so they are served without a new scan. The
        // loop runs at least once, which also moves the outer loop on.
        std::copy(t_row_stats.begin(), t_row_stats.end(),
                  stats.begin() + static_cast<std::ptrdiff_t>(order[t] * width));
        ++t;
        if (t % 500 == 0 && verbose_)
          logging::loggerinfo(logger_, pyformat(msg::kProgress, static_cast<std::int64_t>(t)));
      }
    }
    std::vector<framekit::Column> cols;
    std::vector<std::string> names;
    const std::string prefix = group.empty() ? std::string() : group + "_";
    for (std::size_t lg = 0; lg < L; ++lg)
      for (std::size_t j = 0; j < T; ++j)
        for (std::size_t m = 0; m < M; ++m) {
          names.push_back(prefix + measures_[m] + "_" + targets_[j] + "_lag" +
                          core::py_str(initial_lags_[lg]));
          // The same layout that cc walked through: with 3 targets and 2 measures, lag 1, target
          // 2, measure 1 is (1 * 3 + 2) * 2 + 1 = 11.
          const std::size_t c = (lg * T + j) * M + m;
          std::vector<double> v(n);
          for (std::size_t p = 0; p < n; ++p) v[p] = stats[p * width + c];
          cols.push_back(framekit::Column::from_vector(v));
        }
    if (!cols.empty()) out.cbind_inplace({framekit::Frame(std::move(cols), std::move(names))});
  }
  return out;
}

}  // namespace vennelcore::transformers
