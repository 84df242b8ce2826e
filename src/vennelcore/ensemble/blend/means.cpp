/*
 * Combines base-model predictions into one column per output by walking each row, and within it
 * each output column, across the models. The kind decides whether a term is value times weight or
 * value to the power of the weight. Each term passes through make_finite before it joins the
 * running result, which is not cleaned itself.
 */
#include "vennelcore/ensemble/blend/means.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/ensemble/messages.h"

namespace vennelcore::ensemble {
namespace {

double make_finite(double v) {
  if (std::isnan(v)) return 0.0;
  if (std::isinf(v))
    return v > 0 ? std::numeric_limits<double>::max() : std::numeric_limits<double>::lowest();
  return v;
}

}  // namespace

std::string_view blend_name(BlendKind kind) {
  return kind == BlendKind::arithmetic_mean ? "arithmetic_mean" : "geometric_mean";
}

framekit::NdArray blend(BlendKind kind, const framekit::NdArray& X, std::span<const double> w,
                        std::size_t pdim) {
  const std::size_t rows = X.rows();
  // Two weights with pdim 3 need exactly 6 columns; the row pointers below rely on this.
  if (X.ndim() != 2 || X.cols() != w.size() * pdim)
    raise<ValueError>(messages::kBlendShape, X.shape_str(), w.size(), pdim);
  const framekit::NdArray Xd = X.dtype() == framekit::DType::float64 ? X : X.astype(framekit::DType::float64);
  const std::span<const double> x = Xd.values<double>();
  const std::size_t cols = X.cols();
  framekit::NdArray out = framekit::NdArray::zeros(framekit::DType::float64, {rows, pdim});
  std::span<double> o = out.mutable_values<double>();
  const bool arith = kind == BlendKind::arithmetic_mean;
  if (w.empty()) {
    // No models: an empty sum is 0, an empty product 1.
    if (!arith) std::fill(o.begin(), o.end(), 1.0);
    return out;
  }
  for (std::size_t r = 0; r < rows; ++r) {
    const double* row = x.data() + r * cols;
    double* dst = o.data() + r * pdim;
    for (std::size_t c = 0; c < pdim; ++c) {
      // Model 0's term starts the result, so neither kind needs a neutral start value. A negative
      // value under a fractional power gives NaN, which becomes a factor of 0.
      double acc = arith ? make_finite(row[c] * w[0]) : make_finite(std::pow(row[c], w[0]));
      for (std::size_t m = 1; m < w.size(); ++m) {
        // Columns are grouped by model: with pdim 3, output 1 of model 1 is column 4.
        const double v = row[m * pdim + c];
        if (arith)
          acc += make_finite(v * w[m]);
        else
          acc *= make_finite(std::pow(v, w[m]));
      }
      dst[c] = acc;
    }
  }
  return out;
}

}  // namespace vennelcore::ensemble
