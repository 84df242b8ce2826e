#pragma once
// Argument checks shared by the scorers.
#include <cstddef>
#include <string_view>

#include "framekit/matrix/ndarray.h"

namespace vennelcore::metrics {

// A regression scorer given class labels refuses them, as a call with an
// undefined parameter would.
void refuse_labels(const framekit::NdArray* labels, std::string_view scorer);
// ValueError naming both counts when they differ.
void check_same_length(size_t a, size_t b);
// ValueError("empty input") for zero rows.
void check_not_empty(size_t n);
// ZeroDivisionError when the weights sum to zero.
void check_weight_sum(double sum);
// AssertionError carrying `message` (possibly empty) when `ok` is false.
void check_assert(bool ok, std::string_view message = {});

}  // namespace vennelcore::metrics
