#pragma once
// The toolkit's column imputer and row normaliser on the estimator protocol,
// with the settings the scoring-pipeline exports read.
//  - Imputer: each missing value (NaN) becomes its column's mean at fit; a
//    column with no value at fit leaves the output. Only the column-wise
//    mean (`axis` 0, `strategy` "mean") is fitted.
//  - Normalizer: each row divided by its "l1", "l2" or "max" norm; a row of
//    norm 0 stays as it is. Nothing is learnt.
// Data is a dense matrix (the normaliser also takes a sparse one).
#include <memory>
#include <string>
#include <vector>

#include "vennelcore/learnkit/estimators/estimator.h"
#include "vennelcore/learnkit/estimators/mean_imputer.h"

namespace vennelcore::learnkit {

struct ImputerParams {
  std::string strategy = "mean";
  std::int64_t axis = 0;
  bool copy = true;
};

class Imputer : public Estimator {
 public:
  Imputer() = default;
  explicit Imputer(ImputerParams params) : params_(std::move(params)) {}

  std::string_view class_name() const override { return "Imputer"; }
  // ValueError for a strategy or axis that is not fitted here.
  void fit(const Data& x, const std::vector<double>& y) override;
  Data transform(const Data& x) const override;
  core::ValueMap get_params() const override;
  void set_params(const core::ValueMap& params) override;
  std::shared_ptr<Estimator> clone() const override { return std::make_shared<Imputer>(params_); }

  ImputerParams& params() { return params_; }
  const ImputerParams& params() const { return params_; }
  bool fitted() const { return inner_.fitted(); }
  // One fitted mean per input column; NaN for a column that leaves.
  const std::vector<double>& statistics() const { return inner_.statistics(); }

 private:
  ImputerParams params_;
  MeanImputer inner_;
};

struct NormalizerParams {
  std::string norm = "l2";
  bool copy = true;
};

class Normalizer : public Estimator {
 public:
  Normalizer() = default;
  explicit Normalizer(NormalizerParams params) : params_(std::move(params)) {}

  std::string_view class_name() const override { return "Normalizer"; }
  // ValueError for a norm other than "l1", "l2" and "max".
  void fit(const Data& x, const std::vector<double>& y) override;
  Data transform(const Data& x) const override;
  core::ValueMap get_params() const override;
  void set_params(const core::ValueMap& params) override;
  std::shared_ptr<Estimator> clone() const override { return std::make_shared<Normalizer>(params_); }

  NormalizerParams& params() { return params_; }
  const NormalizerParams& params() const { return params_; }

 private:
  NormalizerParams params_;
};

}  // namespace vennelcore::learnkit
