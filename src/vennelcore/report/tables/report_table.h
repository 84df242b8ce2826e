#pragma once
// The frames the report's sections build: named columns of cells with the
// column types a data frame infers from the cells it is given, fixed once
// at construction. A column of whole numbers is "int64"; whole and real
// numbers, or numbers with missing cells, are "float64" (missing cells
// become NaN); all flags "bool"; a column without rows "float64"; anything
// else, an all-missing column included, "object".

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "vennelcore/core/value.h"

namespace vennelcore::report {

enum class Dtype { int64, float64, boolean, object };

// "int64", "float64", "bool", "object".
std::string_view dtype_name(Dtype d);

class ReportTable final : public core::ValueObject {
 public:
  using Column = std::pair<std::string, std::vector<Value>>;

  ReportTable() = default;
  // Columns in order; every column holds the same number of cells
  // (ValueError "All arrays must be of the same length" otherwise).
  explicit ReportTable(std::vector<Column> columns);
  // Columns typed "object" whatever they hold, the cells kept as given.
  static ReportTable objects(std::vector<Column> columns);
  // Columns of numbers typed "float64" (missing cells NaN).
  static ReportTable reals(std::vector<Column> columns);
  // One row per entry of `rows`, cells in the order of `names`; short rows
  // are filled with missing cells.
  static ReportTable from_rows(std::vector<std::string> names, const std::vector<std::vector<Value>>& rows);

  std::size_t num_columns() const { return names_.size(); }
  std::size_t num_rows() const { return rows_; }
  const std::vector<std::string>& names() const { return names_; }
  const std::vector<Value>& column(std::size_t j) const { return cells_.at(j); }
  Dtype dtype(std::size_t j) const { return dtypes_.at(j); }
  const Value& cell(std::size_t i, std::size_t j) const { return cells_.at(j).at(i); }
  // A new table of the given columns in the given order (KeyError naming a
  // column that is absent).
  ReportTable select(const std::vector<std::string>& names) const;
  // The same cells with every column typed "object" (NaN of real columns
  // stays NaN).
  ReportTable as_objects() const;

  // {"columns": [...], "dtypes": [...], "data": [[row], ...]}: the frame's
  // form in the section dumps.
  Value to_value() const;

  std::string type_name() const override { return "DataFrame"; }
  std::string repr() const override;

 private:
  std::vector<std::string> names_;
  std::vector<std::vector<Value>> cells_;
  std::vector<Dtype> dtypes_;
  std::size_t rows_ = 0;
};

}  // namespace vennelcore::report
