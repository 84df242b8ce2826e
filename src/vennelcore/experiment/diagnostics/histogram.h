#pragma once
// The residual histogram's arithmetic, as NumPy's histogram computes it.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vennelcore::experiment::diagnostics {

// 3 plus the product of the base-2 and base-10 logarithms of the row count, truncated.
std::int64_t residual_bar_count(std::size_t num_rows);

struct Histogram {
  std::vector<std::int64_t> counts;
  std::vector<double> edges;
};
// `bins` equal bins over [lo, hi] (widened by 0.5 each way when lo == hi);
// a value counts in bin i when edge i <= v < edge i+1, the last bin also
// holding hi; NaN and values outside the range are not counted.
Histogram histogram(std::span<const double> values, std::int64_t bins, double lo, double hi);

// The edges as the shortest texts that read back as the same doubles.
std::vector<std::string> tick_texts(const std::vector<double>& edges);

}  // namespace vennelcore::experiment::diagnostics
