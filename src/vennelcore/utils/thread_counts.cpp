#include "vennelcore/utils/thread_counts.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "vennelcore/config/config.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/core/errors.h"

namespace vennelcore::utils {

namespace {

constexpr double kDefaultSmallCells = 100000;
constexpr double kDefaultLargeCells = 100000000;
constexpr double kXgbThreadShare = 0.375;
constexpr int kXgbMaxThreads = 10;

int logical_cpus() {
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

// A setting that may be unset (none) in a user's file.
double threshold(const char* key, double fallback) {
  const Value& v = config::config().get(key);
  return v.is_null() ? fallback : v.as_double();
}

}  // namespace

int max_threads() {
  const Value& m = config::config().get("max_cores");
  if (!m.is_null()) {
    const double whole = std::trunc(m.as_double());
    if (whole >= 1) return static_cast<int>(whole);
  }
  const int logical = logical_cpus();
  int base = logical;
  if (config::config().get_bool("max_cores_by_physical")) {
    // Without a physical count (start-up could not find one) the logical
    // count stands in.
    const std::optional<int> physical =
        config::initialized() ? config::load_time().physical_cores_count : std::nullopt;
    base = physical.value_or(logical);
  }
  std::int64_t t = std::min(logical, base);
  t = std::min(config::config().get_int("max_cores_limit"), t);
  return static_cast<int>(std::max<std::int64_t>(1, t - 1));
}

int optimal_nthreads(const DataShape& shape, std::int64_t defaults) {
  std::int64_t th = max_threads();
  if (defaults > 0) th = std::min(th, defaults);
  const double cells = static_cast<double>(shape.first) * static_cast<double>(shape.second);
  const double small = threshold("performance_threshold_data_size_small", kDefaultSmallCells);
  const double large = threshold("performance_threshold_data_size_large", kDefaultLargeCells);
  // Both lower bands cap at 4: small data gains nothing from more threads,
  // and the band below `small` is kept apart as the rule has always been.
  if (cells < small) {
    th = std::min<std::int64_t>(th, 4);
  } else if (cells < 10 * small) {
    th = std::min<std::int64_t>(th, 4);
  } else if (cells < 0.1 * large) {
    th = std::min<std::int64_t>(th, 16);
  }
  return static_cast<int>(th);
}

int optimal_nthreads_xgb(const DataShape& shape, std::int64_t defaults) {
  const int max_th = max_threads();
  int th = optimal_nthreads(shape, defaults);
  const double factor = config::config().get_bool("max_cores_by_physical") ? 1.0 : kXgbThreadShare;
  th = std::max(1, std::min(th, static_cast<int>(std::trunc(max_th * factor))));
  return std::min(th, kXgbMaxThreads);
}

std::optional<std::int64_t> rows_thread_cap(std::int64_t rows, std::string_view min_rows_setting) {
  const std::int64_t min_rows = config::config().get_int(std::string(min_rows_setting));
  if (min_rows <= 0) return std::nullopt;
  return std::max<std::int64_t>(1, rows / min_rows);
}

}  // namespace vennelcore::utils
