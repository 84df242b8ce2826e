#pragma once
// The date and datetime columns the type detection found, checked against
// the training schema and the other data sets: a column whose format
// cannot be found, differs from the schema's, or differs in the validation
// or test data is no longer read as a date.
#include <optional>
#include <string>

#include "vennelcore/experiment/driver/args.h"
#include "vennelcore/experiment/driver/state.h"

namespace vennelcore::experiment {

// The format of `col` in `other` (the validation or test data, `name`
// naming it in the log): `train_format` when the detection finds it, or
// when most of the column's values read in it (mostly_in_date_format);
// otherwise the detected one, with `differs` logged at warning level.
std::string other_date_format(const RundriverState& st, const framekit::Frame& other, const std::string& col,
                              const std::string& name, const std::string& train_format, std::string_view differs);

// Fills the date formats and spans of the working state and takes the
// columns that fail out of the "date" and "datetime" groups.
void check_date_columns(RundriverState& st);

}  // namespace vennelcore::experiment
