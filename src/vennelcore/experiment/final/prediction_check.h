#pragma once
// Whether freshly made predictions agree with stored ones: the same shape,
// the same column names in the same order, and every value close
// (|a - b| <= 1e-08 + 1e-05 |b|; NaN is close to nothing). A stored frame
// with exactly one column more (a leading row id) loses that column first.

#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"

namespace vennelcore::experiment {

// AssertionError "dim mismatch", "column name mismatch '%s' != '%s'" or
// "predictions mismatch:\n%s\n%s" (the entries that differ, on each side).
void check(const framekit::Frame& preds, framekit::Frame& retpreds);

}  // namespace vennelcore::experiment
