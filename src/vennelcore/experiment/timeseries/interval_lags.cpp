/*
 * Guesses how densely a time column is sampled and how far back its history reaches. Timestamps
 * become second offsets, which are sorted per series into gaps; medians of successive gap chunks
 * then vote for the time unit whose length they come closest to. That unit also scales the second
 * half, where percentiles of all offsets, regardless of series, turn into cumulative spans back
 * from the latest one. The unit therefore has to be settled before any lag is computed. Rows
 * without a timestamp drop out at the start and influence neither result.
 */
#include "vennelcore/experiment/timeseries/interval_lags.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/timeseries/axis_math.h"
#include "vennelcore/experiment/timeseries/datetimes.h"
#include "vennelcore/experiment/timeseries/messages.h"
#include "vennelcore/experiment/timeseries/time_cv.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/logging/console.h"

namespace vennelcore::experiment {

namespace m = ts_messages;

namespace {

// Indexed in step with kTimeUnits, so both must keep the same order and length. The longer units
// are fixed lengths: a month is 30 days, a quarter 91 and a year 365.
constexpr double kUnitSeconds[] = {1, 60, 3600, 86400, 604800, 2592000, 7862400, 31536000};
// 1900-01-01 00:00:00 in nanoseconds since the epoch.
constexpr std::int64_t kReferenceNs = -2208988800LL * 1'000'000'000LL;

// Takes its argument by value so that sorting leaves the caller's data alone. The input must not
// be empty, since the even branch reads v[n / 2 - 1]; the chunk loop below meets this because each
// chunk holds at least one gap.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

}  // namespace

IntervalAndLags get_time_interval_and_lags(const framekit::Frame& X, const std::string& datetimecol,
                                           const std::optional<std::vector<std::string>>& groups,
                                           const std::shared_ptr<logging::Logger>& logger,
                                           const std::optional<std::string>& datetime_format) {
  const auto log = logger ? logger : logging::make_main_logger();
  if (!X.has_column(datetimecol)) throw Exception(core::pyformat(m::kNotPresent, Value(datetimecol)));
  const auto parsed = column_timestamps(X.column(datetimecol), datetime_format);
  const std::size_t n = parsed.size();
  // Offsets from the reference instant, in seconds; rows without a
  // timestamp take part in nothing.
  std::vector<double> date_values;
  std::vector<std::size_t> rows;
  for (std::size_t i = 0; i < n; ++i)
    if (parsed[i]) {
      // The reference instant cancels out in gaps and in percentile differences, so it affects
      // only the offsets printed for debugging.
      date_values.push_back(static_cast<double>(*parsed[i] - kReferenceNs) / 1e9);
      rows.push_back(i);
    }
  {
    Value::List first;
    for (std::size_t i = 0; i < std::min<std::size_t>(10, date_values.size()); ++i) first.emplace_back(date_values[i]);
    logging::print_debug(Value::list(std::move(first)));  // the first ten offsets
  }
  // A row's group key: "grp", then "_" and the text form of each group
  // value. Series are ordered by that text; two series whose joined texts
  // coincide ("x_y" and "z", "x" and "y_z") still stay apart, by their values.
  std::vector<const framekit::Column*> gcols;
  for (const auto& g : groups.value_or(std::vector<std::string>{})) gcols.push_back(&X.column(g));
  struct Rec {
    std::size_t row;
    std::string joined;
    std::vector<std::string> key;
    double offset;
  };
  std::vector<Rec> recs;
  recs.reserve(rows.size());
  for (std::size_t k = 0; k < rows.size(); ++k) {
    std::vector<std::string> key;
    // Missing group values all become the text "nan", so rows lacking a value form a series of
    // their own instead of being dropped.
    for (const auto* c : gcols) key.push_back(c->is_na(rows[k]) ? std::string("nan") : c->get(rows[k]).to_string());
    std::string joined = "grp";
    for (const std::string& v : key) joined += "_" + v;
    recs.push_back({rows[k], std::move(joined), std::move(key), date_values[k]});
  }
  // Group key descending, then offset descending, then row ascending.
  std::stable_sort(recs.begin(), recs.end(), [](const Rec& a, const Rec& b) {
    if (a.joined != b.joined) return a.joined > b.joined;
    if (a.key != b.key) return a.key > b.key;
    return a.offset > b.offset;
  });
  std::vector<double> gaps;
  // Within a series the later record comes first, so a gap is never negative; repeated timestamps
  // give a gap of 0. Comparing the keys prevents a gap from spanning two series.
  for (std::size_t k = 1; k < recs.size(); ++k)
    if (recs[k].key == recs[k - 1].key) gaps.push_back(recs[k - 1].offset - recs[k].offset);
  const std::size_t allpoints = gaps.size();
  // Rounded up, so a chunk is never empty while gaps exist and there are at most ten chunks: 25
  // gaps give chunks of 3, that is eight full ones and a last one of 1.
  const std::size_t tenth = (allpoints + 9) / 10;
  std::vector<std::array<double, 8>> median_points;
  std::size_t c = 0, previous = 0;
  std::int64_t label = 0;
  while (c < allpoints) {
    c = std::min(c + tenth, allpoints);
    const double med = median(std::vector<double>(gaps.begin() + static_cast<std::ptrdiff_t>(previous),
                                                  gaps.begin() + static_cast<std::ptrdiff_t>(c)));
    std::array<double, 8> row{};
    std::vector<Value> line{Value(label)};
    for (std::size_t u = 0; u < 8; ++u) {
      row[u] = med / kUnitSeconds[u];
      line.emplace_back(row[u]);
    }
    median_points.push_back(row);
    logging::print_debug(core::pyformat(m::kChunkLine, line));
    previous = c;
    label += 10;
  }
  std::size_t best = 0;
  double best_score = 99999999999999.0;
  // A unit scores well when the chunk medians are close to one of it. For a median of 86400 s the
  // day ratio is 1 and adds 0, the hour ratio is 24 and adds 23, and the week ratio is about 0.14
  // and adds 0.86, so the day wins. The constant divisor does not change the ranking.
  for (std::size_t u = 0; u < 8; ++u) {
    double score = 0;
    for (const auto& r : median_points) score += std::abs(r[u] - 1.0);
    score /= 8;
    logging::print_debug(core::pyformat(m::kMeasureLine, {Value(kTimeUnits[u]), Value(score)}));
    // The strict comparison keeps the earlier, shorter unit on a tie. Without any gaps all scores
    // are 0 and the first unit is returned.
    if (score < best_score) {
      best = u;
      best_score = score;
    }
  }
  IntervalAndLags out;
  out.time_interval = kTimeUnits[best];
  logging::print_debug(core::pyformat(m::kMeasureBest, {Value(out.time_interval), Value(best_score)}));
  // The percentiles below need at least one offset; without one the result is the first unit and
  // no lags.
  if (date_values.empty()) return out;

  std::vector<double> sorted = date_values;
  std::sort(sorted.begin(), sorted.end());
  std::vector<double> points;
  for (double q : {10.0, 20.0, 30.0, 45.0, 55.0, 65.0, 75.0, 80.0, 85.0, 90.0, 95.0, 98.0, 100.0})
    points.push_back(sorted_percentile(sorted, q));
  // When the percentiles coincide the timestamps show no spread, so row positions 1 to n stand in
  // for them. A single row still gives equal points and thus no lags.
  if (std::all_of(points.begin(), points.end(), [&](double p) { return p == points.front(); })) {
    std::vector<double> positions(sorted.size());
    std::iota(positions.begin(), positions.end(), 1.0);
    points.clear();
    for (double q = 0; q <= 100; q += 10) points.push_back(std::trunc(sorted_percentile(positions, q)));
  }
  std::vector<double> steps;
  // Walks from the latest point to the earliest, and the running sum then turns steps into
  // distances from the latest point: points 0, 10, 30 give steps 20, 10 and spans 20, 30. Zero
  // steps are skipped so that no span appears twice.
  for (std::size_t k = points.size() - 1; k-- > 0;) {
    const double d = points[k + 1] - points[k];
    if (d != 0) steps.push_back(d);
  }
  for (std::size_t k = 1; k < steps.size(); ++k) steps[k] += steps[k - 1];
  const double divider = kUnitSeconds[best];
  for (std::size_t k = 0; k < steps.size(); ++k) {
    const double lag = steps[k];
    // Removing the remainder first rounds down to whole units: 200000 s in days is 172800 / 86400
    // = 2. Spans shorter than one unit become 0, and neighbouring spans may give the same lag.
    const auto whole = static_cast<std::int64_t>((lag - std::fmod(lag, divider)) / divider);
    out.lags.push_back(whole);
    logging::loggerinfo(log, core::pyformat(m::kLagLine, {Value(static_cast<std::int64_t>(k)), Value(whole),
                                                             Value(out.time_interval)}));
  }
  return out;
}

}  // namespace vennelcore::experiment
