/*
 * Turns frame columns into the numbers that models read, with NaN standing for whatever has no
 * number. feature_matrix builds on numeric_values for plain columns and looks up level codes for
 * categorical ones, while mean_of_present skips the NaNs they leave.
 */
#include "interp_backend/loco/features.h"

#include <algorithm>
#include <cmath>

namespace interp_backend {

std::vector<double> numeric_values(const framekit::Column& c) {
  std::vector<double> out(c.nrows(), std::nan(""));
  if (c.ltype() == framekit::LType::str || c.ltype() == framekit::LType::obj ||
      c.ltype() == framekit::LType::time)
    return out;
  for (std::size_t i = 0; i < c.nrows(); ++i) {
    if (!c.is_na(i)) out[i] = c.get(i).as_double();
  }
  return out;
}

double mean_of_present(const std::vector<double>& values) {
  double sum = 0;
  std::size_t count = 0;
  for (const double x : values) {
    if (!std::isnan(x)) {
      sum += x;
      ++count;
    }
  }
  return count ? sum / static_cast<double>(count) : 0.0;
}

framekit::NdArray feature_matrix(const framekit::Frame& frame, const std::vector<std::string>& features,
                                 const std::map<std::string, std::vector<std::string>>& levels) {
  const std::size_t n = frame.nrows();
  std::vector<double> values(n * features.size(), std::nan(""));
  for (std::size_t j = 0; j < features.size(); ++j) {
    const auto& c = frame.column(features[j]);
    const auto lv = levels.find(features[j]);
    if (lv != levels.end()) {
      for (std::size_t i = 0; i < n; ++i) {
        if (c.is_na(i)) continue;
        // The code is the level's position, and the binary search needs the levels sorted. With
        // levels {"blue", "red"}, "red" becomes 1, while "green" lands on position 1, fails the
        // equality test and stays NaN.
        const auto pos = std::lower_bound(lv->second.begin(), lv->second.end(), c.str(i));
        if (pos != lv->second.end() && *pos == c.str(i))
          values[i * features.size() + j] = static_cast<double>(pos - lv->second.begin());
      }
    } else {
      const auto col = numeric_values(c);
      for (std::size_t i = 0; i < n; ++i) values[i * features.size() + j] = col[i];
    }
  }
  return framekit::NdArray::from_vector(values, n, features.size());
}

}  // namespace interp_backend
