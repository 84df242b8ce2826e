/*
 * Learns each column's mean, minimum and maximum from its finite training cells, then uses them to
 * turn input columns into sparse half-precision columns. LinearScaler::fit must run before
 * linear_block, which passes each kept cell through prepare and round_to_half and stores the
 * nonzero results row by row.
 */
#include "vennelcore/models/rulefit/linear_block.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/models/rulefit/messages.h"

namespace vennelcore::models {

namespace {
constexpr double kHalfMax = 65504.0;
}  // namespace

float round_to_half(double v) {
  if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
  // Clamping comes first because the cast would turn large values into infinity: 70000 becomes
  // 65504. Values too small for half precision become 0.
  return static_cast<float>(static_cast<_Float16>(static_cast<float>(std::clamp(v, -kHalfMax, kHalfMax))));
}

void LinearScaler::fit(const FloatMatrixView& X) {
  cols_ = X.cols;
  mean_.assign(cols_, 0.0);
  data_min_.assign(cols_, 0.0);
  data_max_.assign(cols_, 0.0);
  std::vector<double> sum(cols_, 0.0);
  std::vector<std::size_t> count(cols_, 0);
  // Starting from the opposite infinities lets the first finite value set both bounds. A column of
  // 1, NaN and 3 ends with mean 2, minimum 1 and maximum 3.
  std::vector<double> lo(cols_, std::numeric_limits<double>::infinity());
  std::vector<double> hi(cols_, -std::numeric_limits<double>::infinity());
  for (std::size_t r = 0; r < X.rows; ++r)
    for (std::size_t j = 0; j < cols_; ++j) {
      const double v = X.at(r, j);
      if (!std::isfinite(v)) continue;
      sum[j] += v;
      ++count[j];
      lo[j] = std::min(lo[j], v);
      hi[j] = std::max(hi[j], v);
    }
  for (std::size_t j = 0; j < cols_; ++j) {
    if (count[j] == 0) continue;  // imputes 0; min and max 0
    mean_[j] = sum[j] / static_cast<double>(count[j]);
    data_min_[j] = lo[j];
    data_max_[j] = hi[j];
  }
}

// With mean 2, minimum 1 and maximum 3, NaN scales to 0.5 and positive infinity to 1. Finite
// values are not clipped, so 5 gives 2.
double LinearScaler::prepare(std::size_t j, double v) const {
  if (std::isnan(v))
    v = mean_[j];
  else if (std::isinf(v))
    v = v > 0 ? data_max_[j] : data_min_[j];
  if (!standardise_) return v;
  const double range = data_max_[j] - data_min_[j];
  // A constant column scales by 1, so it maps to 0.
  return (v - data_min_[j]) / (range > 0 ? range : 1.0);
}

learnkit::BoolCsr linear_block(const FloatMatrixView& X, const LinearScaler& scaler,
                               const std::vector<bool>& keep) {
  if (X.cols != scaler.cols())
    throw ValueError(pyformat(rulefit_messages::kLinearColumns, Value(static_cast<std::int64_t>(X.cols)),
                              Value(static_cast<std::int64_t>(scaler.cols()))));
  std::vector<std::size_t> columns;
  // A nonempty keep shorter than the column count drops the columns past its end.
  for (std::size_t j = 0; j < X.cols; ++j)
    if (keep.empty() || (j < keep.size() && keep[j])) columns.push_back(j);
  learnkit::BoolCsr out;
  out.rows = X.rows;
  out.cols = columns.size();
  out.indptr.reserve(X.rows + 1);
  for (std::size_t r = 0; r < X.rows; ++r) {
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const float v = round_to_half(scaler.prepare(columns[c], X.at(r, columns[c])));
      // Tested after rounding, so a value that rounds to 0 takes no space; a scaled cell at its
      // column's minimum is left out too.
      if (v == 0) continue;
      // The index is the position among the kept columns: with keep {false, true}, input column 1
      // is stored as 0.
      out.indices.push_back(static_cast<std::int32_t>(c));
      out.values.push_back(v);
    }
    // Pushed for empty rows as well, so that row positions stay aligned with X.
    out.indptr.push_back(static_cast<std::int64_t>(out.indices.size()));
  }
  return out;
}

}  // namespace vennelcore::models
