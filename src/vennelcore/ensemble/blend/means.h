#pragma once
// The blend functions: a weighted arithmetic or geometric mean of the base
// models' prediction groups. Weights are used as given (never clipped or
// normalised); each weighted term is made finite (NaN -> 0, +-inf -> the
// largest finite double of its sign) before the terms are combined, and the
// terms are combined model by model in order.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "framekit/matrix/ndarray.h"

namespace vennelcore::ensemble {

enum class BlendKind { arithmetic_mean, geometric_mean };

// "arithmetic_mean" or "geometric_mean".
std::string_view blend_name(BlendKind kind);

// rows x pdim: result[r][c] = sum (or product) over m of clean(X[r][m*pdim+c] (*|^) w[m]).
// X is rows x (w.size() * pdim); another width is a ValueError naming both shapes.
framekit::NdArray blend(BlendKind kind, const framekit::NdArray& X, std::span<const double> w,
                        std::size_t pdim);

}  // namespace vennelcore::ensemble
