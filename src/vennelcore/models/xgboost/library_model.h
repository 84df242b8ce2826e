#pragma once
// The library object of the XGBoost model family: our XgbEstimator (the
// regressor or the classifier) behind the model base's LibraryModel, so
// that the base's batched prediction, its checks and the model bytes work
// on it. Prediction arguments come from the keyword map: "output_margin",
// "pred_contribs", "approx_contribs" (booleans) and "ntree_limit" (trees,
// 0 for all up to the best iteration).

#include <memory>
#include <string>

#include "vennelcore/models/base/model_seams.h"
#include "vennelcore/models/xgboost/booster_access.h"
#include "vennelcore/models/xgboost/estimator.h"

namespace vennelcore::models {

class XgbLibraryModel final : public LibraryModel, public XgbBoosterAccess {
 public:
  explicit XgbLibraryModel(XgbEstimator est) : est_(std::move(est)) {}
  static std::shared_ptr<XgbLibraryModel> from_bytes(const std::string& bytes);

  XgbEstimator& estimator() { return est_; }
  const XgbEstimator& estimator() const { return est_; }
  const XgbBooster& xgb_booster() const override { return est_.get_booster(); }

  // Regressor values or classifier labels; margins or contributions as asked.
  framekit::NdArray predict(const framekit::Frame& X, const ValueMap& kwargs) override;
  bool has_predict_proba() const override { return est_.kind() == XgbKind::classifier; }
  // Class probabilities; margins or contributions when those are asked for.
  framekit::NdArray predict_proba(const framekit::Frame& X, const ValueMap& kwargs) override;
  std::string to_bytes() const override { return est_.to_bytes(); }
  // "XGBClassifier" or "XGBRegressor".
  std::string name() const override { return std::string(est_.class_name()); }

  // The estimator's prediction arguments read from a keyword map.
  static XgbPredictArgs predict_args(const ValueMap& kwargs);

 private:
  XgbEstimator est_;
};

}  // namespace vennelcore::models
