#pragma once
// The scoring package's check of its numeric inputs, one rule for a row, a
// frame and a request of the servers: a value in a column the schema types
// as a number is a number or missing. A text that reads as no number, and a
// number beyond the range of the column's float32 storage (which the model
// would read as infinite), are refused with the column, the value and the
// row, rather than scored as a missing value.
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/scoring/schema.h"

namespace vennelcore::scoring {

// ValueError for the first such value of the columns of `inputs` (found in
// `X` by their raw names, in the order of `inputs`; rows count from 0).
// Missing values, empty texts and "nan" texts and the `missing_values`
// markers pass; blanks around a number's text are allowed.
void check_numeric_inputs(const std::vector<SchemaColumn>& inputs, const framekit::Frame& X,
                          const std::vector<std::string>& missing_values);

// ValueError naming the first input column (by raw or training name) that
// `names` hold more than once, or under both names: the scorer cannot tell
// which one is meant.
void check_repeated_inputs(const std::vector<SchemaColumn>& inputs, const std::vector<std::string>& names);

}  // namespace vennelcore::scoring
