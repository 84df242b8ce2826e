#pragma once
// A sparse matrix of booleans in compressed sparse row form (only the true
// cells are stored, columns ascending within a row), its column-major twin
// for coordinate descent, and the few operations the rule models need:
// stacking columns evaluated one by one, keeping a subset of columns, and
// the byte sizes of the three arrays (a value takes one byte).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vennelcore::learnkit {

struct BoolCsr {
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::vector<std::int64_t> indptr{0};
  std::vector<std::int32_t> indices;

  std::size_t nnz() const { return indices.size(); }
  bool at(std::size_t r, std::size_t c) const;
  // Byte sizes of the value, row-pointer and column-index arrays.
  std::size_t data_bytes() const { return indices.size() * sizeof(bool); }
  std::size_t indptr_bytes() const { return indptr.size() * sizeof(std::int64_t); }
  std::size_t indices_bytes() const { return indices.size() * sizeof(std::int32_t); }

  // The columns whose `keep` entry is true, in their order.
  BoolCsr select_columns(const std::vector<bool>& keep) const;

  // Columns given as ascending lists of the rows where they hold.
  static BoolCsr from_columns(std::size_t rows, const std::vector<std::vector<std::int32_t>>& columns);
  bool operator==(const BoolCsr& o) const = default;
};

// Column-major: the rows of column j are row_index[colptr[j] .. colptr[j+1]).
struct BoolCsc {
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::vector<std::int64_t> colptr{0};
  std::vector<std::int32_t> row_index;

  std::size_t count(std::size_t j) const { return static_cast<std::size_t>(colptr[j + 1] - colptr[j]); }
};

BoolCsc to_csc(const BoolCsr& m);

}  // namespace vennelcore::learnkit
