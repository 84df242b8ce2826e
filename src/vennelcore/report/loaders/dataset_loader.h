#pragma once
// The `Dataset` record of one frame file of an experiment directory, with
// each column's statistics computed from the frame: count of present
// values, mean, standard deviation, minimum, maximum, distinct values and
// the frequency of the most frequent value (numeric columns), or distinct
// values, the most frequent value and its frequency (other columns), and the
// histogram the report draws: ten equal bins of a number column, the values
// and their counts of a text or flag column.

#include <string>

#include "framekit/frame/frame.h"
#include "vennelcore/records/record.h"

namespace vennelcore::report {

// How many leading values of each column the record carries.
inline constexpr std::size_t kHeadValues = 10;
// How many of a text column's most frequent values its count plot shows.
inline constexpr std::size_t kMostCountBars = 20;

// `path` (a frame file, or a data file the engine imports) must lie inside
// `experiment_dir` (ValueError naming it otherwise).
// `file_path` is the text the record shows as the dataset's file.
records::RecordPtr summarise_frame_file(const std::string& path, const std::string& experiment_dir,
                                        const std::string& file_path);

// A frame cell as the records hold it: none for a missing value, flags,
// whole and real numbers, anything else as its text.
Value scalar_value(const framekit::Scalar& s);

// The frame of a dataset record's `bin_file_path` (a frame file, or a data
// file the engine imports), which must lie inside `base` (ValueError naming
// it otherwise; TypeError without a path).
framekit::Frame open_dataset_frame(const records::Record& data, const std::string& base);

}  // namespace vennelcore::report
