/*
 * Turns a dataset record and the statistics stored with its columns into report tables and one CSV
 * text. Each public function walks the record's columns, picks the numeric or the non-numeric
 * statistics of each, gathers rows and hands them to a ReportTable, whose column types decide how
 * the cells come out. Display tables get most of their numbers as finished text, while the CSV
 * takes the raw values. The functions keep no state between calls and need no order. A column
 * without the statistics a function needs ends that function with an error.
 */
#include "vennelcore/report/sections/dataset_summary.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/numformat.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/core/utf8.h"
#include "vennelcore/report/messages.h"
#include "vennelcore/report/sections/helpers.h"
#include "vennelcore/report/tables/format_table.h"
#include "vennelcore/report/tables/report_table.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/paths.h"

namespace vennelcore::report {

namespace {

using records::Record;
using records::RecordPtr;

// Anything but text gives an empty string, so comparing the result with a type name simply fails
// instead of throwing.
std::string text_of(const Value& v) {
  return v.is_string() ? v.as_string() : std::string();
}

std::vector<RecordPtr> columns_of(const Record& data) {
  return field_records(data, "columns", "DatasetColumn");
}

// The column's numeric or non-numeric statistics, by its flag.
RecordPtr stats_of(const Record& column) {
  const auto stats = field_record(column, "stats", "DatasetColumnStats");
  // A column without statistics, or without the part its flag calls for, throws here rather than
  // giving an empty row.
  if (!stats) throw AttributeError("'NoneType' object has no attribute 'is_numeric'");
  const bool numeric = stats->get("is_numeric").truthy();
  auto rec = numeric ? field_record(*stats, "numeric", "DatasetNumericColumnStats")
                     : field_record(*stats, "non_numeric", "DatasetNonNumericColumnStats");
  if (!rec) throw AttributeError("'NoneType' object has no attribute 'dump'");
  return rec;
}

// An absent key gives one shared null. Otherwise the reference points into `map`, which must
// outlive it.
const Value& entry(const Value& map, std::string_view key) {
  static const Value none;
  const Value* v = map.find(Value(key));
  return v ? *v : none;
}

// "{:,}" of a statistic; an absent one stays absent.
Value thousands(const Value& v) {
  // The null is passed through before formatting so that the table still sees a missing cell and
  // not a text.
  if (v.is_null()) return v;
  return Value(core::format_thousands(v));
}

// "{:,.3f}" of float(x); a text is shown unchanged, an absent value stays absent.
Value fixed3(const Value& v) {
  if (v.is_null() || v.is_string()) return v;
  return Value(core::format_fixed(v.as_double(), 3));
}

// Counts characters and not bytes, so a cut never falls inside a UTF-8 sequence: of 60 two-byte
// letters 50 are kept, which is 100 bytes. The minimum step of 1 keeps the loop moving if a
// sequence length of 0 is reported.
Value cut50(const Value& v) {
  if (!v.is_string()) return v;
  const std::string& s = v.as_string();
  std::size_t i = 0, n = 0;
  while (i < s.size() && n < 50) {
    i += std::max<std::size_t>(1, core::utf8_sequence_length(s, i));
    ++n;
  }
  return Value(s.substr(0, i));
}

// Null and NaN both become an empty field. A text with a comma, a quote or a line break is put in
// quotes and its inner quotes are doubled, so a"b is written as "a""b".
std::string csv_field(const Value& v) {
  if (v.is_null()) return "";
  if (v.is_double()) {
    const double d = v.as_double();
    return std::isnan(d) ? "" : py_float_repr(d);
  }
  const std::string s = py_str(v);
  if (s.find_first_of(",\"\n\r") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

Value col_type_counts_df(const Record& data, std::string_view output_type) {
  // The index `k` chosen below is used for both the labels and the counts, so the two must keep
  // the same order.
  static constexpr std::string_view kLabels[] = {"String", "Integer", "Boolean", "Real", "Time", "Other"};
  std::int64_t counts[6] = {0, 0, 0, 0, 0, 0};
  Value::List others;
  for (const auto& column : columns_of(data)) {
    const Value& type = column->get("data_type");
    // A null type counts as no text as well and ends the whole count, not just this column.
    if (!type.is_string()) throw TypeError("argument of type '" + type.type_name() + "' is not iterable");
    const std::string& t = type.as_string();
    // Four names must match exactly. After them, "time" anywhere in the name is enough, so
    // "datetime" counts as Time and "date" as Other.
    const int k = t == "str"                            ? 0
                  : t == "int"                          ? 1
                  : t == "bool"                         ? 2
                  : t == "real"                         ? 3
                  : t.find("time") != std::string::npos ? 4
                                                        : 5;
    ++counts[k];
    if (k == 5) {
      others.push_back(column->get("name"));
      std::printf("%s\n%s\n", py_str(column->get("name")).c_str(), py_repr(Value::list(others)).c_str());
      // Flushed at once so that the lines appear even when standard output is buffered.
      std::fflush(stdout);
    }
  }
  std::vector<Value> labels, values;
  for (int k = 0; k < 6; ++k) {
    labels.emplace_back(kLabels[k]);
    values.emplace_back(counts[k]);
  }
  return format_table(ReportTable({{"Data_types", labels}, {"Features_Counts", values}}), output_type);
}

Value get_missing_values_table(const Record& data) {
  const std::int64_t rows = data.get("row_count").as_int();
  std::vector<Value> names, missing;
  for (const auto& column : columns_of(data)) {
    const auto stats = field_record(*column, "stats", "DatasetColumnStats");
    if (!stats) throw AttributeError("'NoneType' object has no attribute 'numeric'");
    // The choice here goes by the data type and not by the `is_numeric` flag that `stats_of` uses:
    // every type other than "str" must have numeric statistics, or the call throws.
    const bool str = text_of(column->get("data_type")) == "str";
    const auto rec = str ? field_record(*stats, "non_numeric", "DatasetNonNumericColumnStats")
                         : field_record(*stats, "numeric", "DatasetNumericColumnStats");
    if (!rec) throw AttributeError("'NoneType' object has no attribute 'count'");
    const std::int64_t n = rows - rec->get("count").as_int();
    // With 100 rows and a count of 97 the column is listed with 3 missing. A complete column gives
    // 0 and is left out.
    if (n > 0) {
      names.push_back(column->get("name"));
      missing.emplace_back(n);
    }
  }
  if (names.empty()) return Value(static_cast<std::int64_t>(0));
  return frame_value(ReportTable({{"Feature Name", names}, {"Total Missing", missing}}));
}

// Builds the head and the size from all columns first, then narrows the columns for the statistics
// tables. `num_cols` thus limits only the statistics, and a negative value means no limit.
Value data_summary(const Record& data, std::string_view output_type, bool is_target,
                   const RecordPtr& experiment, std::int64_t num_cols) {
  const auto columns = columns_of(data);
  // Head: a frame with one row per column and one column per position of
  // the data lists, transposed, then its first five rows. The positions'
  // types decide: one common type holds for every head column, otherwise
  // all are plain objects (a real position keeps NaN in its blanks).
  std::size_t length = 0;
  for (const auto& c : columns) {
    const Value& d = c->get("data");
    if (!d.is_null()) length = std::max(length, d.as_sequence().size());
  }
  std::vector<ReportTable::Column> positions;
  for (std::size_t k = 0; k < length; ++k) {
    // Position k takes one cell from every column, and shorter lists are filled up with null.
    // Columns a = [1, 2] and b = [3] give position 0 as [1, 3] and position 1 as [2, null].
    std::vector<Value> cells;
    for (const auto& c : columns) {
      const Value& d = c->get("data");
      cells.push_back(!d.is_null() && k < d.as_sequence().size() ? d.as_sequence()[k] : Value());
    }
    positions.emplace_back(std::to_string(k), std::move(cells));
  }
  // The cells are read back from this table and not from the record, so whatever its column types
  // did to them carries over into the head.
  const ReportTable by_position(std::move(positions));
  // The transpose takes the positions' common type: one type stays, whole
  // and real numbers become reals, any other mix plain objects.
  bool one_type = true, numbers = true;
  for (std::size_t k = 0; k < by_position.num_columns(); ++k) {
    // Positions of int64 and float64 clear `one_type` but leave `numbers` set, so the head becomes
    // float64. An object position among them clears both and the head holds plain objects.
    one_type &= by_position.dtype(k) == by_position.dtype(0);
    numbers &= by_position.dtype(k) == Dtype::int64 || by_position.dtype(k) == Dtype::float64;
  }
  std::vector<ReportTable::Column> head;
  // Turns the table back: row i of the position table becomes head column i, with at most five
  // cells.
  for (std::size_t i = 0; i < columns.size(); ++i) {
    std::vector<Value> cells;
    for (std::size_t k = 0; k < std::min<std::size_t>(5, length); ++k)
      cells.push_back(by_position.cell(i, k));
    head.emplace_back(py_str(columns[i]->get("name")), std::move(cells));
  }
  // The empty case has to come first. With no positions both flags are still true, and `dtype(0)`
  // would ask for a column that does not exist.
  const Dtype common = length == 0 ? Dtype::float64
                       : one_type  ? by_position.dtype(0)
                       : numbers   ? Dtype::float64
                                   : Dtype::object;
  const ReportTable head_table = common == Dtype::object    ? ReportTable::objects(std::move(head))
                                 : common == Dtype::float64 ? ReportTable::reals(std::move(head))
                                                            : ReportTable(std::move(head));

  const Value size = frame_value(
      ReportTable({{"nrows", {Value(core::format_thousands(data.get("row_count")))}},
                   {"ncols", {Value(core::format_thousands(static_cast<std::int64_t>(columns.size())))}}}));

  std::vector<RecordPtr> taken;
  for (const auto& c : columns) {
    // Target mode keeps only the columns named like the experiment's target. Without model
    // parameters nothing matches, and without an experiment no column is filtered out.
    if (is_target && experiment) {
      const auto params = field_record(*experiment, "parameters", "ModelParameters");
      if (!params || !py_equal(c->get("name"), params->get("target_col"))) continue;
    }
    taken.push_back(c);
  }
  // The limit is applied after the target filter, so a target column that stands behind the first
  // 51 is still found.
  if (num_cols >= 0 && taken.size() > static_cast<std::size_t>(num_cols))
    taken.resize(static_cast<std::size_t>(num_cols));

  std::vector<Value> numeric_rows, categorical_rows;
  for (const auto& c : taken) {
    const auto stats = field_record(*c, "stats", "DatasetColumnStats");
    if (!stats) throw AttributeError("'NoneType' object has no attribute 'is_numeric'");
    Value row = stats_of(*c)->dump();
    row.set(Value("name"), c->get("name"));
    if (stats->get("is_numeric").truthy()) {
      // Only numeric rows carry the data type, because the split into plain numbers and flags
      // below depends on it.
      row.set(Value("data_type"), c->get("data_type"));
      numeric_rows.push_back(row);
    } else {
      categorical_rows.push_back(row);
    }
  }

  Value numeric_summary = Value::list(), boolean_summary = Value::list(), categorical_summary = Value::list();
  if (!numeric_rows.empty()) {
    std::vector<std::vector<Value>> plain, flags;
    for (const auto& r : numeric_rows) {
      // Boolean columns arrive with numeric statistics and are moved to a table of their own.
      // Their min, mean, max and std stay unformatted, and only the frequency gets thousands
      // separators.
      const bool flag = text_of(entry(r, "data_type")) == "bool" && entry(r, "data_type").is_string();
      if (flag) {
        flags.push_back({entry(r, "name"), entry(r, "data_type"), entry(r, "min"), entry(r, "mean"),
                         entry(r, "max"), entry(r, "std"), thousands(entry(r, "freq"))});
      } else {
        plain.push_back({entry(r, "name"), entry(r, "data_type"), fixed3(entry(r, "min")),
                         fixed3(entry(r, "mean")), fixed3(entry(r, "max")), fixed3(entry(r, "std")),
                         thousands(entry(r, "unique")), thousands(entry(r, "freq"))});
      }
    }
    // Rendered even when every numeric column is a flag, in which case the table has headers and
    // no rows. Without any numeric row, this summary and the boolean one both stay empty lists.
    numeric_summary =
        format_table(ReportTable::from_rows(
                         {"name", "data_type", "min", "mean", "max", "std", "unique", "freq of mode"}, plain),
                     output_type);
    if (!flags.empty()) {
      boolean_summary =
          format_table(ReportTable::from_rows(
                           {"name", "data_type", "min", "mean", "max", "std", "freq of max value"}, flags),
                       output_type);
    } else {
      // No flag column: the empty selection of the numeric rows, unrendered.
      std::vector<std::string> keys;
      // The headers are the keys of the first numeric row, including the name and data type added
      // above, so this frame has other columns than the rendered flag table.
      for (const auto& k : numeric_rows.front().as_dict().keys()) keys.push_back(py_str(k));
      boolean_summary = frame_value(ReportTable::from_rows(keys, {}).as_objects());
    }
  }
  if (!categorical_rows.empty()) {
    std::vector<std::vector<Value>> rows;
    for (const auto& r : categorical_rows)
      rows.push_back({entry(r, "name"), thousands(entry(r, "unique")), cut50(entry(r, "top")),
                      thousands(entry(r, "freq"))});
    categorical_summary = format_table(
        ReportTable::from_rows({"name", "unique", "top", "freq of top value"}, rows), output_type);
  }

  // The first kept column decides which table is returned. If no column was kept, or its type is
  // none of these four, the result is null.
  if (is_target) {
    const std::string type = taken.empty() ? std::string() : text_of(taken.front()->get("data_type"));
    if (type == "int" || type == "real") return numeric_summary;
    if (type == "bool") return boolean_summary;
    if (type == "str") return categorical_summary;
    return Value();
  }
  return Value::dict({{Value("data_head"), format_table(head_table, output_type)},
                      {Value("file_path"), data.get("file_path")},
                      {Value("data_summary"), size},
                      {Value("numeric_summary"), numeric_summary},
                      {Value("boolean_summary"), boolean_summary},
                      {Value("categorical_summary"), categorical_summary}});
}

// Builds the whole text in memory, a header and then one line per column, and writes it in a
// single step at the end.
std::string dump_train_data_summary(const Record& train_data, const std::string& tmp_dir,
                                    const logging::LoggerArg& logger) {
  static constexpr std::string_view kSummaryCols[] = {"count", "mean",   "std",  "min",
                                                      "max",   "unique", "freq", "top"};
  std::string csv = "name";
  // Appended in place: GCC 12 flags a literal prepended to a temporary
  // string (-Wrestrict, a false positive).
  for (const auto& c : kSummaryCols) {
    csv += ',';
    csv += c;
  }
  csv += "\n";
  std::vector<std::vector<Value>> rows;
  for (const auto& column : columns_of(train_data)) {
    const Value summary = stats_of(*column)->dump();
    std::vector<Value> row{column->get("name")};
    // A statistic that this kind of column does not have becomes null here and an empty field in
    // the file. All rows thus have the same nine cells.
    for (const auto& c : kSummaryCols) row.push_back(entry(summary, c));
    rows.push_back(std::move(row));
  }
  // The frame's column types decide the number texts (whole numbers beside
  // missing cells become reals), as a data frame writes them.
  std::vector<std::string> names{"name"};
  // The names must follow the same order as the cells pushed above, "name" first, since rows are
  // matched to names by position.
  for (const auto& c : kSummaryCols) names.emplace_back(c);
  const ReportTable frame = ReportTable::from_rows(names, rows);
  // The cells come from the frame and not from `rows`, so its types apply: a count of 5 in a
  // column with a missing cell is written as 5.0.
  for (std::size_t i = 0; i < frame.num_rows(); ++i) {
    for (std::size_t j = 0; j < frame.num_columns(); ++j) {
      if (j) csv += ',';
      csv += csv_field(frame.cell(i, j));
    }
    csv += "\n";
  }
  const std::string output_path = storage::join_path(tmp_dir, msg::kTrainDataSummary);
  storage::write_file_replace(output_path, csv);
  // Logged after the write has returned, so a write that throws is not reported as saved.
  logging::loggerinfo(logger, pyformat(msg::kSavingTrainSummary, output_path));
  return output_path;
}

}  // namespace vennelcore::report
