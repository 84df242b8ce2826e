/*
 * Holds JSON data as named columns over one list of row labels, and offers the steps the report's
 * sections need to pick, order and hand on such tables. from_columns brings columns of different
 * coverage to one length, and filter, head and sort_descending each work out row positions and
 * leave the copying to rows. Selections return new tables, while set and rename change the table
 * itself. The rest reads an experiment's JSON files and supplies small text and number helpers.
 */
#include "vennelcore/report/tables/json_table.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <unordered_map>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/report/loaders/record_build.h"
#include "vennelcore/report/messages.h"
#include "vennelcore/report/sections/experiment_overview.h"
#include "vennelcore/storage/files.h"

namespace vennelcore::report {

JsonTable JsonTable::from_columns(const Value& doc, std::string_view what) {
  if (!doc.is_dict()) throw TypeError(std::string(what) + " is not a table of columns");
  JsonTable t;
  std::unordered_map<std::string, std::size_t> at;
  // The first pass collects every row label, in order of first appearance, so that the second can
  // size all columns alike. {"a": {"0": 1}, "b": {"1": 2}} gives the index "0", "1" with a = 1,
  // null and b = null, 2.
  for (const auto& [name, col] : doc.as_dict()) {
    if (!col.is_dict())
      throw TypeError(std::string(what) + ": the column " + py_repr(name) + " is no object");
    for (const auto& [label, cell] : col.as_dict()) {
      const std::string l = py_str(label);
      // emplace succeeds only for a new label, and the index size at that moment is the label's
      // row position.
      if (at.emplace(l, t.index.size()).second) t.index.push_back(l);
    }
  }
  for (const auto& [name, col] : doc.as_dict()) {
    std::vector<Value> cells(t.index.size());
    for (const auto& [label, cell] : col.as_dict()) cells[at.at(py_str(label))] = cell;
    t.cols.emplace_back(py_str(name), std::move(cells));
  }
  return t;
}

bool JsonTable::has(std::string_view name) const {
  return std::any_of(cols.begin(), cols.end(), [&](const auto& c) { return c.first == name; });
}

const std::vector<Value>& JsonTable::column(std::string_view name) const {
  for (const auto& c : cols)
    if (c.first == name) return c.second;
  throw KeyError(core::py_repr_string(std::string(name)));
}

std::vector<Value>& JsonTable::column(std::string_view name) {
  for (auto& c : cols)
    if (c.first == name) return c.second;
  throw KeyError(core::py_repr_string(std::string(name)));
}

void JsonTable::set(std::string_view name, std::vector<Value> cells) {
  for (auto& c : cols)
    if (c.first == name) {
      // Replaces the cells in place, so the column keeps its position; a new name goes to the end.
      // The length is not compared with the index, so the caller must pass one cell per row.
      c.second = std::move(cells);
      return;
    }
  cols.emplace_back(std::string(name), std::move(cells));
}

std::vector<std::string> JsonTable::names() const {
  std::vector<std::string> out;
  for (const auto& c : cols) out.push_back(c.first);
  return out;
}

JsonTable JsonTable::select(const std::vector<std::string>& which) const {
  JsonTable t;
  t.index = index;
  // Columns come in the order asked for, and an absent name raises column's KeyError.
  for (const auto& n : which) t.cols.emplace_back(n, column(n));
  return t;
}

JsonTable JsonTable::rows(const std::vector<std::size_t>& which) const {
  JsonTable t;
  // Labels travel with their rows and positions may come in any order; at() throws for one past
  // the end.
  for (std::size_t i : which) t.index.push_back(index.at(i));
  for (const auto& [n, cells] : cols) {
    std::vector<Value> out;
    for (std::size_t i : which) out.push_back(cells.at(i));
    t.cols.emplace_back(n, std::move(out));
  }
  return t;
}

JsonTable JsonTable::filter(const std::function<bool(std::size_t)>& keep) const {
  std::vector<std::size_t> which;
  for (std::size_t i = 0; i < num_rows(); ++i)
    if (keep(i)) which.push_back(i);
  return rows(which);
}

JsonTable JsonTable::head(std::size_t n) const {
  // Asking for more rows than there are gives the whole table.
  std::vector<std::size_t> which(std::min(n, num_rows()));
  std::iota(which.begin(), which.end(), 0);
  return rows(which);
}

JsonTable JsonTable::sort_descending(std::string_view name) const {
  const auto& key = column(name);
  std::vector<std::size_t> order(num_rows());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const double x = number_or_nan(key[a]), y = number_or_nan(key[b]);
    // Cells that are no numbers go last and count as equal to each other, which keeps the ordering
    // consistent as stable_sort requires. 2, null, 5 comes out as 5, 2, null, and ties keep their
    // earlier order.
    if (std::isnan(x)) return false;
    if (std::isnan(y)) return true;
    return x > y;
  });
  return rows(order);
}

void JsonTable::rename(const std::function<std::string(const std::string&)>& fn) {
  // The new names should stay distinct, since lookups by name stop at the first match.
  for (auto& c : cols) c.first = fn(c.first);
}

ReportTable JsonTable::to_report() const {
  // Only names and cells pass over; the row labels are left behind.
  std::vector<ReportTable::Column> out(cols.begin(), cols.end());
  return ReportTable(std::move(out));
}

Value JsonTable::to_columns() const {
  ValueMap doc;
  for (const auto& [n, cells] : cols) {
    ValueMap col;
    // Gives back the shape from_columns reads, but cells it had filled in are now written as
    // nulls.
    for (std::size_t i = 0; i < cells.size(); ++i) col.set(Value(index[i]), cells[i]);
    doc.set(Value(n), Value::dict(std::move(col)));
  }
  return Value::dict(std::move(doc));
}

Value read_json_path(const std::string& path, std::string_view name) {
  // Read outside the try, so a failure to read keeps its own error and only parse errors are
  // reworded with the name.
  const std::string text = storage::read_file_bytes(path);
  try {
    return parse_py_json(text);
  } catch (const Error& e) {
    throw ValueError(pyformat(msg::kDescriptionsParse, std::string(name), std::string(e.what())));
  }
}

std::optional<std::string> experiment_file_if_any(const records::Record& experiment, std::string_view name,
                                                  const std::optional<std::string>& tmp_dir) {
  const std::string path = experiment_file(experiment, name, tmp_dir);
  if (!storage::is_regular_file(path)) return std::nullopt;
  return path;
}

Value read_experiment_json(const records::Record& experiment, std::string_view name,
                           const std::optional<std::string>& tmp_dir) {
  const auto path = experiment_file_if_any(experiment, name, tmp_dir);
  // Here a missing file is an error; callers that can do without it use experiment_file_if_any.
  if (!path) throw ValueError(pyformat(msg::kFileNotFound, std::string(name)));
  return read_json_path(*path, name);
}

std::vector<records::RecordPtr> partial_records(const Value& items, std::string_view kind) {
  std::vector<records::RecordPtr> out;
  // Anything but a sequence, such as a missing value, counts as no records.
  if (!items.is_sequence()) return out;
  for (const auto& item : items.as_sequence()) {
    // Items that are records already are shared as they are; the others are built as the given
    // kind.
    if (auto r = records::as_record(item)) {
      out.push_back(r);
    } else {
      out.push_back(build_record(kind, item));
    }
  }
  return out;
}

std::vector<records::RecordPtr> progress_records(const records::Record& experiment) {
  return partial_records(experiment.get("iteration_data"), "RundriverProgress");
}

double number_or_nan(const Value& v) {
  if (v.is_number()) return v.as_double();
  // NaN stands for "no number", which sort_descending relies on to put such cells last.
  return std::numeric_limits<double>::quiet_NaN();
}

std::string cell_text(const Value& v) {
  return py_str(v);
}

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  // An empty search text matches at every position, so the loop below would not end.
  if (from.empty()) return s;
  // The search resumes after the inserted text, so a replacement that contains the searched text
  // is not replaced again.
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

bool contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

std::vector<std::string> distinct_texts(const std::vector<Value>& cells) {
  std::vector<std::string> out;
  for (const auto& v : cells) {
    if (v.is_null()) continue;
    const std::string s = py_str(v);
    // Compares texts, not values, so 1 and "1" count once; the first appearance sets the order.
    if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
  }
  return out;
}

}  // namespace vennelcore::report
