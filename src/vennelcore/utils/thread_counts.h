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

// The threads one parallel step may use: `max_cores` when its integer part
// is at least 1, else min(logical CPUs, physical cores or logical CPUs as
// `max_cores_by_physical` says, `max_cores_limit`) less one, at least 1.
// (The host-inspection rule; it moves to the host module once that exists.)
int max_threads();

// max_threads(), capped by `defaults` when that is above 0, then by 4 below
// 10 x `performance_threshold_data_size_small` cells and by 16 below one
// tenth of `performance_threshold_data_size_large` cells.
int optimal_nthreads(const DataShape& shape, std::int64_t defaults = -1);

// optimal_nthreads within 1..10, further capped by max_threads() x 0.375
// (truncated) unless `max_cores_by_physical` is on.
int optimal_nthreads_xgb(const DataShape& shape, std::int64_t defaults = -1);

// The most threads a histogram fit of `rows` rows keeps busy: rows / the
// setting `min_rows_setting` (at least 1); none when that setting is 0 or
// less. With few rows per thread a fit spends its time in the threads'
// barriers, worst on a busy host.
std::optional<std::int64_t> rows_thread_cap(std::int64_t rows, std::string_view min_rows_setting);

}  // namespace vennelcore::utils
