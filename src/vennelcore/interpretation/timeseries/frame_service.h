#pragma once
// The frames of a time-series interpretation served to the host page by
// page, as JSON text in split orientation. Stateless: each call opens the
// frame file anew (memory-mapped), converts only the rows asked for and
// keeps nothing.
//
//   get_interpret_timeseries_frame_data(read, "r2_ts.bin", 20, 10, "job1")
//     -> {"columns":[...],"index":[0,...,9],"data":[[...],...]}
//   query_framekit_process("r2_ts.bin", dir, "2:8:2")  -> rows 2, 4 and 6

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vennelcore/records/record.h"

namespace vennelcore::interpretation {

// The host's record store: the record of `kind` under `key`, failing with
// an error that names both when there is none.
using RecordReader = std::function<records::RecordPtr(std::string_view kind, std::string_view key)>;

// True for a single path component: not empty, not "." or "..", no "/".
bool is_single_component(std::string_view name);

// The window [row_offset, row_offset + num_rows) of the frame `frame_name`
// in the directory of the job's "interpret_timeseries" record (its
// entity's `tmp_dir`, relative to the data directory and confined to it).
// Bounds resolve as slice bounds (negative ones count from the end). "{}"
// for a name that is not a single component, or a frame that is missing or
// does not open.
std::string get_interpret_timeseries_frame_data(const RecordReader& read, const std::string& frame_name,
                                                std::int64_t row_offset, std::int64_t num_rows,
                                                const std::string& job_key);

// A row selection: one row ("5", "-1"), a slice ("2:8:2", "10:", ":3")
// with a positive step, or a list ("[3, 1, 3]").
struct RowSelection {
  enum class Form { row, slice, list } form = Form::row;
  std::int64_t row = 0;
  std::optional<std::int64_t> start, stop;
  std::int64_t step = 1;
  std::vector<std::int64_t> rows;
};
// InvalidArgument-kind ValueError quoting the text for anything else.
RowSelection parse_row_selection(std::string_view text);

// The selected rows of the frame `frame_name` in `tmp_path`. ValueError
// for a bad name or selection (before any file is touched) and for a row
// out of range; the frame's own error when it does not open.
std::string query_framekit_process(const std::string& frame_name, const std::string& tmp_path,
                                   const std::string& query_str);

}  // namespace vennelcore::interpretation
