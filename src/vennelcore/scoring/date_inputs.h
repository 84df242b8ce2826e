#pragma once
// The scoring package's check of its date inputs: a text column whose
// training values all had one date format (the schema's `datetime_format`)
// must hold dates of that format when scored. A text in another layout is
// refused with the column, the value and the format, as the vexo runtime
// refuses it, rather than read another way or scored as no date.
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/scoring/schema.h"

namespace vennelcore::scoring {

// ValueError for the first such value of the columns of `inputs` (found in
// `X` by their raw names, in the order of `inputs`; a number as its text,
// a date-time column as it is). Missing values, empty texts, "None" and the
// `missing_values` markers read as missing dates and pass.
void check_date_inputs(const std::vector<SchemaColumn>& inputs, const framekit::Frame& X,
                       const std::vector<std::string>& missing_values);

}  // namespace vennelcore::scoring
