#pragma once
// Standard scaling of the columns of a matrix: each column centred on its
// mean and divided by its standard deviation (population), a column of
// (near) zero spread divided by 1, as the toolkit's StandardScaler does.
// With `with_mean` false no mean is taken off, with `with_std` false no
// scale divides; the statistics are learnt either way. The settings are not
// part of the stored form: a stored scaler reads back with the defaults,
// which every stored user has.

#include <vector>

#include "framekit/matrix/ndarray.h"
#include "vennelcore/learnkit/estimators/estimator.h"

namespace vennelcore::learnkit {

struct StandardScalerParams {
  bool copy = true;
  bool with_mean = true;
  bool with_std = true;
};

class StandardScaler : public Estimator {
 public:
  StandardScaler() = default;
  explicit StandardScaler(StandardScalerParams params) : params_(params) {}

  // Learns the statistics of a rows x columns matrix (NaN skipped).
  StandardScaler& fit(const framekit::NdArray& X);
  // (value - mean) / scale per column, as float64. ValueError when the
  // column count differs from the fitted one or the scaler is not fitted.
  framekit::NdArray transform(const framekit::NdArray& X) const;
  bool fitted() const { return !mean_.empty() || n_features_ == 0; }

  // The protocol, on a dense matrix.
  std::string_view class_name() const override { return "StandardScaler"; }
  void fit(const Data& x, const std::vector<double>& y) override;
  Data transform(const Data& x) const override;
  core::ValueMap get_params() const override;
  void set_params(const core::ValueMap& params) override;
  std::shared_ptr<Estimator> clone() const override { return std::make_shared<StandardScaler>(params_); }
  StandardScalerParams& params() { return params_; }
  const StandardScalerParams& params() const { return params_; }

  const std::vector<double>& mean() const { return mean_; }
  const std::vector<double>& var() const { return var_; }
  const std::vector<double>& scale() const { return scale_; }

  template <class A>
  void serialize(A& ar) {
    ar(mean_, var_, scale_, n_features_);
  }

 private:
  StandardScalerParams params_;
  std::vector<double> mean_, var_, scale_;
  long n_features_ = -1;
};

}  // namespace vennelcore::learnkit
