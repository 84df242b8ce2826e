#pragma once
// The family steps of the random parameter draw and the frame values they
// share (internal to the models module).

#include "vennelcore/models/params/random.h"

namespace vennelcore::models::detail {

struct RandomFrame {
  const RandomParamsArgs& args;
  ParamRandom& rng;
  Value::List grow_policy_list{};
  Value::List colsample_bytree_list{};
  Value::List subsample_list{};
  Value::List scale_pos_weight_list{};
  Value::List max_delta_step_list{};
  Value::List max_depth_list{};
  Value::List max_bin_list{};
  Value::List lr_list{};
  Value::List reg_lambda_list{};
  Value::List reg_alpha_list{};
  Value::List sample_type_list{};
  Value::List normalize_type_list{};
  Value::List rate_drop_list{};
  Value::List max_drop_list{};
  Value::List skip_drop_list{};
  Value::List boosting_type_list{};
  // The deepest tree the draw may give (max_depth_bound of the map it replaces).
  Value max_depth_bound{};
  Value params = Value::dict();

  // A random pick, and a pick that honours get_best with `best_type`.
  Value pick(const Value::List& list);
  Value pick_best(const Value::List& list, const char* best_type = "max");
  // Samples a family tuning list into params.
  void merge_tuning_list(const char* setting_key);
};

void tree_metric_step(RandomFrame& f);
void lightgbm_boosting_step(RandomFrame& f);
void tree_shape_step(RandomFrame& f);
void lightgbm_step(RandomFrame& f);
void dart_step(RandomFrame& f);
void gblinear_step(RandomFrame& f);
void tensorflow_step(RandomFrame& f);
void rulefit_step(RandomFrame& f);
void ftrl_step(RandomFrame& f);

}  // namespace vennelcore::models::detail
