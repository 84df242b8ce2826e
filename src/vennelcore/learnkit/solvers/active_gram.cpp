/*
 * Builds the Gram matrix of a few chosen design columns without scanning pairs of columns.
 * active_rows regroups the columns' cells by row, and active_gram adds up each row's products. The
 * second relies on positions ascending within a row, which the first guarantees by its filling
 * order.
 */
#include "vennelcore/learnkit/solvers/active_gram.h"

namespace vennelcore::learnkit {

ActiveRows active_rows(const BoolCsc& Z, const std::vector<std::size_t>& A, bool intercept) {
  const std::size_t n = Z.rows;
  ActiveRows R;
  R.start.assign(n + 1, intercept ? 1 : 0);
  // Counts are stored one place up, so the prefix sum turns them into row starts; the first must
  // be 0 even with an intercept.
  R.start[0] = 0;
  for (const std::size_t j : A)
    for (std::int64_t q = Z.colptr[j]; q < Z.colptr[j + 1]; ++q)
      ++R.start[static_cast<std::size_t>(Z.row_index[q]) + 1];
  for (std::size_t i = 0; i < n; ++i) R.start[i + 1] += R.start[i];
  R.pos.resize(static_cast<std::size_t>(R.start[n]));
  R.val.resize(R.pos.size());
  std::vector<std::int64_t> fill(R.start.begin(), R.start.end() - 1);
  // Columns in order, so positions come out ascending within a row.
  for (std::size_t a = 0; a < A.size(); ++a)
    for (std::int64_t q = Z.colptr[A[a]]; q < Z.colptr[A[a] + 1]; ++q) {
      const auto at = static_cast<std::size_t>(fill[static_cast<std::size_t>(Z.row_index[q])]++);
      R.pos[at] = static_cast<std::int32_t>(a);
      R.val[at] = Z.value(q);
    }
  // The intercept takes position A.size(), after the columns, so k must then be A.size() + 1.
  if (intercept)
    for (std::size_t i = 0; i < n; ++i) {
      const auto at = static_cast<std::size_t>(fill[i]++);
      R.pos[at] = static_cast<std::int32_t>(A.size());
      R.val[at] = 1.0;
    }
  return R;
}

std::vector<double> active_gram(const ActiveRows& R, std::size_t k, const double* weights, double scale) {
  std::vector<double> G(k * k, 0.0);
  const std::size_t n = R.start.size() - 1;
  for (std::size_t i = 0; i < n; ++i) {
    const double wi = weights ? weights[i] : 1.0;
    if (wi == 0) continue;
    for (std::int64_t u = R.start[i]; u < R.start[i + 1]; ++u) {
      const auto uu = static_cast<std::size_t>(u);
      const double vu = R.val[uu] * wi;
      double* row = G.data() + static_cast<std::size_t>(R.pos[uu]) * k;
      // Stopping at u fills only the lower triangle, since positions ascend.
      for (std::int64_t v = R.start[i]; v <= u; ++v) {
        const auto vv = static_cast<std::size_t>(v);
        row[static_cast<std::size_t>(R.pos[vv])] += vu * R.val[vv];
      }
    }
  }
  // Mirrors the lower triangle while scaling; a diagonal entry is still scaled just once.
  for (std::size_t a = 0; a < k; ++a)
    for (std::size_t b = 0; b <= a; ++b) G[a * k + b] = G[b * k + a] = G[a * k + b] * scale;
  return G;
}

}  // namespace vennelcore::learnkit
