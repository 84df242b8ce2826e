#pragma once
// The explainers' tables and the predict method's result.
//
// A Table is a matrix of doubles with labelled rows and columns. Labels are
// values (numbers, texts, truth values, tuples of them), so that a grid of
// categorical levels or of tuple points keeps its types. Storage is column
// by column: an explainer fills one whole column per grid point.
//
// A PredTable is what a predict method returns: one column per class (a
// frame), or a single column (a series). Rows follow the rows of the frame
// the method was given, by position.
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "lumex/core/ordered_map.h"
#include "vennelcore/core/value.h"

namespace lumex::core {

using vennelcore::core::Value;

class Table {
 public:
  Table() = default;
  // All cells NaN.
  Table(std::vector<Value> index, std::vector<Value> columns);

  std::size_t nrows() const { return index_.size(); }
  std::size_t ncols() const { return columns_.size(); }
  const std::vector<Value>& index() const { return index_; }
  const std::vector<Value>& columns() const { return columns_; }
  void set_index(std::vector<Value> index);

  double at(std::size_t row, std::size_t col) const { return data_[col * nrows() + row]; }
  double& at(std::size_t row, std::size_t col) { return data_[col * nrows() + row]; }
  std::span<const double> column(std::size_t col) const { return {data_.data() + col * nrows(), nrows()}; }
  std::span<double> column(std::size_t col) { return {data_.data() + col * nrows(), nrows()}; }

  // Positions of labels, compared with Python's equality; nullopt when absent.
  std::optional<std::size_t> column_position(const Value& label) const;
  std::optional<std::size_t> row_position(const Value& label) const;
  // The cell at (row label, column label); KeyError naming the missing label.
  double value(const Value& row, const Value& col) const;

  // A plain text rendering: the column labels, then one line per row.
  std::string to_string() const;

 private:
  std::vector<Value> index_;
  std::vector<Value> columns_;
  std::vector<double> data_;
};

class PredTable {
 public:
  // The "no result" a predict method may give back.
  static PredTable none();
  static PredTable series(std::vector<double> values);
  static PredTable frame(std::vector<std::vector<double>> columns);

  bool is_none() const { return none_; }
  bool is_series() const { return series_; }
  // 1 for a series.
  std::size_t ncols() const { return columns_.size(); }
  std::size_t nrows() const { return columns_.empty() ? 0 : columns_.front().size(); }
  std::span<const double> column(std::size_t c) const { return columns_.at(c); }
  // The printed form of the result's type, for messages.
  std::string type_text() const;

 private:
  std::vector<std::vector<double>> columns_;
  bool series_ = false;
  bool none_ = false;
};

using PredictMethod = std::function<PredTable(const framekit::Frame&)>;
// Applied to each residual of a residual ICE.
using TargetTransform = std::function<double(double)>;

// One feature's tables by class label ("p_0", "p_1", ...).
using ClassMap = OrderedMap<std::string, Table>;
// Feature (a column name, or a tuple of names) to its class map.
using Explanations = OrderedMap<Value, ClassMap>;

}  // namespace lumex::core

namespace lumex {
using core::PredictMethod;
using core::PredTable;
using core::Table;
}  // namespace lumex
