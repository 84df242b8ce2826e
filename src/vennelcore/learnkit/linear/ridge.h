#pragma once
// Ridge regression: the exact solution of min ||y - Xw - b||^2 + alpha ||w||^2
// with the intercept b unpenalised, found on sparse input without
// densifying it: the columns are centred implicitly and the normal
// equations solved by conjugate gradients to a tight tolerance. (The
// toolkit's sparse solvers stop at `tol`; the exact solve is the answer
// they approach.)
#include <memory>
#include <vector>

#include "vennelcore/learnkit/estimators/estimator.h"

namespace vennelcore::learnkit {

struct RidgeParams {
  double alpha = 1.0;
  bool fit_intercept = true;
  double tol = 1e-4;  // kept as a parameter; the solve runs to 1e-12

  template <class A>
  void serialize(A& ar) {
    ar(alpha, fit_intercept, tol);
  }
};

class Ridge : public Estimator {
 public:
  Ridge() = default;
  explicit Ridge(RidgeParams params) : params_(params) {}

  std::string_view class_name() const override { return "Ridge"; }
  void fit(const Data& x, const std::vector<double>& y) override;
  void fit(const SparseRowMatrix& x, const std::vector<double>& y);
  std::vector<double> predict(const SparseRowMatrix& x) const;

  core::ValueMap get_params() const override;
  void set_params(const core::ValueMap& params) override;
  std::shared_ptr<Estimator> clone() const override { return std::make_shared<Ridge>(params_); }

  RidgeParams& params() { return params_; }
  const RidgeParams& params() const { return params_; }
  bool fitted() const { return fitted_; }
  const std::vector<double>& coef() const { return coef_; }
  double intercept() const { return intercept_; }

  template <class A>
  void serialize(A& ar) {
    ar(params_, fitted_, coef_, intercept_);
  }

 private:
  RidgeParams params_;
  bool fitted_ = false;
  std::vector<double> coef_;
  double intercept_ = 0;
};

}  // namespace vennelcore::learnkit
