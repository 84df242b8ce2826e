#pragma once
// The `Dataset` record of one frame file of an experiment directory, with
// each column's statistics computed from the frame: count of present
// values, mean, standard deviation, minimum, maximum, distinct values and
// the frequency of the most frequent value (numeric columns), or distinct
// values, the most frequent value and its frequency (other columns).

#include <string>

#include "vennelcore/records/record.h"

namespace vennelcore::report {

// How many leading values of each column the record carries.
inline constexpr std::size_t kHeadValues = 10;

// `path` (a frame file, or a data file the engine imports) must lie inside
// `experiment_dir` (ValueError naming it otherwise).
// `file_path` is the text the record shows as the dataset's file.
records::RecordPtr summarise_frame_file(const std::string& path, const std::string& experiment_dir,
                                        const std::string& file_path);

}  // namespace vennelcore::report
