#pragma once
// Scaffolding of the numeric-by-category encoder tests: float64 as the
// engine's precision, and readers and builders of the small frames they use.
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/metrics/working.h"
#include "vennelcore/transformers/base/transformers_test_util.h"

namespace vennelcore::transformers::testing {

using OptText = std::optional<std::string>;

inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline const double kNaN = std::nan("");

inline std::vector<double> doubles(const Frame& f, size_t j) {
  const Column d = f.column(j).cast(framekit::SType::float64);
  return {d.span<double>().begin(), d.span<double>().end()};
}

inline Column opt_texts(std::vector<OptText> v) { return Column::from_strings(v); }

class CatNumF64Test : public TransformersTest {
  metrics::ScopedDtypeGlobal f64_{framekit::DType::float64};
};

}  // namespace vennelcore::transformers::testing
