#pragma once
// Text conversion of columns of generic ("object") element type, so that a
// column that mixed texts, numbers, byte strings and missing markers holds
// only texts and missing values before it becomes a typed frame column.
// Missing entries stay missing; an entry holding the internal placeholder
// "__VAZ__NONE__INTERNAL__" comes out missing as well.

#include <string_view>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/core/value.h"

namespace vennelcore::system {

inline constexpr std::string_view none_placeholder = "__VAZ__NONE__INTERNAL__";

// In place: each value becomes its text form (Python's str(): 1 -> "1",
// 2.5 -> "2.5", b'x' -> "b'x'", texts unchanged); None and NaN stay None.
void stringify_object_values(std::vector<Value>& column);

// In place, and returns `frame`: every column whose data-frame dtype is
// "object" (text columns, and bool columns with missing values) becomes a
// text column with its missing values kept; other columns are untouched.
framekit::Frame& stringify_pandas_object_cols(framekit::Frame& frame);

}  // namespace vennelcore::system
