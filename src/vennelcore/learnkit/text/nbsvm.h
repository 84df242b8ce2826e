#pragma once
// The NB-SVM classifier: every column of a document-term matrix scaled by
// its smoothed log-count ratio r_j = ln(((S_j(1) + 1) / (n(1) + 1)) /
// ((S_j(0) + 1) / (n(0) + 1))) between the rows labelled 1 and 0, then a
// logistic regression (classification) or a ridge regression with
// alpha = 1 / C fitted on the scaled matrix. A regression has no labels to
// compare: its ratios are all 1 and the ridge sees the matrix unscaled. The
// matrix stays sparse.
#include <memory>
#include <variant>
#include <vector>

#include "vennelcore/learnkit/estimators/estimator.h"
#include "vennelcore/learnkit/linear/logistic.h"
#include "vennelcore/learnkit/linear/ridge.h"

namespace vennelcore::learnkit {

struct NbSvmParams {
  double C = 1.0;
  bool dual = false;
  std::int64_t n_jobs = 1;
  bool classification = true;

  template <class A>
  void serialize(A& ar) {
    ar(C, dual, n_jobs, classification);
  }
};

class NbSvmClassifier : public Estimator {
 public:
  NbSvmClassifier() = default;
  explicit NbSvmClassifier(NbSvmParams params) : params_(params) {}

  std::string_view class_name() const override { return "NbSvmClassifier"; }
  void fit(const Data& x, const std::vector<double>& y) override;
  void fit(const SparseRowMatrix& x, const std::vector<double>& y);
  // Classification: the model's class probabilities; regression: its
  // predictions, one column.
  RowMatrix predict_proba(const Data& x) const override;
  RowMatrix predict_proba(const SparseRowMatrix& x) const;
  std::vector<double> predict(const SparseRowMatrix& x) const;
  // x with column j times r_j.
  SparseRowMatrix scaled(const SparseRowMatrix& x) const;

  core::ValueMap get_params() const override;
  void set_params(const core::ValueMap& params) override;
  std::shared_ptr<Estimator> clone() const override { return std::make_shared<NbSvmClassifier>(params_); }

  NbSvmParams& params() { return params_; }
  const NbSvmParams& params() const { return params_; }
  bool fitted() const { return model_.index() != 0; }
  const std::vector<double>& r() const { return r_; }
  const LogisticRegression* logistic() const { return std::get_if<LogisticRegression>(&model_); }
  const Ridge* ridge() const { return std::get_if<Ridge>(&model_); }

  template <class A>
  void serialize(A& ar) {
    ar(params_, r_, model_);
  }

 private:
  NbSvmParams params_;
  std::vector<double> r_;
  std::variant<std::monostate, LogisticRegression, Ridge> model_;
};

// The log-count ratios of `x` for the labels 1 and 0.
std::vector<double> log_count_ratios(const SparseRowMatrix& x, const std::vector<double>& y);

}  // namespace vennelcore::learnkit
