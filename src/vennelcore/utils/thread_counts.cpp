/*
 * Turns a data size into a thread count. The forms without `max_th` ask max_threads, which calls
 * the installed allowance function, and pass the answer on; the XGBoost rule starts from the
 * general rule and tightens it. rows_thread_cap stands apart and depends only on a row count and
 * one setting.
 */
#include "vennelcore/utils/thread_counts.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"

namespace vennelcore::utils {

namespace {

constexpr double kDefaultSmallCells = 100000;
constexpr double kDefaultLargeCells = 100000000;
constexpr double kXgbThreadShare = 0.375;
constexpr int kXgbMaxThreads = 10;

// A setting that may be unset (none) in a user's file.
double threshold(const char* key, double fallback) {
  const Value& v = config::config().get(key);
  return v.is_null() ? fallback : v.as_double();
}

// Null until set_thread_allowance runs. It is atomic so that installing the function cannot race
// with threads that read it.
std::atomic<ThreadAllowance> g_allowance{nullptr};

}  // namespace

void set_thread_allowance(ThreadAllowance allowance) {
  g_allowance = allowance;
}

int max_threads() {
  const ThreadAllowance f = g_allowance.load();
  return f ? std::max(1, f()) : 1;
}

int optimal_nthreads(const DataShape& shape, std::int64_t defaults) {
  return optimal_nthreads(max_threads(), shape, defaults);
}

int optimal_nthreads(int max_th, const DataShape& shape, std::int64_t defaults) {
  std::int64_t th = max_th;
  if (defaults > 0) th = std::min(th, defaults);
  // The product is formed in double, where a huge shape cannot overflow a 64-bit integer.
  const double cells = static_cast<double>(shape.first) * static_cast<double>(shape.second);
  const double small = threshold("performance_threshold_data_size_small", kDefaultSmallCells);
  const double large = threshold("performance_threshold_data_size_large", kDefaultLargeCells);
  // Both lower bands cap at 4: small data gains nothing from more threads,
  // and the band below `small` is kept apart as the rule has always been.
  if (cells < small) {
    th = std::min<std::int64_t>(th, 4);
  } else if (cells < 10 * small) {
    // With the fallback thresholds the cap is 4 below 1,000,000 cells, 16 below 10,000,000 and
    // absent from there on. A frame of 500,000 x 8 has 4,000,000 cells and gets at most 16.
    th = std::min<std::int64_t>(th, 4);
  } else if (cells < 0.1 * large) {
    th = std::min<std::int64_t>(th, 16);
  }
  return static_cast<int>(th);
}

int optimal_nthreads_xgb(const DataShape& shape, std::int64_t defaults) {
  return optimal_nthreads_xgb(max_threads(), shape, defaults);
}

int optimal_nthreads_xgb(int max_th, const DataShape& shape, std::int64_t defaults) {
  int th = optimal_nthreads(max_th, shape, defaults);
  const double factor = config::config().get_bool("max_cores_by_physical") ? 1.0 : kXgbThreadShare;
  // The share is taken of max_th, not of the already capped th. A max_th of 16 gives 6; a max_th
  // of 2 gives 0.75, truncated to 0 and raised to 1.
  th = std::max(1, std::min(th, static_cast<int>(std::trunc(max_th * factor))));
  return std::min(th, kXgbMaxThreads);
}

std::optional<std::int64_t> rows_thread_cap(std::int64_t rows, std::string_view min_rows_setting) {
  const std::int64_t min_rows = config::config().get_int(std::string(min_rows_setting));
  if (min_rows <= 0) return std::nullopt;
  // With a setting of 1000, 2500 rows give 2 and 500 rows give 0, raised to 1. The test above also
  // keeps the divisor from being zero.
  return std::max<std::int64_t>(1, rows / min_rows);
}

}  // namespace vennelcore::utils
