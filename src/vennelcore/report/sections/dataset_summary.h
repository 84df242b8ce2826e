#pragma once
// The summaries of one dataset that the report's data section shows, all
// read from the dataset's record and its column statistics (no data file is
// opened): the column-type counts, the missing values, the head, size and
// statistics tables, and the training-data summary file.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vennelcore/core/value.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/records/record.h"

namespace vennelcore::report {

// Six rows "String", "Integer", "Boolean", "Real", "Time", "Other" with
// their column counts, rendered for `output_type`. Each "Other" column
// prints its name and the list of the other names found so far.
Value col_type_counts_df(const records::Record& data, std::string_view output_type);

// The frame "Feature Name", "Total Missing" of the columns with missing
// values (row count minus present count), in column order; the int 0 when
// every column is complete.
Value get_missing_values_table(const records::Record& data);

// The head, size and statistics tables of a dataset (normal mode), or the
// one statistics table holding the experiment's target column (target mode).
Value data_summary(const records::Record& data, std::string_view output_type, bool is_target = false,
                   const records::RecordPtr& experiment = nullptr, std::int64_t num_cols = 51);

// Writes "train_data_summary.csv" into `tmp_dir` (which must exist),
// replacing the file atomically, logs "Saving train data summary to %s" and
// returns the path.
std::string dump_train_data_summary(const records::Record& train_data, const std::string& tmp_dir,
                                    const logging::LoggerArg& logger);

}  // namespace vennelcore::report
