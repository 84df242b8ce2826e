#pragma once
// The date and datetime columns the type detection found, checked against
// the training schema and the validation and test data: a column whose
// format cannot be found, or differs from the schema's or from the format
// of the other data sets, is no longer read as a date.
#include <optional>
#include <string>

#include "vennelcore/experiment/driver/args.h"
#include "vennelcore/experiment/driver/state.h"

namespace vennelcore::experiment {

// Fills the date formats and spans of the working state and takes the
// columns that fail out of the "date" and "datetime" groups.
void check_date_columns(const RundriverArgs& args, RundriverState& st);

}  // namespace vennelcore::experiment
