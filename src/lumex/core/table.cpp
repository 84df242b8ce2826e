#include "lumex/core/table.h"

#include <cmath>
#include <limits>
#include <utility>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"

namespace lumex::core {

using vennelcore::KeyError;
using vennelcore::core::py_repr;
using vennelcore::core::py_str;

Table::Table(std::vector<Value> index, std::vector<Value> columns)
    : index_(std::move(index)),
      columns_(std::move(columns)),
      data_(index_.size() * columns_.size(), std::numeric_limits<double>::quiet_NaN()) {}

void Table::set_index(std::vector<Value> index) {
  if (index.size() != index_.size()) throw vennelcore::ValueError("Length mismatch of the new row labels");
  index_ = std::move(index);
}

namespace {
std::optional<std::size_t> position_of(const std::vector<Value>& labels, const Value& label) {
  for (std::size_t i = 0; i < labels.size(); ++i)
    if (labels[i] == label) return i;
  return std::nullopt;
}
}  // namespace

std::optional<std::size_t> Table::column_position(const Value& label) const {
  return position_of(columns_, label);
}

std::optional<std::size_t> Table::row_position(const Value& label) const {
  return position_of(index_, label);
}

double Table::value(const Value& row, const Value& col) const {
  const auto r = row_position(row);
  if (!r) throw KeyError::with_key_repr(py_repr(row));
  const auto c = column_position(col);
  if (!c) throw KeyError::with_key_repr(py_repr(col));
  return at(*r, *c);
}

std::string Table::to_string() const {
  std::string text;
  for (const auto& c : columns_) text += "\t" + py_str(c);
  for (std::size_t r = 0; r < nrows(); ++r) {
    text += "\n" + py_str(index_[r]);
    for (std::size_t c = 0; c < ncols(); ++c) text += "\t" + vennelcore::core::py_float_repr(at(r, c));
  }
  return text;
}

PredTable PredTable::none() {
  PredTable t;
  t.none_ = true;
  return t;
}

PredTable PredTable::series(std::vector<double> values) {
  PredTable t;
  t.series_ = true;
  t.columns_.push_back(std::move(values));
  return t;
}

PredTable PredTable::frame(std::vector<std::vector<double>> columns) {
  PredTable t;
  t.columns_ = std::move(columns);
  return t;
}

std::string PredTable::type_text() const {
  if (none_) return "<class 'NoneType'>";
  return series_ ? "<class 'lumex.PredTable.series'>" : "<class 'lumex.PredTable.frame'>";
}

}  // namespace lumex::core
