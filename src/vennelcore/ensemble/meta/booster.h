#pragma once
// A single model of the XGBoost family (XGBoostModel, GLMModel) as the
// meta learner of a stacked ensemble: it fits on the base-prediction matrix
// as a frame of columns "f0", "f1", ..., and predicts through the model's
// own prediction. Such a learner may train in a one-task worker
// (`xgb_in_subprocess`), through hand-off files.

#include <cstdint>
#include <memory>
#include <string>

#include "vennelcore/ensemble/meta/model.h"
#include "vennelcore/models/base/main_model.h"
#include "vennelcore/storage/serialization.h"

namespace vennelcore::ensemble {

class BoosterMetaModel final : public MetaModel {
 public:
  BoosterMetaModel() = default;
  explicit BoosterMetaModel(std::shared_ptr<models::MainModel> model) : model(std::move(model)) {}

  // The wrapped model's class ("XGBoostModel", "GLMModel").
  std::string class_name() const override;
  std::shared_ptr<MetaModel> clone() const override;

  void fit(const framekit::NdArray& X, const framekit::NdArray& y,
           const framekit::NdArray* sample_weight = nullptr, const MetaFitOptions& options = {}) override;
  void fit(const framekit::Frame& X, const framekit::NdArray& y, const framekit::NdArray* sample_weight);
  framekit::NdArray predict_proba(const framekit::NdArray& X, bool pred_contribs = false) const override;
  framekit::NdArray predict(const framekit::NdArray& X, bool pred_contribs = false) const override;
  bool takes_pred_contribs() const override { return true; }

  // The matrix as the model's input frame.
  static framekit::Frame as_frame(const framekit::NdArray& X);

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<MetaModel>(this), model);
  }

  std::shared_ptr<models::MainModel> model;
};

}  // namespace vennelcore::ensemble
