#pragma once
// Frame clean-up: rows missing in every column, and the working
// floating-point precision of numeric columns.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"

namespace vennelcore::storage {

// Removes, in place, every row in which all columns are missing (for text
// columns "" counts as missing too), printing "Dropping %d empty rows (out
// of %d)." and "Rows left: %d." when there are such rows. Narrows the
// candidate rows column by column and stops at the first column that
// leaves none. Returns `data`.
framekit::Frame& drop_missing_rows(framekit::Frame& data);

// A copy of `table` whose bool, int and real columns are stored as float32
// or float64 ("float32"/"float64"; anything else, or none, means the
// precision of `transformer_precision` at start-up; the default is
// `data_precision` at start-up). Columns named in `exceptions` and integer
// columns that may hold dates stay as they are; text never changes.
// An integer column with a value beyond 2^24 in magnitude becomes float64
// even at float32 precision, since float32 cannot hold it exactly.
// The floating type update_precision gives numeric columns for `data_type`.
framekit::SType working_float_type(const std::optional<std::string>& data_type = std::nullopt);

framekit::Frame update_precision(const framekit::Frame& table,
                                 const std::vector<std::string>& exceptions = {},
                                 const std::optional<std::string>& data_type = std::nullopt);

// Whether a one-column integer frame may hold dates (YYYYMMDD, or
// YYYYMMDDhhmm, within `min_ymd_timestamp`..`max_ymd_timestamp`). The
// experiment-support module installs its own test at start-up; until then
// the built-in one is used.
using IntColDateTest = std::function<bool(const framekit::Frame&)>;
void set_int_col_can_be_date(IntColDateTest test);
bool int_col_can_be_date(const framekit::Frame& df);
bool builtin_int_col_can_be_date(const framekit::Frame& df);

}  // namespace vennelcore::storage
