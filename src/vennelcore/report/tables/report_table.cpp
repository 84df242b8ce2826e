/*
 * Settles each column's type once, from its cells; later operations copy or override that type and
 * do not infer it again. The public constructor checks lengths, infers the types and may rewrite
 * cells as reals, and from_rows turns rows into columns and goes through it. The objects factory
 * skips inference, while reals converts the cells itself and relabels what objects built. Names,
 * cells and types are parallel vectors, so position j must mean the same column in all three.
 */
#include "vennelcore/report/tables/report_table.h"

#include <cmath>
#include <limits>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/report/messages.h"

namespace vennelcore::report {

namespace {

Dtype infer(std::vector<Value>& cells) {
  bool any = false, all_int = true, all_number = true, all_bool = true;
  for (const auto& v : cells) {
    if (v.is_null()) {
      // A missing cell leaves all_number alone, which is what lets numbers with gaps reach float64
      // instead of object.
      all_int = all_bool = false;
      continue;
    }
    any = true;
    if (!v.is_bool()) all_bool = false;
    if (!v.is_int()) all_int = false;
    if (!(v.is_int() || v.is_double())) all_number = false;
  }
  // A frame built from empty lists types them as reals; all-missing cells stay objects.
  if (cells.empty()) return Dtype::float64;
  if (!any) return Dtype::object;
  if (all_int) return Dtype::int64;
  if (all_bool) return Dtype::boolean;
  if (!all_number) return Dtype::object;
  for (auto& v : cells)
    v = v.is_null() ? Value(std::numeric_limits<double>::quiet_NaN()) : Value(v.as_double());
  return Dtype::float64;
}

}  // namespace

std::string_view dtype_name(Dtype d) {
  switch (d) {
    case Dtype::int64:
      return "int64";
    case Dtype::float64:
      return "float64";
    case Dtype::boolean:
      return "bool";
    case Dtype::object:
      break;
  }
  return "object";
}

ReportTable::ReportTable(std::vector<Column> columns) {
  for (std::size_t j = 0; j < columns.size(); ++j) {
    // Each column is compared with the one before it, so lengths 3, 3, 2 throw at the third,
    // before any cell is moved or typed.
    if (j > 0 && columns[j].second.size() != rows_) throw ValueError(std::string(msg::kGainsLengths));
    rows_ = columns[j].second.size();
  }
  for (auto& [name, cells] : columns) {
    dtypes_.push_back(infer(cells));
    names_.push_back(std::move(name));
    cells_.push_back(std::move(cells));
  }
}

ReportTable ReportTable::objects(std::vector<Column> columns) {
  // Starting from a frame without columns keeps infer away from the cells, so 1 and None stay as
  // they are.
  ReportTable t(std::vector<Column>{});
  for (std::size_t j = 0; j < columns.size(); ++j) {
    if (j > 0 && columns[j].second.size() != t.rows_) throw ValueError(std::string(msg::kGainsLengths));
    t.rows_ = columns[j].second.size();
  }
  for (auto& [name, cells] : columns) {
    t.dtypes_.push_back(Dtype::object);
    t.names_.push_back(std::move(name));
    t.cells_.push_back(std::move(cells));
  }
  return t;
}

ReportTable ReportTable::reals(std::vector<Column> columns) {
  for (auto& [name, cells] : columns)
    for (auto& v : cells)
      v = v.is_null() ? Value(std::numeric_limits<double>::quiet_NaN()) : Value(v.as_double());
  ReportTable t = objects(std::move(columns));
  for (auto& d : t.dtypes_) d = Dtype::float64;
  return t;
}

ReportTable ReportTable::from_rows(std::vector<std::string> names,
                                   const std::vector<std::vector<Value>>& rows) {
  std::vector<Column> cols;
  for (std::size_t j = 0; j < names.size(); ++j) {
    std::vector<Value> cells;
    cells.reserve(rows.size());
    // Cells beyond the last name are dropped; a row shorter than the names yields None, which then
    // takes part in the type inference.
    for (const auto& r : rows) cells.push_back(j < r.size() ? r[j] : Value());
    cols.emplace_back(std::move(names[j]), std::move(cells));
  }
  return ReportTable(std::move(cols));
}

ReportTable ReportTable::select(const std::vector<std::string>& names) const {
  ReportTable t;
  // Copied rather than derived from the columns, so selecting no names still keeps the row count.
  t.rows_ = rows_;
  for (const auto& name : names) {
    std::size_t j = 0;
    while (j < names_.size() && names_[j] != name) ++j;
    if (j == names_.size()) throw KeyError(py_repr(Value(name)));
    t.names_.push_back(name);
    t.cells_.push_back(cells_[j]);
    // The type travels with the column; inferring it again could change one that objects or reals
    // had fixed.
    t.dtypes_.push_back(dtypes_[j]);
  }
  return t;
}

ReportTable ReportTable::as_objects() const {
  ReportTable t = *this;
  for (auto& d : t.dtypes_) d = Dtype::object;
  return t;
}

Value ReportTable::to_value() const {
  Value::List cols, types, data;
  for (std::size_t j = 0; j < names_.size(); ++j) {
    cols.emplace_back(names_[j]);
    types.emplace_back(std::string(dtype_name(dtypes_[j])));
  }
  for (std::size_t i = 0; i < rows_; ++i) {
    Value::List row;
    for (std::size_t j = 0; j < names_.size(); ++j) row.push_back(cells_[j][i]);
    data.push_back(Value::list(std::move(row)));
  }
  return Value::dict({{Value("columns"), Value::list(std::move(cols))},
                      {Value("dtypes"), Value::list(std::move(types))},
                      {Value("data"), Value::list(std::move(data))}});
}

std::string ReportTable::repr() const {
  return "DataFrame(" + py_repr(to_value()) + ")";
}

}  // namespace vennelcore::report
