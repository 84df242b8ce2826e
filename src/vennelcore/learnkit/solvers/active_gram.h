#pragma once
// The cells of a few columns of a column-major design, gathered by row, and
// their (weighted) Gram matrix: what the active-set solvers use to take
// their steps in O(active columns) instead of O(rows of a column).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vennelcore/learnkit/linear/bool_csr.h"

namespace vennelcore::learnkit {

// Row i's cells of the columns A are pos/val[start[i] .. start[i+1]), pos
// being the column's place in A, ascending. With `intercept`, every row
// also holds the value 1 at position A.size().
struct ActiveRows {
  std::vector<std::int64_t> start;
  std::vector<std::int32_t> pos;
  std::vector<double> val;
};

ActiveRows active_rows(const BoolCsc& Z, const std::vector<std::size_t>& A, bool intercept = false);

// The k x k matrix (row-major, both triangles) of sum_i weight_i x_ia x_ib
// over the rows, times `scale`; `weights` null weighs every row 1.
std::vector<double> active_gram(const ActiveRows& R, std::size_t k, const double* weights, double scale);

}  // namespace vennelcore::learnkit
