#pragma once
// Validation and test data against what the training data fixed, before the
// search starts: a value the trained pipeline cannot read would otherwise
// end the run only when the test data are scored, after the whole search.
// Each refusal is an InvalidDataError that names the data set, where it
// came from, the column and the value.

#include <string>
#include <utility>
#include <vector>

#include "framekit/frame/frame.h"

namespace vennelcore::experiment {

// The data set a check looks at: its name ("validation", "test") and where
// it came from (its file, or kOtherDataGivenFrame).
struct OtherData {
  const framekit::Frame& frame;
  std::string name;
  std::string origin;
};

// Text in a column that the training data hold as numbers (integers or
// reals): the reader kept the column as text because a value does not read
// as a number. `skip` names columns left out (the target, which test data
// may hold in any form). Before the column types of the two are made one,
// which would turn the training column into text.
void check_other_numbers(const framekit::Frame& train, const OtherData& other,
                         const std::vector<std::string>& skip);

// The date and datetime columns of the training data with their training
// formats (column, format; a column without a strftime format is left out):
// every present value of the other data's column must read in that format
// and name a date-time the engine represents. Missing values, "" and "None"
// are no dates and pass.
void check_other_dates(const OtherData& other,
                       const std::vector<std::pair<std::string, std::string>>& formats);

}  // namespace vennelcore::experiment
