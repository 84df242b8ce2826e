#pragma once
// Standard scaling of the columns of a matrix: each column centred on its
// mean and divided by its standard deviation (population), a column of
// (near) zero spread divided by 1, as the toolkit's StandardScaler does.

#include <vector>

#include "framekit/ndarray.h"

namespace vennelcore::learnkit {

class StandardScaler {
 public:
  // Learns the statistics of a rows x columns matrix (NaN skipped).
  StandardScaler& fit(const framekit::NdArray& X);
  // (value - mean) / scale per column, as float64. ValueError when the
  // column count differs from the fitted one or the scaler is not fitted.
  framekit::NdArray transform(const framekit::NdArray& X) const;
  bool fitted() const { return !mean_.empty() || n_features_ == 0; }

  const std::vector<double>& mean() const { return mean_; }
  const std::vector<double>& var() const { return var_; }
  const std::vector<double>& scale() const { return scale_; }

 private:
  std::vector<double> mean_, var_, scale_;
  long n_features_ = -1;
};

}  // namespace vennelcore::learnkit
