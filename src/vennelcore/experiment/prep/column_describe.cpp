/*
 * Reduces a column to its present values and renders their summary as aligned lines of name and
 * value. Text and object columns are counted by distinct value; other columns are read as doubles
 * and sorted once, and the extremes and quartiles come from that sorted list.
 */
#include "vennelcore/experiment/prep/column_describe.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "vennelcore/core/pyformat.h"

namespace vennelcore::experiment {

namespace {

// Linear interpolation between the closest ranks of sorted values.
double quantile(const std::vector<double>& sorted, double q) {
  // The list must not be empty, as `size() - 1` would wrap around. For 10, 20, 30, 40 and q = 0.25
  // the position is 0.75, which gives 10 + (20 - 10) * 0.75 = 17.5.
  const double pos = q * static_cast<double>(sorted.size() - 1);
  const auto lo = static_cast<std::size_t>(std::floor(pos));
  // Capped at the last index, which a position at the very end would otherwise pass.
  const std::size_t hi = std::min(lo + 1, sorted.size() - 1);
  return sorted[lo] + (sorted[hi] - sorted[lo]) * (pos - static_cast<double>(lo));
}

std::string table(const std::vector<std::pair<std::string, std::string>>& rows) {
  std::size_t width = 0;
  for (const auto& r : rows) width = std::max(width, r.first.size());
  std::string out;
  for (const auto& [k, v] : rows) {
    if (!out.empty()) out += "\n";
    // Values start four spaces after the longest key: beside "unique", the key "count" is followed
    // by 6 - 5 + 4 = 5 spaces.
    out += k + std::string(width - k.size() + 4, ' ') + v;
  }
  return out;
}

std::string number(double v) { return core::pyformat("%.6g", Value(v)); }

}  // namespace

std::string describe_column(const framekit::Column& column) {
  const auto values = column.to_scalars();
  if (column.ltype() == framekit::LType::str || column.ltype() == framekit::LType::obj) {
    std::map<std::string, std::int64_t> counts;
    std::vector<std::string> order;
    std::int64_t count = 0;
    for (const auto& v : values) {
      if (v.is_na()) continue;
      ++count;
      // The old count is zero only at the first sight of a value. `order` is needed because the
      // map sorts by text and loses the order of appearance.
      if (counts[v.to_string()]++ == 0) order.push_back(v.to_string());
    }
    // The most frequent value; of equally frequent ones the first seen.
    std::string top;
    std::int64_t freq = 0;
    for (const auto& o : order)
      if (counts[o] > freq) {
        top = o;
        freq = counts[o];
      }
    return table({{"count", std::to_string(count)},
                  {"unique", std::to_string(counts.size())},
                  {"top", count ? top : "NaN"},
                  {"freq", count ? std::to_string(freq) : "NaN"}});
  }
  std::vector<double> xs;
  for (const auto& v : values)
    if (!v.is_na()) xs.push_back(v.as_double());
  // Returning here keeps the mean's division and the quantiles from running on an empty list.
  if (xs.empty()) return table({{"count", "0"}});
  std::sort(xs.begin(), xs.end());
  double mean = 0;
  for (double x : xs) mean += x;
  mean /= static_cast<double>(xs.size());
  double ss = 0;
  for (double x : xs) ss += (x - mean) * (x - mean);
  // The sample form, dividing by n - 1: 1, 2, 3 have a squared sum of 2 and so a deviation of 1. A
  // single value has none and is shown as NaN.
  const double sd = xs.size() > 1 ? std::sqrt(ss / static_cast<double>(xs.size() - 1)) : NAN;
  return table({{"count", std::to_string(xs.size())},
                {"mean", number(mean)},
                {"std", number(sd)},
                {"min", number(xs.front())},
                {"25%", number(quantile(xs, 0.25))},
                {"50%", number(quantile(xs, 0.5))},
                {"75%", number(quantile(xs, 0.75))},
                {"max", number(xs.back())}});
}

}  // namespace vennelcore::experiment
