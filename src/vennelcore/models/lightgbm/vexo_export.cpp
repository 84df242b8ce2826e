// The "lightgbm" model in the scoring pipeline: its fitted features, the
// hist booster's raw scores over them (as many rounds as prediction uses),
// then the link: softmax, sigmoid, the exponential of the log-link
// regressions, or a regression's target-transform inverse.
#include <algorithm>
#include <set>

#include "vennelcore/core/errors.h"
#include "vennelcore/models/lightgbm/booster_plan.h"
#include "vennelcore/models/lightgbm/messages.h"
#include "vennelcore/models/lightgbm/model.h"
#include "vennelcore/models/xgboost/vexo_booster.h"
#include "vennelcore/vexo/ops/const_ops.h"
#include "vennelcore/vexo/ops/math_ops.h"
#include "vennelcore/vexo/ops/scaling_ops.h"
#include "vennelcore/vexo/ops/steps.h"
#include "vennelcore/vexo/ops/table_model_ops.h"

namespace vennelcore::models {

using vexo::make;
using vexo::VexoColumn;
using vexo::VexoFrame;
using vexo::VexoType;

namespace {

// The hist booster's objectives whose raw score is the log of the prediction.
bool log_link(const Value& plan_params) {
  const Value* o = plan_params.is_dict() ? plan_params.as_dict().find(Value("objective")) : nullptr;
  if (!o || !o->is_string()) return false;
  const std::string& s = o->as_string();
  return s == "count:poisson" || s == "reg:gamma" || s == "reg:tweedie";
}

}  // namespace

VexoFrame LightGBMModel::write_to_vexo(vexo::VexoWriter& vexo, const VexoFrame& iframe) const {
  auto* self = const_cast<LightGBMModel*>(this);
  self->free_gpu();
  VexoFrame frame = iframe;
  std::shared_ptr<FeaturePipeline> pipe;
  if (fitted_pipeline_bytes) {
    pipe = load_pipeline(*fitted_pipeline_bytes);
    frame = pipe->write_to_vexo(vexo, frame);
  }
  const auto library = self->get_lgb_model();
  if (!library) throw AssertionError(lgb_messages::kVexoNoModel);

  // Fitted features the frame lacks are constant zeros.
  const std::vector<std::string> fitted = feature_names_fitted.value_or(std::vector<std::string>{});
  const auto have_names = frame.names();
  const std::set<std::string> have(have_names.begin(), have_names.end());
  VexoFrame widened = frame.shallowcopy();
  for (const auto& f : fitted) {
    if (have.contains(f)) continue;
    VexoColumn zero(f, VexoType::FLOAT64);
    vexo += make<vexo::VqT_NewColumn>(VexoFrame{}, VexoFrame{zero}, {{"fill_value", Value(0.0)}});
    widened += zero;
  }
  const VexoFrame input =
      float_range_inputs(vexo, vexo::AsType(VexoType::FLOAT64).write_to_vexo(vexo, widened.select(fitted)));

  const std::int64_t k = num_classes.is_number() ? num_classes.as_int() : 1;
  const std::int64_t groups = k <= 2 ? 1 : k;
  // Prediction's rounds (num_iteration); the op counts them per class group.
  // The booster refuses a limit past its rounds where LightGBM takes every
  // round (a fit without early stopping asks for one more than it trained).
  const std::int64_t rounds = best_ntree_limit && *best_ntree_limit > 0
                                  ? std::min(num_iteration(false), library->current_iteration())
                                  : 0;
  VexoFrame raw;
  for (std::int64_t i = 0; i < groups; ++i) raw += VexoColumn("lgbm." + std::to_string(i), VexoType::FLOAT64);
  XgbBooster booster = library->xgb_booster().copy();
  vexo += make<vexo::VqT_LightGBM>(input, raw,
                                   {{"model", vexo_booster_value(std::move(booster))},
                                    {"num_tree_limit", Value(rounds)},
                                    {"filename", Value("lgbm_" + uuid_decimal(uuid) + ".model")}});
  const VexoFrame scores = vexo::AsType(VexoType::FLOAT64).write_to_vexo(vexo, raw);

  if (k > 2) {
    VexoFrame probs;
    for (const auto& c : scores) probs += VexoColumn("Softmax_" + c.name(), VexoType::FLOAT64);
    vexo += make<vexo::VqT_Softmax>(scores, probs);
    return probs;
  }
  if (k == 2) {
    const VexoFrame prob{VexoColumn("Sigmoid_" + scores.get_column(0).name(), VexoType::FLOAT64)};
    vexo += make<vexo::VqT_Sigmoid>(scores, prob);
    return prob;
  }
  VexoFrame out = scores;
  if (log_link(lightgbm_booster_plan(library->record(), 1, Value(), std::nullopt).params)) {
    out = VexoFrame{VexoColumn("Exp_" + scores.get_column(0).name(), VexoType::FLOAT64)};
    vexo += make<vexo::VqT_Exp>(scores, out);
  }
  if (pipe && pipe->has_target_transform()) return pipe->write_target_inverse_to_vexo(vexo, out);
  return out;
}

}  // namespace vennelcore::models
