#pragma once
// Reading the frame columns the window generators work on: presence checks
// with the system's message, target values as 64-bit floats, and the
// ordering codes of group values.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"

namespace vennelcore::transformers {

// The general error "<name> is not present in the dataframe. Please check
// the spelling" for the first name of `names` that `X` lacks; empty names
// are skipped when `skip_empty`.
void require_columns(const framekit::Frame& X, std::span<const std::string> names, bool skip_empty);

// A column's values as 64-bit floats: numbers as they are (a missing one is
// NaN), text read as Python's float() reads it (a missing text is NaN; any
// other text is a ValueError).
std::vector<double> float_values(const framekit::Column& col);

// One code per row that orders and matches group values: equal values share
// a code and a larger value has a larger code. A missing number equals
// nothing, not even itself, so each gets a code of its own below every
// value; missing texts are one value below every text.
std::vector<std::int64_t> group_order_codes(const framekit::Column& col);

}  // namespace vennelcore::transformers
