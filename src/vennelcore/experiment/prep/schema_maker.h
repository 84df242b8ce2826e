#pragma once
// The training schema of stored training frames: one `TrainingColumn`
// record per column (name, element and field type, range, missing values,
// up to ten sample values and, for text columns of dates, their format).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/records/record.h"

namespace vennelcore::experiment {

// One batch of columns for the schema maker; the three lists are walked in
// step and the walk ends with the shortest.
struct SchemaBatch {
  std::vector<std::string> col_list;
  std::string train_dt_path;
  std::vector<std::string> dest_path_list;
  std::vector<std::string> raw_col_list;
  // How many batches run side by side; the process's threads are shared among them.
  std::optional<int> max_workers;
  // Per column, the seed of its own generator for the sample values; empty:
  // they are drawn from the process generator.
  std::vector<std::uint32_t> seed_list{};
  // The directory of the result files; the pool running the batch takes
  // its temporary directory from it too. The schema maker does not read it.
  std::string tmp_dir{};
};

// `column_schema_maker_subprocess`: for each column, its record saved at
// the column's destination path. Sets the frame library's thread count, and
// the linear-algebra library's to the same, for the whole process to
// max_threads() / max_workers (at least 1). The element type, the field
// type and the numeric and integer flags come from the column's first row
// alone: a missing first value makes an integer column "float64" and a
// boolean one "object". A column that is all
// missing ends its sampling after the pass that drew every row, with no
// sample values. Each column is described from the file as it is at that
// column (one replaced or changed part way is opened again). AssertionError
// "Training file not found in column_schema_maker" when the file is gone at
// any column; ValueError "Unknown dtype: datetime64[ns]" for a time64
// column, which no field type describes.
void column_schema_maker_subprocess(const SchemaBatch& batch);

// The record of one column of `path` (what the maker saves for it).
records::RecordPtr make_column_schema(const std::string& train_dt_path, const std::string& column,
                                      const std::string& raw_name);
// The same for a column of an open frame; the sample rows are drawn with
// `seed`'s own generator when given, else with the process generator.
records::RecordPtr column_schema_of(const framekit::Frame& frame, const std::string& column,
                                    const std::string& raw_column,
                                    std::optional<std::uint32_t> seed = std::nullopt);

}  // namespace vennelcore::experiment
