#pragma once
// Comparison of two tables of predictions within tolerances.

#include <string_view>

#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"

namespace vennelcore::utils {

// Checks that t1 and t2 hold the same data: same shape ("shapes do not
// match"), same column names in the same order unless `ignore_columns`
// ("column names differ"), and every cell with |a - b| <= atol + rtol * |b|
// (a from t1, b from t2; missing in both cells, or equal infinities, pass).
// Every call past the first two checks prints "max difference: {}" through
// printflush_info; that largest difference, and the largest relative one,
// pair columns by name (with `ignore_columns` and other names, a column the
// other table lacks has no difference; none in common gives NaN), while the
// verdict and the listing pair cells by position. A value mismatch raises
// AssertionError with `msg`, the offending rows of both tables, a listing of
// the differences per row and the largest relative and absolute
// differences. Text columns cannot be subtracted: TypeError.
void assert_df_equal(const framekit::Frame& t1, const framekit::Frame& t2, std::string_view msg,
                     double rtol = 1e-05, double atol = 1e-08, bool ignore_columns = false);
// Matrices (or flat arrays, as one column) get positional column names.
void assert_df_equal(const framekit::NdArray& t1, const framekit::NdArray& t2, std::string_view msg,
                     double rtol = 1e-05, double atol = 1e-08, bool ignore_columns = false);

}  // namespace vennelcore::utils
