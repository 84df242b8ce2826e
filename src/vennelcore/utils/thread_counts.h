#pragma once
// Thread counts that follow the data size: the general rule and the
// XGBoost rule. Settings are read at every call.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace vennelcore::utils {

// (rows, columns) of a frame or matrix.
using DataShape = std::pair<std::int64_t, std::int64_t>;

// The threads one parallel step may use. The rule (from the CPUs the
// process may run on, the physical cores and the settings `max_cores`,
// `max_cores_by_physical`, `max_cores_limit`) is the host layer's
// (host::max_threads), which start-up installs here; before that, 1.
int max_threads();
using ThreadAllowance = int (*)();
void set_thread_allowance(ThreadAllowance allowance);

// `max_th` (max_threads() in the forms without it), capped by `defaults`
// when that is above 0, then by 4 below 10 x
// `performance_threshold_data_size_small` cells and by 16 below one tenth
// of `performance_threshold_data_size_large` cells.
int optimal_nthreads(const DataShape& shape, std::int64_t defaults = -1);
int optimal_nthreads(int max_th, const DataShape& shape, std::int64_t defaults);

// optimal_nthreads within 1..10, further capped by `max_th` x 0.375
// (truncated) unless `max_cores_by_physical` is on.
int optimal_nthreads_xgb(const DataShape& shape, std::int64_t defaults = -1);
int optimal_nthreads_xgb(int max_th, const DataShape& shape, std::int64_t defaults);

// The most threads a histogram fit of `rows` rows keeps busy: rows / the
// setting `min_rows_setting` (at least 1); none when that setting is 0 or
// less. With few rows per thread a fit spends its time in the threads'
// barriers, worst on a busy host.
std::optional<std::int64_t> rows_thread_cap(std::int64_t rows, std::string_view min_rows_setting);

}  // namespace vennelcore::utils
