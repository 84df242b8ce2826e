#pragma once
// GLMModel: the engine's generalised linear model, the XGBoost model on the
// linear booster "gblinear". Whatever parameters it is given it carries the
// booster "gblinear", the coordinate-descent updater that follows its GPU
// count and a convergence tolerance; its fit walks the regularisation path
// (path.h) with two retry layers, and its coefficients and importance are
// read from the booster's dump (booster_weights.h).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <cereal/types/base_class.hpp>

#include "vennelcore/models/glm/path.h"
#include "vennelcore/models/xgboost/model.h"

namespace vennelcore::models {

class GLMModel : public XGBoostModel {
 public:
  // `kwargs` is the model parameter map (it must hold "n_gpus"); its
  // "booster" becomes "gblinear" whatever it held.
  GLMModel(std::shared_ptr<system::RundriverRuntimeContext> context,
           const std::optional<std::string>& unfitted_pipeline_path = std::nullopt,
           Names transformed_features = std::nullopt, const ValueMap& kwargs = {});

  std::string class_name() const override { return "GLMModel"; }

  // "gblinear", the updater for the GPU count, a tolerance (0.01 when
  // absent), then the XGBoost model's own check; ValueError for a path
  // shape or penalty the fit could not walk.
  void check_consistency() override;

  // The fit entry: the inner layer, and once more without the experiment's
  // scorer when its last error reports NaN in the input. Sets `scaler`;
  // returns the boosting rounds of the successful path search.
  std::int64_t gblinear_fit(XgbEstimator& est, Value& scaler, Value& params,
                            const LinearFitInputs& in) override;
  // The inner layer: the path with scaling, then without when that fails.
  std::int64_t gblinear_fit_scaled_or_not(XgbEstimator& est, Value& scaler, const Value& params,
                                          const LinearFitInputs& in);

  // The features imputed (and scaled) as the fit's were.
  framekit::Frame linear_predict_inputs(const framekit::Frame& X) const override;

  // The coefficients: |weight| rounded to six decimals, F x K in dump order
  // (feature-major), read here or in a one-task worker by the route rule of
  // the XGBoost model; recomputed at every call.
  std::vector<double> coef_();

  // The step kept by the latest path search.
  std::optional<double> optimal_reg_alpha;
  std::optional<double> optimal_reg_lambda;
  std::optional<std::int64_t> optimal_ilambda;
  Value coefs;

  template <class Archive>
  void save(Archive& ar) const;
  template <class Archive>
  void load(Archive& ar);

 protected:
  GLMModel() = default;
  friend class cereal::access;
  // One path search (gblinear_fit_try); the retry layers go through here.
  virtual PathResult run_path(XgbEstimator& est, const Value& params, const Value& scaler,
                              const LinearFitInputs& in, const PathOptions& options);
};

// The factories "GLMModel" and "GLMModelDefaultsQuick" of the model
// catalogue and the family's worker task (the coefficients' read). Every
// program calls it once at start-up, after register_xgboost_model().
void register_glm_model();

// The worker task that reads a stored model's coefficients.
inline constexpr std::string_view kBoosterWeightsTask = "subprocess_booster_weights";

}  // namespace vennelcore::models

CEREAL_SPECIALIZE_FOR_ALL_ARCHIVES(vennelcore::models::GLMModel, cereal::specialization::member_load_save);
