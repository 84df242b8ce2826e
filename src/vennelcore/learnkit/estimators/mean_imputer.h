#pragma once
// Mean imputation of the columns of a matrix, as the toolkit's SimpleImputer
// with its defaults: each missing value (NaN) becomes the mean its column had
// at fit, and a column that held no value at fit leaves the output.
#include <vector>

#include "vennelcore/learnkit/estimators/mini_batch_kmeans.h"

namespace vennelcore::learnkit {

class MeanImputer {
 public:
  // ValueError for an infinite value (here and in transform).
  MeanImputer& fit(const RowMatrix& X);
  // ValueError before a fit or for another column count.
  RowMatrix transform(const RowMatrix& X) const;
  // One fitted mean per input column; NaN for a column that leaves.
  const std::vector<double>& statistics() const { return statistics_; }
  bool fitted() const { return fitted_; }

  template <class A>
  void serialize(A& ar) {
    ar(statistics_, fitted_);
  }

 private:
  std::vector<double> statistics_;
  bool fitted_ = false;
};

// Each row divided by its Euclidean norm; a row of norm 0 stays as it is.
RowMatrix normalize_rows_l2(const RowMatrix& X);
SparseRowMatrix normalize_rows_l2(const SparseRowMatrix& X);

}  // namespace vennelcore::learnkit
