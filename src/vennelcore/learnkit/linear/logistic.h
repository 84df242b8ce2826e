#pragma once
// Logistic regression as the toolkit's LogisticRegression fits it with the
// liblinear solver: liblinear's L2- or L1-regularised logistic loss (primal
// or, for L2, dual), the intercept as a feature of value `intercept_scaling`
// (regularised like the others), one-vs-rest for more than two classes.
// `coef_` row j belongs to `classes_[j]`; a two-class model has one row,
// which belongs to `classes_[1]`.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vennelcore/learnkit/estimators/estimator.h"
#include "vennelcore/learnkit/estimators/matrix_archive.h"

namespace vennelcore::learnkit {

struct LogisticParams {
  std::string penalty = "l2";
  bool dual = false;
  double tol = 1e-4;
  double C = 1.0;
  bool fit_intercept = true;
  double intercept_scaling = 1.0;
  std::string solver = "liblinear";
  std::int64_t max_iter = 100;
  std::string multi_class = "ovr";
  std::int64_t n_jobs = 1;

  template <class A>
  void serialize(A& ar) {
    ar(penalty, dual, tol, C, fit_intercept, intercept_scaling, solver, max_iter, multi_class, n_jobs);
  }
};

class LogisticRegression : public Estimator {
 public:
  LogisticRegression() = default;
  explicit LogisticRegression(LogisticParams params) : params_(std::move(params)) {}

  std::string_view class_name() const override { return "LogisticRegression"; }
  // ValueError for a target of one class (naming it) or refused settings.
  void fit(const Data& x, const std::vector<double>& y) override;
  void fit(const SparseRowMatrix& x, const std::vector<double>& y);
  // Per row and class: the sigmoid of each decision value, rows scaled to
  // sum 1 (two classes: 1 - p, p).
  RowMatrix predict_proba(const Data& x) const override;
  RowMatrix predict_proba(const SparseRowMatrix& x) const;
  RowMatrix decision_function(const SparseRowMatrix& x) const;
  std::vector<double> predict(const SparseRowMatrix& x) const;

  core::ValueMap get_params() const override;
  void set_params(const core::ValueMap& params) override;
  std::shared_ptr<Estimator> clone() const override { return std::make_shared<LogisticRegression>(params_); }

  LogisticParams& params() { return params_; }
  const LogisticParams& params() const { return params_; }
  bool fitted() const { return coef_.rows() > 0; }
  const std::vector<double>& classes() const { return classes_; }
  const RowMatrix& coef() const { return coef_; }
  const std::vector<double>& intercept() const { return intercept_; }

  template <class A>
  void serialize(A& ar) {
    ar(params_, classes_, intercept_);
    archive_matrix(ar, coef_);
  }

 private:
  LogisticParams params_;
  std::vector<double> classes_;
  RowMatrix coef_;
  std::vector<double> intercept_;
};

}  // namespace vennelcore::learnkit
