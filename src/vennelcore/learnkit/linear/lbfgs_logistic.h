#pragma once
// Logistic regression as the toolkit's LogisticRegression fits it with its
// default solver "lbfgs": the summed log-loss plus 1/(2C) times the squared
// coefficients (the intercept is not penalised), minimised by L-BFGS (liblbfgs,
// 10 corrections, at most 20 line-search steps) from zero, stopped when the
// largest gradient entry is at most `tol`, when the objective's relative
// decrease is at most 2.22e-9, or after `max_iter` iterations. Two classes
// give one coefficient row, for `classes_[1]`; more classes are fitted
// jointly (multinomial), one row per class.
#include <cstdint>
#include <vector>

#include "vennelcore/learnkit/estimators/mini_batch_kmeans.h"

namespace vennelcore::learnkit {

struct LbfgsLogisticParams {
  double C = 1.0;
  double tol = 1e-4;
  std::int64_t max_iter = 100;
  bool fit_intercept = true;
};

class LbfgsLogisticRegression {
 public:
  LbfgsLogisticRegression() = default;
  explicit LbfgsLogisticRegression(LbfgsLogisticParams params) : params_(params) {}

  // ValueError for a target of one class (naming it), for a row count other
  // than the target's, and for C or max_iter out of range.
  void fit(const RowMatrix& X, const std::vector<double>& y);
  void fit(const SparseRowMatrix& X, const std::vector<double>& y);
  // One row per row of X, one column per class (ascending labels).
  RowMatrix predict_proba(const RowMatrix& X) const;
  RowMatrix predict_proba(const SparseRowMatrix& X) const;

  const LbfgsLogisticParams& params() const { return params_; }
  bool fitted() const { return coef_.rows() > 0; }
  const std::vector<double>& classes() const { return classes_; }
  const RowMatrix& coef() const { return coef_; }
  const std::vector<double>& intercept() const { return intercept_; }
  std::int64_t n_iter() const { return n_iter_; }

 private:
  template <class M>
  void fit_matrix(const M& X, const std::vector<double>& y);
  template <class M>
  RowMatrix proba_matrix(const M& X) const;

  LbfgsLogisticParams params_;
  std::vector<double> classes_;
  RowMatrix coef_;
  std::vector<double> intercept_;
  std::int64_t n_iter_ = 0;
};

}  // namespace vennelcore::learnkit
