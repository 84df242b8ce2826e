#include "vennelcore/models/lightgbm/booster_plan.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/models/lightgbm/messages.h"

namespace vennelcore::models {

namespace {

using core::Value;

constexpr std::array<LgbDroppedKey, 24> kDroppedKeys = {{
    {.key = "boosting_type", .why = "always gbdt: the hist booster's own boosting"},
    {.key = "importance_type", .why = "importance is always total gain"},
    {.key = "device_type", .why = "the hist booster runs on the CPU here"},
    {.key = "gpu_device_id", .why = "no GPU build"},
    {.key = "gpu_platform_id", .why = "no GPU build"},
    {.key = "n_gpus", .why = "no GPU build"},
    {.key = "gpu_id", .why = "no GPU build"},
    {.key = "subsample_for_bin", .why = "the quantile sketch reads every row"},
    {.key = "min_data_in_bin", .why = "no counterpart in the quantile sketch"},
    {.key = "feature_fraction_seed", .why = "one seed: bagging_seed"},
    {.key = "verbose", .why = "the fit's own verbosity"},
    {.key = "silent", .why = "the fit's own verbosity"},
    {.key = "class_weight", .why = "weights come as sample weights"},
    {.key = "num_class", .why = "the classifier counts its classes"},
    {.key = "subsample_freq", .why = "read with subsample"},
    {.key = "min_child_samples", .why = "read with min_child_weight"},
    {.key = "fair_c", .why = "read by the fair gradient"},
    {.key = "alpha", .why = "read by the huber gradient"},
    {.key = "is_unbalance", .why = "no counterpart; scale_pos_weight is shared"},
    {.key = "rate_drop", .why = "dart only"},
    {.key = "skip_drop", .why = "dart only"},
    {.key = "max_drop", .why = "dart only"},
    {.key = "random_state", .why = "one seed: bagging_seed"},
    {.key = "early_stopping_rounds", .why = "the fit's own argument"},
}};

// Keys with the same name and meaning in both libraries.
constexpr std::array<std::string_view, 5> kShared = {"n_estimators", "max_bin", "colsample_bytree",
                                                     "max_delta_step", "scale_pos_weight"};

// Keys read by the rules of the plan.
constexpr std::array<std::string_view, 12> kMapped = {
    "objective", "metric",         "num_leaves",   "max_depth", "learning_rate",    "reg_lambda",
    "reg_alpha", "min_split_gain", "bagging_seed", "subsample", "min_child_weight", "n_jobs"};

struct ObjectiveRow {
  std::string_view names;  // LightGBM names and aliases, comma separated
  std::string_view xgb;
  LgbCustomObjective custom;
  LgbBaseScore base;
  // One unit of hessian per row (per unit of weight): LightGBM's
  // min_child_samples then becomes the hessian bound min_child_weight.
  bool unit_hessian;
  // LightGBM sets each leaf to the median of its rows' residuals (times the
  // learning rate) once the tree is grown.
  bool renew_leaves = false;
};

constexpr std::array<ObjectiveRow, 10> kObjectives = {{
    {.names = "regression,regression_l2,l2,mse,mean_squared_error,rmse,l2_root,root_mean_squared_error",
     .xgb = "reg:squarederror",
     .custom = LgbCustomObjective::none,
     .base = LgbBaseScore::mean,
     .unit_hessian = true},
    // The library's absolute error has LightGBM's gradient (the residual's
    // sign) and hessian (1) and renews its leaves to the residual median.
    {.names = "mae,regression_l1,l1,mean_absolute_error",
     .xgb = "reg:absoluteerror",
     .custom = LgbCustomObjective::none,
     .base = LgbBaseScore::median,
     .unit_hessian = true,
     .renew_leaves = true},
    // LightGBM's huber: the residual clipped to +-alpha, hessian 1 (the
    // library's pseudo-Huber hessian vanishes on large residuals, so no
    // split would pass min_child_weight on an unscaled target). The fit
    // takes alpha in units of the training target's spread.
    {.names = "huber",
     .xgb = "reg:squarederror",
     .custom = LgbCustomObjective::huber,
     .base = LgbBaseScore::mean,
     .unit_hessian = true},
    {.names = "fair",
     .xgb = "reg:squarederror",
     .custom = LgbCustomObjective::fair,
     .base = LgbBaseScore::mean,
     .unit_hessian = false},
    // LightGBM's mape is its absolute error with each row weighted by
    // 1 / max(1, |y|): the gradient is the residual's sign times that weight,
    // the hessian 1, the start and each renewed leaf the weighted median. On
    // steps of the gradient alone a leaf moves at most the learning rate a
    // round, which on a target of large values leaves every row where it
    // started.
    {.names = "mape,mean_absolute_percentage_error",
     .xgb = "reg:absoluteerror",
     .custom = LgbCustomObjective::mape,
     .base = LgbBaseScore::median,
     .unit_hessian = true,
     .renew_leaves = true},
    {.names = "poisson",
     .xgb = "count:poisson",
     .custom = LgbCustomObjective::none,
     .base = LgbBaseScore::library_default,
     .unit_hessian = false},
    {.names = "gamma",
     .xgb = "reg:gamma",
     .custom = LgbCustomObjective::none,
     .base = LgbBaseScore::library_default,
     .unit_hessian = false},
    {.names = "tweedie",
     .xgb = "reg:tweedie",
     .custom = LgbCustomObjective::none,
     .base = LgbBaseScore::library_default,
     .unit_hessian = false},
    {.names = "binary,xentropy,cross_entropy",
     .xgb = "binary:logistic",
     .custom = LgbCustomObjective::none,
     .base = LgbBaseScore::mean,
     .unit_hessian = false},
    {.names = "multiclass,softmax",
     .xgb = "multi:softprob",
     .custom = LgbCustomObjective::none,
     .base = LgbBaseScore::library_default,
     .unit_hessian = false},
}};

struct MetricRow {
  std::string_view names;
  std::string_view xgb;
};

constexpr std::array<MetricRow, 13> kMetrics = {{
    {.names = "rmse,l2,mse,regression,l2_root,root_mean_squared_error,mean_squared_error", .xgb = "rmse"},
    {.names = "mae,l1,regression_l1,mean_absolute_error,fair", .xgb = "mae"},
    {.names = "huber,mphe", .xgb = "mphe"},
    // The library's "mape" divides by |y|, LightGBM's by max(1, |y|): the
    // fit scores it itself (LgbBoosterPlan::mape_metric).
    {.names = "mape,mean_absolute_percentage_error", .xgb = ""},
    {.names = "binary,binary_logloss,xentropy,cross_entropy,logloss", .xgb = "logloss"},
    {.names = "binary_error,error", .xgb = "error"},
    {.names = "auc", .xgb = "auc"},
    {.names = "average_precision,aucpr", .xgb = "aucpr"},
    {.names = "multi_logloss,multiclass,softmax,mlogloss", .xgb = "mlogloss"},
    {.names = "multi_error,merror", .xgb = "merror"},
    {.names = "poisson,poisson-nloglik", .xgb = "poisson-nloglik"},
    {.names = "gamma,gamma-nloglik", .xgb = "gamma-nloglik"},
    {.names = "tweedie", .xgb = "tweedie-nloglik@1.5"},
}};

bool lists(std::string_view names, std::string_view name) {
  std::size_t start = 0;
  while (start <= names.size()) {
    const std::size_t end = std::min(names.find(',', start), names.size());
    if (names.substr(start, end - start) == name) return true;
    start = end + 1;
  }
  return false;
}

template <class Rows>
std::string accepted(const Rows& rows) {
  std::string out;
  for (const auto& r : rows) {
    if (!out.empty()) out += ",";
    out += r.names;
  }
  return out;
}

bool in(std::span<const std::string_view> keys, std::string_view k) {
  for (const std::string_view x : keys)
    if (x == k) return true;
  return false;
}

double number(const Value& record, std::string_view key, double fallback) {
  const Value* v = record.find(Value(std::string(key)));
  return v && v->is_number() ? v->as_double() : fallback;
}

}  // namespace

std::span<const LgbDroppedKey> lightgbm_dropped_keys() {
  return kDroppedKeys;
}

std::span<const std::string_view> lightgbm_mapped_keys() {
  return kMapped;
}

std::span<const std::string_view> lightgbm_shared_keys() {
  return kShared;
}

std::string_view lightgbm_xgb_metric(std::string_view metric) {
  for (const MetricRow& r : kMetrics)
    if (lists(r.names, metric)) return r.xgb;
  throw ValueError(
      pyformat(lgb_messages::kUnsupportedMetric, Value(std::string(metric)), Value(accepted(kMetrics))));
}

LgbBoosterPlan lightgbm_booster_plan(const Value& record, std::int64_t num_classes, const Value& metric,
                                     std::optional<std::int64_t> thread_budget) {
  LgbBoosterPlan plan;
  plan.classifier = num_classes != 1;
  Value objective = record.get("objective", Value());
  if (objective.is_null())
    objective = Value(num_classes == 1 ? "regression" : num_classes == 2 ? "binary" : "multiclass");
  const ObjectiveRow* row = nullptr;
  if (objective.is_string())
    for (const ObjectiveRow& r : kObjectives)
      if (lists(r.names, objective.as_string())) row = &r;
  if (!row)
    throw ValueError(pyformat(lgb_messages::kUnsupportedObjective, objective, Value(accepted(kObjectives))));
  // A class count decides the estimator: a binary objective on a multi-class
  // target trains the multi-class objective, as the classifier would.
  std::string_view xgb_objective = row->xgb;
  if (plan.classifier && num_classes > 2) xgb_objective = "multi:softprob";
  if (plan.classifier && num_classes == 2) xgb_objective = "binary:logistic";
  plan.custom = row->custom;
  plan.base_score = row->base;
  plan.fair_c = number(record, "fair_c", 1.0);
  plan.huber_alpha = number(record, "alpha", 0.9);
  plan.renew_leaves = row->renew_leaves;

  Value& p = plan.params;
  p.set("objective", std::string(xgb_objective));
  p.set("tree_method", "hist");
  p.set("grow_policy", "lossguide");
  p.set("max_leaves", static_cast<std::int64_t>(number(record, "num_leaves", 31)));
  const double depth = number(record, "max_depth", -1);
  p.set("max_depth", depth <= 0 ? std::int64_t{0} : static_cast<std::int64_t>(depth));
  p.set("learning_rate", number(record, "learning_rate", 0.1));
  p.set("reg_lambda", number(record, "reg_lambda", 0.0));
  p.set("reg_alpha", number(record, "reg_alpha", 0.0));
  p.set("gamma", number(record, "min_split_gain", 0.0));
  if (number(record, "subsample_freq", 0) > 0) p.set("subsample", number(record, "subsample", 1.0));
  const double min_child_weight = number(record, "min_child_weight", 0.001);
  p.set("min_child_weight", row->unit_hessian
                                ? std::max(min_child_weight, number(record, "min_child_samples", 20))
                                : min_child_weight);
  if (const Value* seed = record.find("bagging_seed"); seed && seed->is_number())
    p.set("random_state", seed->as_int());
  std::int64_t n_jobs = static_cast<std::int64_t>(number(record, "n_jobs", -1));
  plan.asked_n_jobs = std::max<std::int64_t>(0, n_jobs);
  if (thread_budget) n_jobs = n_jobs <= 0 ? *thread_budget : std::min(n_jobs, *thread_budget);
  p.set("n_jobs", n_jobs);
  for (const auto& [k, v] : record.as_dict()) {
    if (!k.is_string() || v.is_null()) continue;
    if (in(kShared, k.as_string())) p.set(k, v);
  }

  Value m = metric.is_null() ? record.get("metric", Value()) : metric;
  if (m.is_string() && !m.as_string().empty()) {
    const std::string_view xgb_metric = lightgbm_xgb_metric(m.as_string());
    if (xgb_metric.empty())
      plan.mape_metric = true;
    else
      plan.eval_metric = Value(std::string(xgb_metric));
  }
  return plan;
}

double lightgbm_gradient_shape(const LgbBoosterPlan& plan) {
  return plan.custom == LgbCustomObjective::huber ? plan.huber_alpha : plan.fair_c;
}

void lightgbm_custom_gradient(LgbCustomObjective objective, double shape, double m, double y, double& grad,
                              double& hess) {
  if (objective == LgbCustomObjective::huber) {
    const double x = m - y;
    grad = std::fabs(x) <= shape ? x : (x > 0 ? shape : -shape);
    hess = 1.0;
    return;
  }
  if (objective == LgbCustomObjective::fair) {
    const double fair_c = shape;
    const double x = m - y;
    const double d = std::fabs(x) + fair_c;
    grad = fair_c * x / d;
    hess = fair_c * fair_c / (d * d);
    return;
  }
  // mape: the absolute error weighted by 1 / max(1, |y|), hessian 1.
  grad = (m > y ? 1.0 : m < y ? -1.0 : 0.0) * lightgbm_mape_weight(y);
  hess = 1.0;
}

double lightgbm_mape_weight(double y) {
  return 1.0 / std::max(1.0, std::fabs(y));
}

double lightgbm_mape(std::span<const float> pred, std::span<const float> label,
                     std::span<const float> weight) {
  double sum = 0, total = 0;
  for (std::size_t i = 0; i < label.size(); ++i) {
    const double w = weight.empty() ? 1.0 : weight[i];
    sum += w * std::fabs(static_cast<double>(label[i]) - pred[i]) * lightgbm_mape_weight(label[i]);
    total += w;
  }
  return sum / total;
}

}  // namespace vennelcore::models
