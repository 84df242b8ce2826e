#pragma once
// Linear models on a sparse design (boolean, or with a value per cell),
// fitted by coordinate descent over the design's columns with an active set
// (a full sweep, then sweeps over the non-zero coefficients until they
// settle, then a full sweep to confirm). The intercept is never penalised;
// the squared loss descends on implicitly centred columns, so the
// intercept is at its optimum throughout, and runs its active sweeps on the
// active columns' Gram matrix.
//
//   squared loss, L1:  (1/2n) ||y - Zw - b||^2 + alpha ||w||_1      (Lasso)
//   squared loss, L2:  (1/2n) ||y - Zw - b||^2 + alpha/2 ||w||^2    (Ridge with n alpha)
//   log loss, L1:      (1/n) sum logloss + alpha ||w||_1            (C = 1/(n alpha))
//   log loss, L2:      (1/n) sum logloss + alpha/2 ||w||^2
//
// cd_logistic fits the log loss by proximal Newton steps per coordinate
// with a backtracking line search; bool_liblinear.h holds an active-set
// Newton fit for L1 and liblinear for L2. SparseLinearModel, the rule
// model's estimator, fits by stochastic gradient descent instead (sgd.h);
// its several classes are fitted one against the rest and their
// probabilities normalised to sum to one.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <cereal/types/string.hpp>
#include <cereal/types/vector.hpp>

#include "vennelcore/learnkit/linear/bool_csr.h"

namespace vennelcore::learnkit {

enum class Penalty { l1, l2 };

struct CdOptions {
  double alpha = 0.001;
  Penalty penalty = Penalty::l1;
  // A sweep whose largest step is at most tol x max(1, largest |coefficient|)
  // counts as settled.
  double tol = 1e-7;
  // Full sweeps (squared loss: rounds of a full sweep and its active sweeps).
  int max_iter = 1000;
};

struct CdResult {
  std::vector<double> coef;
  double intercept = 0;
  int n_iter = 0;
};

CdResult cd_squared(const BoolCsc& Z, const std::vector<double>& y, const CdOptions& options);
// `y` holds 0 and 1.
CdResult cd_logistic(const BoolCsc& Z, const std::vector<double>& y, const CdOptions& options);

// How a rule model's estimator is fitted.
struct SgdSettings {
  // The learning-rate schedule's name and its initial rate.
  std::string learning_rate = "optimal";
  double eta0 = 0.01;
  // None: the process's NumPy-style generator.
  std::optional<std::int64_t> random_state;
  bool verbose = false;
};

// The fitted estimator a rule model keeps: a regressor (num_classes 1,
// squared loss) or a classifier of num_classes >= 2 classes (logistic loss,
// one against the rest above two; targets are class positions), each fitted
// by stochastic gradient descent (sgd.h) with the penalty `penalty()`.
// coef_ holds one row per output (one for a regression or two classes, one
// per class otherwise), one column per design column.

class SparseLinearModel {
 public:
  SparseLinearModel() = default;
  SparseLinearModel(std::int64_t num_classes, double alpha, SgdSettings sgd = {})
      : num_classes_(num_classes), alpha_(alpha), sgd_(std::move(sgd)) {}

  void fit(const BoolCsr& Z, const std::vector<double>& y);
  // Values of a regression, class positions of a classifier.
  std::vector<double> predict(const BoolCsr& Z) const;
  // rows x classes, row-major; a regressor has none (ValueError).
  std::vector<double> predict_proba(const BoolCsr& Z) const;

  std::int64_t num_classes() const { return num_classes_; }
  std::int64_t outputs() const { return num_classes_ > 2 ? num_classes_ : 1; }
  double alpha() const { return alpha_; }
  // "l1" or "l2".
  const std::string& penalty() const { return penalty_; }
  void set_penalty(const std::string& p);

  std::vector<std::vector<double>> coef_;
  std::vector<double> intercept_;

  template <class Archive>
  void serialize(Archive& ar) {
    ar(num_classes_, alpha_, penalty_, coef_, intercept_);
  }

 private:
  std::vector<double> margins(const BoolCsr& Z) const;

  std::int64_t num_classes_ = 1;
  double alpha_ = 0.001;
  std::string penalty_ = "l1";
  // Fitting only: a stored model predicts from its coefficients.
  SgdSettings sgd_;
};

}  // namespace vennelcore::learnkit
