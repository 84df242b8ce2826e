/*
 * One function per matrix kind serves both directions, with A::is_loading choosing the branch at
 * compile time. The two branches must name the same fields in the same order, or stored archives
 * no longer load.
 */
#pragma once
// Dense and sparse row matrices in a cereal archive, as their shape and
// flat entries.
#include <cstdint>
#include <vector>

#include "vennelcore/learnkit/estimators/mini_batch_kmeans.h"

namespace vennelcore::learnkit {

template <class A>
void archive_matrix(A& ar, RowMatrix& m) {
  if constexpr (A::is_loading::value) {
    Eigen::Index rows = 0, cols = 0;
    std::vector<double> flat;
    ar(rows, cols, flat);
    // The map only views flat; the assignment copies the entries before flat is destroyed.
    m = Eigen::Map<const RowMatrix>(flat.data(), rows, cols);
  } else {
    const std::vector<double> flat(m.data(), m.data() + m.size());
    ar(m.rows(), m.cols(), flat);
  }
}

template <class A>
void archive_matrix(A& ar, SparseRowMatrix& m) {
  if constexpr (A::is_loading::value) {
    Eigen::Index rows = 0, cols = 0;
    std::vector<std::int64_t> r, c;
    std::vector<double> v;
    ar(rows, cols, r, c, v);
    std::vector<Eigen::Triplet<double>> t;
    // Entry k is spread over the three lists, which therefore must have equal lengths.
    for (std::size_t k = 0; k < v.size(); ++k) t.emplace_back(r[k], c[k], v[k]);
    m = SparseRowMatrix(rows, cols);
    m.setFromTriplets(t.begin(), t.end());
  } else {
    std::vector<std::int64_t> r, c;
    std::vector<double> v;
    // Only stored entries are written: a 2 by 3 matrix with a lone 5 at (1, 2) becomes 2, 3, {1},
    // {2}, {5}.
    for (Eigen::Index i = 0; i < m.outerSize(); ++i)
      for (SparseRowMatrix::InnerIterator it(m, i); it; ++it) {
        r.push_back(it.row());
        c.push_back(it.col());
        v.push_back(it.value());
      }
    ar(m.rows(), m.cols(), r, c, v);
  }
}

}  // namespace vennelcore::learnkit
