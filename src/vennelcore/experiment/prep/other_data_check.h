#pragma once
// Validation and test data against what the training data fixed, before the
// search starts: a value the trained pipeline cannot read would otherwise
// end the run only when the test data are scored, after the whole search.
// Each refusal is an InvalidDataError that names the data set, where it
// came from, the column and the value.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/experiment/messages.h"

namespace vennelcore::experiment {

// The data set a check looks at: its name ("validation", "test") and where
// it came from (its file, or kOtherDataGivenFrame). A refusal names the row
// as the data were given, the first row below the header being row 1:
// `source_rows` holds, for each row of `frame`, its index among the rows
// given when rows have left the frame since (empty: none has).
struct OtherData {
  const framekit::Frame& frame;
  std::string name;
  std::string origin;
  const std::vector<std::int64_t>* source_rows = nullptr;
};

// Keeps `source_rows` (as in OtherData) in step with a frame of `nrows`
// rows whose rows at `deleted` (positions in that frame) are deleted.
void drop_source_rows(std::vector<std::int64_t>& source_rows, std::size_t nrows,
                      const std::vector<std::int64_t>& deleted);

// Text in a column that the training data hold as numbers (integers or
// reals): the reader kept the column as text because a value does not read
// as a number. `skip` names columns left out (the target, which test data
// may hold in any form). `read_as_bool` names the training columns read as
// True/False (numbers by now): there a True/False text passes too, and the
// refusal says that the training data hold True/False. Before the column
// types of the two are made one, which would turn the training column into
// text.
void check_other_numbers(const framekit::Frame& train, const OtherData& other,
                         const std::vector<std::string>& skip,
                         const std::vector<std::string>& read_as_bool = {});
// The same over the named columns of `other`, which the data they are
// checked against hold as numbers (the columns a model reads as numbers).
void check_number_columns(const OtherData& other, const std::vector<std::string>& columns,
                          const std::vector<std::string>& read_as_bool = {});

// Numbers of the other data that a float32 column of the training data
// cannot hold: a finite value beyond float32's range (written as a number
// or as text) would become an infinity, and so a missing value, without a
// word, where the scoring package refuses it. Before the other data take
// the working precision. `skip` as for check_other_numbers.
void check_other_float32_range(const framekit::Frame& train, const OtherData& other,
                               const std::vector<std::string>& skip);

// The same over the named columns of `other` that the data they are
// checked against hold as float32 (the columns a model reads as float32),
// refused with `message`, which takes the values of kOtherDataBeyondFloat32.
// With `infinities`, an infinite value (written as a number or as text,
// "inf", "-Infinity", "1e309") is refused too.
void check_float32_columns(const OtherData& other, const std::vector<std::string>& columns,
                           std::string_view message = kOtherDataBeyondFloat32, bool infinities = false);

// A regression's target in the other data: every present value must read
// as a number (an empty cell is a row without a target) that float32, in
// which the models learn the target, can hold. With `infinities`, an
// infinite value is refused too: the test data's target is checked so, since
// it goes into the test score as read and an infinity would leave that score
// not a number at the end of the run. Elsewhere an infinity becomes a
// missing value with the frame's others (a training target or weight is then
// refused as missing, a validation row without a target dropped).
void check_other_regression_target(const OtherData& other, const std::string& target,
                                   bool infinities = false);
// The last of those checks alone, for the training data (`data` named
// "training"), whose text targets have a check of their own.
void check_regression_target_range(const OtherData& data, const std::string& target, bool infinities = false);

// A weight column's numbers, which the models take in float32 too: one
// beyond its range would become an infinity, or a missing weight.
void check_weight_range(const OtherData& data, const std::string& weight);

// Refuses a classification target's value in the other data that is none
// of the training `classes`, naming it, its row and the classes.
[[noreturn]] void refuse_other_target_class(const OtherData& other, const std::string& value,
                                            const std::string& target, std::size_t i,
                                            const std::vector<std::string>& classes);

// The date and datetime columns of the training data with their training
// formats (column, format; a column without a strftime format is left out):
// every present value of the other data's column must read in that format
// and name a date-time the engine represents. Missing values, "" and "None"
// are no dates and pass.
// The time column (`time_column`, when set) takes no missing value: its
// refusals say so instead.
void check_other_dates(const OtherData& other,
                       const std::vector<std::pair<std::string, std::string>>& formats,
                       const std::optional<std::string>& time_column = std::nullopt);

// Whether a date column of other data is written in `format`, the training
// format, though a single odd value there makes the format detection find
// none (or another) for the whole column: more than half of its present
// values read in it (a column with no date at all counts as in it). A
// column of other data that is in the training format
// keeps the column a date, and its odd values are refused by
// check_other_dates; one in another format gives the column up as a date.
bool mostly_in_date_format(const framekit::Column& col, const std::string& format);

}  // namespace vennelcore::experiment
