/*
 * Turns literal lists into NdArray inputs and installs the settings that the metric code reads, so
 * tests can state data inline.
 */
#pragma once
// Small builders shared by the metrics tests.
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <vector>

#include "framekit/matrix/ndarray.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/value.h"

namespace vennelcore::metrics::testing {

using framekit::NdArray;

inline NdArray vec(std::initializer_list<double> v) {
  return NdArray::from_vector(std::vector<double>(v));
}
inline NdArray vec(const std::vector<double>& v) {
  return NdArray::from_vector(v);
}
// Values are listed row by row. The row count is an integer division, so v.size() must be a
// multiple of cols, and cols must not be 0.
inline NdArray mat(const std::vector<double>& v, size_t cols) {
  return NdArray::from_vector(v, v.size() / cols, cols);
}
inline NdArray texts(std::initializer_list<const char*> v) {
  NdArray::StrVec s;
  for (const char* x : v) s.emplace_back(x);
  return NdArray::from_strings(std::move(s));
}
// NaN is unequal to itself, so results need std::isnan, not EXPECT_EQ.
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

// The settings the scorers and curves read.
inline void use_metric_settings(double abs_tol = 0.0, std::int64_t num_avp = 10000) {
  // Installs a configuration built from these two keys alone.
  config::set_config(config::Config(ValueMap{{Value("abs_tol_for_perfect_score"), Value(abs_tol)},
                                             {Value("num_actuals_vs_predicted"), Value(num_avp)}}));
}

}  // namespace vennelcore::metrics::testing
