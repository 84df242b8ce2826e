#pragma once
// The cumulative-sum overflow check: which columns of a frame would overflow
// a running sum of their sorted absolute values. A column is threatened when
// the sum of the absolute values of its finite values, accumulated from the
// smallest up in the type the sum is held in, wraps to a negative value
// (signed integers: 64-bit sums) or becomes infinite (floats: sums in the
// column's own type). Unsigned integers and booleans never are.
//
// Beyond the plain rule: a signed value that is its type's minimum has no
// absolute value in its type, so a column holding one is threatened; a column
// without any finite value has nothing to sum and is not. Frame columns drop
// their missing values first; points in time are not summed and are never
// threatened; text columns are not examined.
//
// Depends on framekit and the error kinds alone, so that callers outside the
// engine may use it.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"

namespace vennelcore::experiment {

// One column's values (int8 ... int64, uint8 ... uint64, bool, float, double).
template <class T>
bool cumsum_overflow(std::span<const T> x);
bool cumsum_overflow(const framekit::NdArray& x);
bool cumsum_overflow(const framekit::Column& x);

// The names of the threatened columns in frame order, or none when no column
// is threatened or none is examined. Columns are checked on a pool of
// `n_jobs` threads owned by the call (ValueError-kind for n_jobs < 1 when
// there is something to examine); the result never depends on `n_jobs`.
std::optional<std::vector<std::string>> find_overflow_threatened_columns(const framekit::Frame& df,
                                                                         std::int64_t n_jobs = 1);
bool is_overflow_threatened(const framekit::Frame& df, std::int64_t n_jobs = 1);

}  // namespace vennelcore::experiment
