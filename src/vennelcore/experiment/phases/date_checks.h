#pragma once
// The date and datetime columns the type detection found, checked against
// the training schema: a column whose format cannot be found or differs
// from the schema's is no longer read as a date. Validation and test data
// never change that: one whose column is written in another format is
// refused.
#include <optional>
#include <string>

#include "vennelcore/experiment/driver/args.h"
#include "vennelcore/experiment/driver/state.h"

namespace vennelcore::experiment {

// The validation or test data a check names: "validation" or "test", and
// where they came from.
struct OtherDataName {
  std::string name;
  std::string origin;
};

// Checks the format of `col` in `other` against `train_format`: a format
// the detection finds otherwise logs `differs` at warning level, and is an
// InvalidDataError naming both formats unless most of the column's values
// read in the training format (mostly_in_date_format; the odd ones are
// named later, value by value).
void check_other_date_format(const RundriverState& st, const framekit::Frame& other, const std::string& col,
                             const OtherDataName& name, const std::string& train_format, std::string_view differs);

// Fills the date formats and spans of the working state and takes the
// columns that fail out of the "date" and "datetime" groups.
void check_date_columns(const RundriverArgs& args, RundriverState& st);

}  // namespace vennelcore::experiment
