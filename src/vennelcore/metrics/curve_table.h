#pragma once
// The tables of the diagnostic curves (ROC, gains, actual-versus-predicted,
// binned responses, confusion statistics): named numeric columns with row
// labels. One shape for all of them lets the fold averaging treat every
// curve alike.
//
// A curve the data cannot fill is an empty table, never an error: empty
// input gives the empty ROC table, the empty confusion record, an
// actual-versus-predicted table without rows and the empty gains table (the
// record makers turn those into their fixed default records). Rows with
// equal keys keep their input order wherever a curve sorts.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vennelcore::metrics {

using RowLabel = std::variant<std::int64_t, std::string>;

struct CurveTable {
  std::vector<std::string> columns;
  std::vector<std::vector<double>> data;  // one vector per column, each of rows() values
  std::vector<RowLabel> index;
  // Row 0 is the threshold row of a multi-class confusion statistics
  // table: it holds the text "argmax" in every column (its numbers are NaN).
  bool argmax_row = false;
  // By column position: the column came from an integer (or Boolean) array,
  // so its values are whole numbers that travel as integers (exactly up to
  // 2^53). A column past the end of this list holds floats.
  std::vector<bool> integral;

  size_t rows() const { return index.size(); }
  size_t cols() const { return columns.size(); }
  bool empty() const { return index.empty(); }
  // The column's values; KeyError naming the column when there is none.
  const std::vector<double>& col(std::string_view name) const;
  std::vector<double>& col(std::string_view name);
  bool has_col(std::string_view name) const;
  bool is_integral(std::string_view name) const;
  void add_col(std::string name, std::vector<double> values, bool whole = false);
  // ValueError naming the first column that does not hold one value per
  // row: readers index every column by row.
  void check_columns() const;
};

}  // namespace vennelcore::metrics
