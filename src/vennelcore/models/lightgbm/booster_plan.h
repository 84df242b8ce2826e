#pragma once
// The "lightgbm" family trains on XGBoost's hist booster with leaf-wise
// growth. This is the second step after the transcription: the LightGBM
// record becomes the settings of an XgbEstimator at fit time. Each record
// key is mapped (a rule below), shared (the same name and meaning in both
// libraries) or dropped; the dropped ones are one table.
//
//   num_leaves -> max_leaves (grow_policy "lossguide", tree_method "hist")
//   max_depth -1 -> 0 (no limit); max_bin, n_estimators, colsample_bytree as they are
//   learning_rate, reg_lambda: always written (the libraries' defaults differ)
//   reg_alpha -> reg_alpha; min_split_gain -> gamma; bagging_seed -> random_state
//   subsample: only when subsample_freq > 0 (LightGBM bags only then)
//   min_child_samples -> min_child_weight for squared error (one unit of
//     hessian per row); otherwise min_child_weight as it is
//   "huber" (alpha), "fair" (fair_c) and "mape" as custom gradients; "mae"
//     and "mape" renew their leaves to the (weighted) residual median
//   n_jobs: capped by the task's thread budget

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vennelcore/core/value.h"

namespace vennelcore::models {

enum class LgbCustomObjective { none, huber, fair, mape };

// Where the boosting starts (LightGBM boosts from the label average).
enum class LgbBaseScore { library_default, mean, median };

struct LgbBoosterPlan {
  // The XgbEstimator's arguments.
  core::Value params = core::Value::dict();
  bool classifier = false;
  LgbCustomObjective custom = LgbCustomObjective::none;
  double fair_c = 1.0;
  double huber_alpha = 0.9;
  // Each leaf is the median of its rows' residuals times the learning rate
  // (weighted by the sample weights, and for mape by its label weights).
  bool renew_leaves = false;
  LgbBaseScore base_score = LgbBaseScore::library_default;
  // The XGBoost metric (None: the objective's own).
  core::Value eval_metric;
  // The metric is LightGBM's mape (lightgbm_mape), which the fit scores
  // after the library's own.
  bool mape_metric = false;
  // The record's `n_jobs` before the thread budget bounded it (0: all).
  std::int64_t asked_n_jobs = 0;
};

struct LgbDroppedKey {
  std::string_view key;
  std::string_view why;
};
std::span<const LgbDroppedKey> lightgbm_dropped_keys();
// The keys the rules read, and the keys both libraries share.
std::span<const std::string_view> lightgbm_mapped_keys();
std::span<const std::string_view> lightgbm_shared_keys();

// The XGBoost name of a LightGBM metric (XGBoost names pass as they are;
// empty for mape, which the library defines otherwise); ValueError naming
// the metric and the accepted names otherwise.
std::string_view lightgbm_xgb_metric(std::string_view metric);

// The plan for `record` (a completed LightGBM record) and a class count;
// `metric` is the model's evaluation metric (None, or a LightGBM or XGBoost
// name). An objective the hist booster cannot train is a ValueError naming
// it and the accepted ones.
LgbBoosterPlan lightgbm_booster_plan(const core::Value& record, std::int64_t num_classes,
                                     const core::Value& metric, std::optional<std::int64_t> thread_budget);

// Gradient and hessian of the custom objectives at margin `m` for label `y`;
// `shape` is huber's alpha or fair's fair_c (lightgbm_gradient_shape).
void lightgbm_custom_gradient(LgbCustomObjective objective, double shape, double m, double y, double& grad,
                              double& hess);
double lightgbm_gradient_shape(const LgbBoosterPlan& plan);
// The weight mape gives a row of label `y` (times its sample weight) in its
// gradient, its start and its leaves' medians: 1 / max(1, |y|).
double lightgbm_mape_weight(double y);
// LightGBM's mape metric: the weighted mean of |y - p| / max(1, |y|)
// (weights empty: all 1).
double lightgbm_mape(std::span<const float> pred, std::span<const float> label,
                     std::span<const float> weight);

}  // namespace vennelcore::models
