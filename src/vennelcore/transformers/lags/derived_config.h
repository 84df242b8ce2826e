#pragma once
// What the lag-derived transformers (regression lines, aggregates and moving
// averages of lags) share before any data: the settings they hand to their
// inner lag transformer, the checks of the lag sizes, and the pieces their
// feature names and descriptions are built of. The time-group list and the
// argument readers are the lag family's (tgc.h).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vennelcore/transformers/lags/lags.h"

namespace vennelcore::transformers {

// The settings the outer transformer hands to its inner lag transformer.
struct LagDerivedConfig {
  std::string time_column;
  std::vector<std::string> tgc;  // the time column first
  std::int64_t pred_gap = 0;
  std::int64_t pred_periods = 0;
  std::vector<std::int64_t> lag_sizes;  // ascending, repeats kept
  std::string lag_feature{kTargetSentinel};
  std::string target{kTargetSentinel};
  double nan_value = -1;
  bool mfr = true;
  std::int64_t n_jobs = 1;

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(time_column, tgc, pred_gap, pred_periods, lag_sizes, lag_feature, target, nan_value, mfr, n_jobs);
  }
};

// The given sizes larger than both `pred_gap` and 0, in the given order.
std::vector<std::int64_t> lag_sizes_above_gap(const std::vector<std::int64_t>& given, std::int64_t pred_gap);

// How many distinct values `sizes` holds.
std::size_t distinct_count(std::vector<std::int64_t> sizes);

// `sizes` ascending; a repeated size stays and weighs as often as it is
// given (the inner lag transformer computes each lag once).
std::vector<std::int64_t> ascending_lag_sizes(std::vector<std::int64_t> sizes);

// ValueError "A TGC-feature can't be lagged." when `lag_feature` is in `tgc`.
void refuse_lagged_tgc(const std::string& lag_feature, const std::vector<std::string>& tgc);

// The pieces of the names and descriptions of a configuration.
struct LagNameParts {
  std::string groups;      // group columns joined by ":"
  std::string separator;   // "." after a non-empty group part
  std::string lags;        // lag sizes joined by ":"
  std::string group_list;  // ['dept', 'store'], or []
  std::string lag_list;    // lag sizes joined by ", "
};
LagNameParts lag_name_parts(const LagDerivedConfig& cfg);

}  // namespace vennelcore::transformers
