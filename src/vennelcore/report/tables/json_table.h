#pragma once
// The experiment's column-oriented JSON tables ("tuning_leaderboard.json",
// "ensemble_features.json", the ensemble files, ...) as small frames with
// a row index: one column per member in file order, one row per row label
// in the order the labels first appear, a missing cell None. The sections
// shape them with these few operations and hand them to `format_table` as
// ReportTables (which type their columns as a data frame would).

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/records/record.h"
#include "vennelcore/report/tables/report_table.h"

namespace vennelcore::report {

class JsonTable {
 public:
  JsonTable() = default;
  // TypeError when `doc` is not an object of objects.
  static JsonTable from_columns(const Value& doc, std::string_view what);

  std::size_t num_rows() const { return index.size(); }
  std::size_t num_columns() const { return cols.size(); }
  bool has(std::string_view name) const;
  // KeyError (the column's repr) when absent.
  const std::vector<Value>& column(std::string_view name) const;
  std::vector<Value>& column(std::string_view name);
  // Replaces a column of that name or appends one.
  void set(std::string_view name, std::vector<Value> cells);
  std::vector<std::string> names() const;

  JsonTable select(const std::vector<std::string>& names) const;
  JsonTable rows(const std::vector<std::size_t>& which) const;
  JsonTable filter(const std::function<bool(std::size_t)>& keep) const;
  JsonTable head(std::size_t n) const;
  // Stable sort by a numeric column, largest first, missing (and texts) last.
  JsonTable sort_descending(std::string_view name) const;
  void rename(const std::function<std::string(const std::string&)>& fn);

  ReportTable to_report() const;
  // The table back in its column-oriented JSON form.
  Value to_columns() const;

  std::vector<std::string> index;
  std::vector<std::pair<std::string, std::vector<Value>>> cols;
};

// The experiment file `name` beside the summary archive, resolved against
// `tmp_dir` (see `experiment_file`), parsed; ValueError "<name> not found"
// when no regular file is there, the parse error naming the file.
Value read_experiment_json(const records::Record& experiment, std::string_view name,
                           const std::optional<std::string>& tmp_dir);
// The same path, or none when no regular file is there.
std::optional<std::string> experiment_file_if_any(const records::Record& experiment, std::string_view name,
                                                  const std::optional<std::string>& tmp_dir);
// A JSON document from a path, the parse error naming `name`.
Value read_json_path(const std::string& path, std::string_view name);

// The experiment's progress records (`iteration_data`), rebuilt from the
// partial maps the directory keeps; absent fields stay absent.
std::vector<records::RecordPtr> progress_records(const records::Record& experiment);
// The records of a progress record's list field (`importances`).
std::vector<records::RecordPtr> partial_records(const Value& items, std::string_view kind);

// The number as a double (NaN for None and texts that are not numbers).
double number_or_nan(const Value& v);
// The text of a cell as Python's str gives it.
std::string cell_text(const Value& v);
// Every occurrence of `from` replaced by `to`.
std::string replace_all(std::string s, std::string_view from, std::string_view to);
bool contains(std::string_view s, std::string_view part);
// The distinct texts of cells in first-seen order, None skipped.
std::vector<std::string> distinct_texts(const std::vector<Value>& cells);

}  // namespace vennelcore::report
