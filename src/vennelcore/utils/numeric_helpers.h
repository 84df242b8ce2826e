#pragma once
// Small numeric helpers of scoring and time series, with NumPy's semantics.

#include <cstdint>
#include <span>
#include <vector>

#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/value.h"

namespace vennelcore::utils {

// exp(x - max) / sum over all elements (no axis: a matrix is one
// distribution). An array whose absolute values sum below 1e-15 comes back
// as it is (sharing its storage). Float32 stays float32, anything else gives
// float64; a NaN anywhere makes every element NaN.
framekit::NdArray softmax(const framekit::NdArray& x);

// Index of the element of an ascending array nearest to `value`; on equal
// distances the higher index. 0 for an empty array (not a valid index). NaN
// sorts after every number (a NaN value gives the last index).
std::int64_t find_nearest_idx(std::span<const double> sorted_array, double value);
std::int64_t find_nearest_idx(const framekit::NdArray& sorted_array, double value);

// A new list of lists: each row of `row_list` (lists or tuples of scalars)
// with missing elements (None, NaN) replaced by `value`. An element that is a
// list is missing when it holds one value and that is missing (TypeError when
// it holds several); a tuple element is never missing. TypeError for a row
// that is not a sequence.
Value replace_nan(const Value& row_list, const Value& value);

// The elements of `x` grouped by the value of `y` at the same position:
// groups in ascending order of y (each NaN a group of its own, after all
// others), elements in their order in x. x may be a matrix (rows are
// grouped). IndexError when x has fewer rows than y.
std::vector<framekit::NdArray> group_x_by_y(const framekit::NdArray& x, const framekit::NdArray& y);

}  // namespace vennelcore::utils
