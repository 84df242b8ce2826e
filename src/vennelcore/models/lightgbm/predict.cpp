// The family's prediction: the route (here or in a one-task worker) and the
// prediction proper (the rounds to use, margins and contributions, the base
// model's fix-up).
#include <unistd.h>

#include <algorithm>

#include "vennelcore/core/errors.h"
#include "vennelcore/models/lightgbm/model.h"
#include "vennelcore/models/xgboost/booster_sub.h"
#include "vennelcore/pools/guards.h"

namespace vennelcore::models {

namespace fk = framekit;

inline constexpr std::string_view kPredictLightgbmOp = "LightGBMModel._predict_internal_lightgbm";

namespace {

fk::NdArray predict_lightgbm_op(MainModel& m, const fk::Frame& X, bool proba, ValueMap kwargs) {
  auto* l = dynamic_cast<LightGBMModel*>(&m);
  if (!l) throw TypeError(m.class_name() + " is not a LightGBM model");
  return l->predict_internal_lightgbm(X, proba, std::move(kwargs));
}

}  // namespace

void register_lightgbm_predict_ops() {
  static constexpr BoosterPredictOpEntry kOps[] = {
      {.name = kPredictLightgbmOp, .fn = predict_lightgbm_op},
  };
  register_booster_predict_ops(kOps);
}

fk::NdArray LightGBMModel::predict_internal_booster(const fk::Frame& X, bool proba, ValueMap kwargs) {
  if (work_in_process()) return predict_internal_lightgbm(X, proba, std::move(kwargs));
  pools::check_no_xgboost_or_lightgbm("xgb");
  return predict_internal_booster_sub(*this, kPredictLightgbmOp, X, proba, kwargs);
}

std::int64_t LightGBMModel::num_iteration(bool fast_approx) const {
  VZ_ASSERT(best_ntree_limit.has_value() && *best_ntree_limit > 0, "");
  if (!fast_approx) return best_iterations.value_or(*best_ntree_limit);
  // At most 200 rounds; a limit of 1 gives 0, which asks for every round.
  return std::max<std::int64_t>(std::min<std::int64_t>(*best_ntree_limit - 1, 200), 0);
}

fk::NdArray LightGBMModel::predict_internal_lightgbm(const fk::Frame& X, bool proba, ValueMap kwargs) {
  get_lgb_model();
  const bool margin = kwargs.at("output_margin").truthy();
  const bool contribs = kwargs.at("pred_contribs").truthy();
  const Value* fast = kwargs.find("fast_approx");
  const std::int64_t n = num_iteration(fast && fast->truthy());
  // Only the three library arguments go on (the base's flags under both names).
  ValueMap lib{{"raw_score", margin},
               {"pred_contrib", contribs},
               {"num_iteration", n},
               {"output_margin", margin},
               {"pred_contribs", contribs}};
  const Names names = feature_names_fitted;
  const fk::Frame P = names && !names->empty() ? X.select(std::span<const std::string>(*names)) : X;
  fk::NdArray preds = predict_internal(P, proba, lib);
  return predict_internal_fixup(std::move(preds), proba, lib);
}

}  // namespace vennelcore::models
