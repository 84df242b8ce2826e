#pragma once
// The library object of the "lightgbm" family: an XgbEstimator trained
// leaf-wise on the hist booster from a LightGBM record (booster_plan.h),
// answering as LightGBM's scikit-learn style estimator does: `predict` and
// `predict_proba` with `raw_score`, `pred_contrib` and `num_iteration`
// (0 or less: every round; more than the rounds: every round), binary
// probabilities as [1-p, p], multi-class contributions as rows x
// classes*(features+1), `best_iteration_` 1-based and none without early
// stopping, and the total gain of every training column. Its bytes are our
// envelope of the booster (UBJ), the record, the class count and the best
// iteration.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/models/base/model_seams.h"
#include "vennelcore/models/lightgbm/booster_plan.h"
#include "vennelcore/models/xgboost/booster_access.h"
#include "vennelcore/models/xgboost/estimator.h"

namespace vennelcore::models {

struct LgbTrainArgs {
  std::optional<framekit::NdArray> sample_weight{};
  std::optional<XgbEvalSet> eval_set{};
  std::optional<framekit::NdArray> eval_sample_weight{};
  // The model's evaluation metric (LightGBM or XGBoost name, or None).
  core::Value eval_metric{};
  std::optional<std::int64_t> early_stopping_rounds{};
  bool verbose = false;
  std::optional<std::int64_t> thread_budget{};
};

class LgbLibraryModel final : public LibraryModel, public XgbBoosterAccess {
 public:
  // An unfitted estimator of `record` (num_classes 1: the regressor).
  LgbLibraryModel(core::Value record, std::int64_t num_classes);
  static std::shared_ptr<LgbLibraryModel> from_bytes(const std::string& bytes);

  void fit(const XgbMatrix& X, const framekit::NdArray& y, const LgbTrainArgs& args);
  bool fitted() const { return est_ && est_->fitted(); }

  framekit::NdArray predict(const framekit::Frame& X, const ValueMap& kwargs) override;
  bool has_predict_proba() const override { return num_classes_ != 1; }
  framekit::NdArray predict_proba(const framekit::Frame& X, const ValueMap& kwargs) override;
  std::string to_bytes() const override;
  std::string name() const override { return num_classes_ == 1 ? "LGBMRegressor" : "LGBMClassifier"; }
  const XgbBooster& xgb_booster() const override;

  // get_params: the record's full parameter set.
  core::Value get_params() const;
  const core::Value& record() const { return record_; }
  std::int64_t num_classes() const { return num_classes_; }
  // 1-based; none when no early stopping took place.
  std::optional<std::int64_t> best_iteration() const { return best_iteration_; }
  // Boosting rounds trained.
  std::int64_t current_iteration() const;
  // Total gain per column of `columns` (0 for a column no split uses).
  std::vector<double> feature_importance_gain(const std::vector<std::string>& columns) const;
  const XgbEstimator& estimator() const;

 private:
  framekit::NdArray run(const framekit::Frame& X, const ValueMap& kwargs, bool proba);

  core::Value record_;
  std::int64_t num_classes_ = 1;
  std::optional<XgbEstimator> est_;
  std::optional<std::int64_t> best_iteration_;
};

}  // namespace vennelcore::models
