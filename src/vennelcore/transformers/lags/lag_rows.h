#pragma once
// Row arithmetic over a lag matrix: one row per scored row, one column per
// lag size in ascending order. The lag-derived transformers reduce these
// rows to aggregates, moving averages of differenced lags and per-row
// regression lines; every function here only reads its input.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <Eigen/Dense>

#include "vennelcore/vexo/base/frame.h"
#include "vennelcore/vexo/base/writer.h"

namespace vennelcore::transformers {

using LagRows = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// The rows with every entry equal to `nan_value` (exact equality, so a NaN
// marker marks nothing) replaced by the mean of the row's other entries, or
// by 0 in a row that has no other entries.
LagRows fill_missing_lags(LagRows rows, double nan_value);

// One statistic of every row. Moments are biased (divisor n); a row whose
// second moment vanishes against its mean (SciPy's rule) has skewness 0
// and excess kurtosis -3. A NaN anywhere in a row makes its statistic NaN.
using RowReduction = std::vector<double> (*)(const LagRows& rows);

std::vector<double> row_min(const LagRows& rows);
std::vector<double> row_max(const LagRows& rows);
std::vector<double> row_mean(const LagRows& rows);
std::vector<double> row_std(const LagRows& rows);
std::vector<double> row_skew(const LagRows& rows);
std::vector<double> row_kurtosis(const LagRows& rows);
std::vector<double> row_median(const LagRows& rows);
std::vector<double> row_sum(const LagRows& rows);

// One aggregate of the lag-aggregates transformer: its key, its title-case
// token in names and descriptions, the in-process reduction and the
// scoring-pipeline chain computing the same statistic.
struct LagAggregate {
  std::string_view key;
  std::string_view token;
  RowReduction reduce;
  vexo::VexoFrame (*write)(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe);
};

// The table order is observable: the invalid-aggregate message lists the
// keys in it, and the gene asks for all of them in it.
extern const std::array<LagAggregate, 8> kLagAggregates;

// The row of `kLagAggregates` of `key`, or null.
const LagAggregate* find_lag_aggregate(std::string_view key);

// Weight of lag j: (1 - alpha) ^ (lag_sizes[j] - lag_sizes[0]); the first is
// 1 also for alpha 1.
std::vector<double> ewma_weights(std::span<const std::int64_t> lag_sizes, double alpha);

// Per row, the weighted average of the lags differenced `order` times
// (0, 1 or 2; a difference is the older lag minus the nearer one), the
// difference starting at column j weighted by weights[j]. `rows` are
// already filled; needs more than `order` columns.
std::vector<double> ewma_of_differences(const LagRows& rows, std::span<const double> weights, int order);

// Per row, the least-squares line through (-lag_sizes[j], row[j]): its value
// at offset 0 (`intercept`) and its slope. One decomposition of the design
// matrix serves every row; needs at least two distinct lag sizes.
struct LagLines {
  std::vector<double> intercept;
  std::vector<double> slope;
};
LagLines lag_lines(const LagRows& rows, std::span<const std::int64_t> lag_sizes);

}  // namespace vennelcore::transformers
