#pragma once
// Time-ordered (causal) validation folds. Every row of a frame is put on a
// time axis of whole `timeinterval` units built from its timestamp's
// calendar fields; each split is a training part and, after an optional
// gap, a later test part of that axis, placed in mode "all" (training from
// the earliest time), "random" (the block at a drawn start) or "rolling"
// (the block moved forward split by split). Sizes are counts (of distinct
// axis values, or of rows in "absolute" mode) or proportions.
//
// The caller's frame is only read: the parsed timestamps and the axis are
// arrays of the call. The caller's `periods` is copied, never extended.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/core/value.h"
#include "vennelcore/logging/core.h"

namespace vennelcore::experiment {

using TimeFold = std::pair<std::vector<std::int64_t>, std::vector<std::int64_t>>;

// The constructor's arguments; a none of the system is an empty optional
// (or a null Value where the kind itself is checked).
struct TimeCVSettings {
  std::shared_ptr<logging::Logger> logger{};
  Value datetimecol{};
  std::string timeinterval = "day";
  std::optional<std::vector<std::vector<double>>> periods{};
  std::optional<std::int64_t> splits = 1;
  std::optional<double> proportion_totest = 0.2;
  std::string proportion_mode = "relative";
  std::optional<std::string> mode{};
  Value gap{};
  std::optional<double> rolling_factor = 1.0;
  Value verbose = Value(false);
  std::int64_t random_state = 1;
};

// The time unit names, in the order they are tested.
inline constexpr const char* kTimeUnits[] = {"second", "minute", "hour", "day", "week", "month", "quarter", "year"};
bool is_time_unit(const std::string& unit);

// The axis value of each timestamp: whole seconds, minutes, hours, days or
// weeks since 0001-01-01 (day 1), or year × 12 + month, year × 4 + quarter,
// the year. It never decreases with time.
std::vector<double> time_axis_values(const std::vector<std::int64_t>& ns, const std::string& timeinterval);

class TimeCVTransformer {
 public:
  static constexpr int _interpretability = 11;
  static constexpr int _interpretability_min = 0;

  // Checks the settings (errors E1-E8, assertion errors for values outside
  // their lists) and seeds the process-wide NumPy generator with
  // `random_state`. Without a logger, the lines go to the server logger.
  explicit TimeCVTransformer(TimeCVSettings settings);

  // One fold per split built, each (training positions, test positions).
  std::vector<TimeFold> transform(const framekit::Frame& X) const;
  // The folds of rows whose axis values are `date_values` (row order).
  std::vector<TimeFold> transform_axis(const std::vector<double>& date_values) const;

  const std::string& datetimecol() const { return datetimecol_; }
  const std::string& timeinterval() const { return timeinterval_; }
  const std::optional<std::vector<std::vector<double>>>& periods() const { return periods_; }
  std::int64_t splits() const { return splits_; }
  const std::optional<double>& proportion_totest() const { return proportion_totest_; }
  const std::string& proportion_mode() const { return proportion_mode_; }
  const std::string& mode() const { return mode_; }
  double gap() const { return gap_; }
  double rolling_factor() const { return rolling_factor_; }
  bool verbose() const { return verbose_; }

 private:
  std::shared_ptr<logging::Logger> logger_;
  std::string datetimecol_;
  std::string timeinterval_;
  std::optional<std::vector<std::vector<double>>> periods_;
  std::int64_t splits_ = 1;
  std::optional<double> proportion_totest_;
  std::string proportion_mode_;
  std::string mode_;
  double gap_ = 0.0;
  double rolling_factor_ = 1.0;
  bool verbose_ = false;
};

}  // namespace vennelcore::experiment
