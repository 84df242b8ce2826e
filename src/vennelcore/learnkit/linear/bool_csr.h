#pragma once
// A sparse matrix of booleans in compressed sparse row form (only the true
// cells are stored, columns ascending within a row), its column-major twin
// for coordinate descent, and the few operations the rule models need:
// stacking columns evaluated one by one, keeping a subset of columns,
// placing two matrices side by side, and the byte sizes of the three arrays
// (a value takes one byte).
//
// A matrix may also carry one value per stored cell (`values`, in the order
// of `indices`): then it is a general sparse design held in half precision
// (a value takes two bytes), as a rule model's scaled linear terms are.
// Without `values` every stored cell is 1.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vennelcore::learnkit {

struct BoolCsr {
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::vector<std::int64_t> indptr{0};
  std::vector<std::int32_t> indices;
  // Empty: every stored cell is 1.
  std::vector<float> values;

  std::size_t nnz() const { return indices.size(); }
  bool weighted() const { return !values.empty(); }
  double value(std::size_t k) const { return values.empty() ? 1.0 : static_cast<double>(values[k]); }
  bool at(std::size_t r, std::size_t c) const;
  // Byte sizes of the value, row-pointer and column-index arrays.
  std::size_t data_bytes() const { return indices.size() * (values.empty() ? sizeof(bool) : 2); }
  std::size_t indptr_bytes() const { return indptr.size() * sizeof(std::int64_t); }
  std::size_t indices_bytes() const { return indices.size() * sizeof(std::int32_t); }

  // The columns whose `keep` entry is true, in their order.
  BoolCsr select_columns(const std::vector<bool>& keep) const;

  // Columns given as ascending lists of the rows where they hold.
  static BoolCsr from_columns(std::size_t rows, const std::vector<std::vector<std::int32_t>>& columns);
  // `left`'s columns, then `right`'s (the same row count); the result
  // carries values when either does.
  static BoolCsr hstack(const BoolCsr& left, const BoolCsr& right);
  bool operator==(const BoolCsr& o) const = default;
};

// Column-major: the rows of column j are row_index[colptr[j] .. colptr[j+1]).
struct BoolCsc {
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::vector<std::int64_t> colptr{0};
  std::vector<std::int32_t> row_index;
  // Empty: every stored cell is 1; else one per entry of row_index.
  std::vector<float> values;

  bool weighted() const { return !values.empty(); }
  double value(std::int64_t k) const {
    return values.empty() ? 1.0 : static_cast<double>(values[static_cast<std::size_t>(k)]);
  }
  std::size_t count(std::size_t j) const { return static_cast<std::size_t>(colptr[j + 1] - colptr[j]); }
};

BoolCsc to_csc(const BoolCsr& m);

}  // namespace vennelcore::learnkit
