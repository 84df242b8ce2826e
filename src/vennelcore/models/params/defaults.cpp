/*
 * Builds the parameter map for one model from its data shape, its accuracy and interpretability
 * knobs and the settings. get_params_any works in layers whose order matters: GPU use, family,
 * family defaults, objective and stopping threshold, the caller's earlier map, learning-rate
 * bounds, and last the per-family settings. get_params_quick shrinks that result for a cheaper
 * model, and gblinear_default_params reuses one family helper on its own.
 */
#include "vennelcore/models/params/defaults.h"

#include <cctype>

#include "vennelcore/config/config.h"
#include "vennelcore/core/dict_merge.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/models/base/availability.h"
#include "vennelcore/models/base/seams.h"
#include "vennelcore/models/messages.h"

namespace vennelcore::models {

namespace {

bool is_tree_family(const std::string& b) {
  return b == "gbtree" || b == "dart" || b == "lightgbm";
}

// The setting counts only when it names a tree family; a null or another name gives "lightgbm", so
// choose_family ends with a family that get_params_any can build.
std::string fallback_booster() {
  const Value d = setting("default_booster");
  if (d.is_string() && (d.as_string() == "gbtree" || d.as_string() == "lightgbm" || d.as_string() == "dart"))
    return d.as_string();
  return "lightgbm";
}

// The first family whose check accepts the knobs wins, so the order of the lines is the order of
// preference. Only the XGBoost check is told about the GPU.
std::string choose_family(const ParamsAnyArgs& a, bool use_gpu) {
  if (can_use_xgboost(a.accuracy, a.interpretability, {}, {}, {}, use_gpu ? 1 : 0)) return "gbtree";
  if (can_use_lightgbm(a.accuracy, a.interpretability)) return "lightgbm";
  if (can_use_rulefit(a.accuracy, a.interpretability)) return "rulefit";
  if (can_use_glm(a.accuracy, a.interpretability)) return "gblinear";
  if (can_use_tensorflow(a.accuracy, a.interpretability)) return "tensorflow";
  if (can_use_ftrl(a.accuracy, a.interpretability)) return "ftrl";
  return fallback_booster();
}

// The learning rate of the tree families; no value for a negative level
// without validation data.
std::optional<Value> tree_learning_rate(const ParamsAnyArgs& a) {
  if (a.dummy) return Value(1);
  if (a.ensemble_level >= 1 || a.valid_shape) {
    const Value max_lr = setting("max_learning_rate");
    if (!a.train_shape) return max_lr;
    // Small data gets a slow rate. With a threshold of 1000 and a minimum of 0.05, 999 cells give
    // 0.05, 1000 give 0.1, 10000 give 0.15 and 100000 give the maximum; the middle two are capped
    // at the maximum.
    const double c = static_cast<double>(cells(*a.train_shape));
    const double s = setting("statistical_threshold_data_size_small").as_double();
    const Value min_lr = setting("min_learning_rate");
    if (c < s) return min_lr;
    if (c < 10 * s) return py_min(max_lr, Value(2 * min_lr.as_double()));
    if (c < 100 * s) return py_min(max_lr, Value(3 * min_lr.as_double()));
    return max_lr;
  }
  if (a.ensemble_level == 0) return Value(3 * setting("min_learning_rate_final").as_double());
  return std::nullopt;
}

void tree_defaults(Value& m, const ParamsAnyArgs& a, const std::string& family, bool use_gpu) {
  m.set("booster", family);
  const std::optional<Value> lr = tree_learning_rate(a);
  if (lr) m.set("learning_rate", *lr);
  m.set("reg_alpha", 0.0);
  m.set("reg_lambda", 1.0);
  m.set("gamma", 0);
  m.set("max_depth", 6);
  m.set("max_bin", 256);
  m.set("max_leaves", 0);
  m.set("scale_pos_weight", 1);
  m.set("max_delta_step", 0);
  m.set("min_child_weight", a.min_child_weight);
  m.set("subsample", 0.7);
  m.set("colsample_bytree", 0.8);
  m.set("tree_method", use_gpu ? "gpu_hist" : "hist");
  if (a.lossguide) {
    m.set("grow_policy", "lossguide");
    // The leaf count is derived from the depth of 6 set above, so it must come before the depth is
    // zeroed; from there the leaves, not the depth, bound the tree.
    m.set("max_leaves", pow2(m.get("max_depth")));
    m.set("max_depth", 0);
  } else {
    m.set("grow_policy", "depthwise");
  }
  if (family == "dart") {
    m.set("sample_type", "weighted");
    m.set("normalize_type", "tree");
    m.set("rate_drop", 0.1);
  }
  if (family == "lightgbm") {
    m.set("min_data_in_bin", 1);
    m.set("min_child_samples", 1);
    m.set("boosting_type", "gbdt");
  }
  // Without a rate the stopping rounds below cannot be chosen, so the call fails here, after the
  // other defaults are written.
  if (!lr) throw KeyError("learning_rate");
  // Faster rates stop sooner, and the later test overwrites the earlier: 0.05 gives 20 rounds, 0.1
  // gives 10, 0.3 gives 5. The rate used is the one before get_params_any bounds it.
  m.set("early_stopping_rounds", 20);
  if (lr->as_double() >= 0.1) m.set("early_stopping_rounds", 10);
  if (lr->as_double() >= 0.25) m.set("early_stopping_rounds", 5);
}

void gblinear_defaults(Value& m, bool use_gpu) {
  m.set("booster", "gblinear");
  m.set("learning_rate", 0.5);
  const double reg_lambda = 0.001;
  m.set("reg_lambda", reg_lambda);
  m.set("reg_alpha", 0.5 * reg_lambda);
  m.set("max_depth", 0);
  m.set("max_bin", setting("min_max_bin"));
  m.set("max_leaves", 0);
  m.set("updater", use_gpu ? "gpu_coord_descent" : "coord_descent");
  m.set("tree_method", "auto");
  m.set("coordinate_selection", "cyclic");
  m.set("tolerance", 0.0001);
  m.set("n_lambda", 1);
  m.set("min_lambda_fraction", 0.0001);
  m.set("early_stopping_rounds", 10);
}

void tensorflow_defaults(Value& m, const ParamsAnyArgs& a) {
  m.set("booster", "tensorflow");
  if (a.dummy) {
    m.set("epochs", 1);
  } else {
    // Half the configured epochs, cut to a whole number and at least 1: 5 gives 2, and 1 gives 0,
    // raised to 1.
    const auto e = static_cast<std::int64_t>(setting("tensorflow_max_epochs").as_double() / 2);
    m.set("epochs", e > 1 ? e : 1);
  }
  m.set("add_wide", false);
  m.set("add_attention", false);
  const std::int64_t acc = knob(a.accuracy, ">=");
  if (acc >= 7)
    m.set("layers", Value::tuple({500, 500, 500}));
  else if (acc >= 3)
    m.set("layers", Value::tuple({100, 100}));
  else
    m.set("layers", Value::tuple({50, 50}));
  m.set("activation", "elu");
  m.set("learning_rate", 0.01);
  m.set("batch_size", 512);
  m.set("chunk_size", 1000);
  m.set("dropout", 0.3);
  m.set("strategy", "one_shot");
  m.set("l1", 0.0);
  m.set("l2", 0.0);
  m.set("ort_loss", 0.5);
  m.set("ort_loss_tau", 0.01);
  m.set("normalize_type", "streaming");
  m.set("max_depth", 0);
  m.set("max_leaves", 0);
}

std::string upper(std::string s) {
  // std::toupper is undefined for negative values other than EOF, hence the cast through unsigned
  // char.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

Value get_params_any(const ParamsAnyArgs& a) {
  // The seed has no default: it is read without a further check when random_state is set.
  VZ_ASSERT(a.seed.has_value(), "");
  Value m = Value::dict();

  // Decided from the booster the caller named, possibly none, because choose_family needs the
  // answer; the count is not worked out again for the family it picks.
  const bool use_gpu = get_num_gpus_per_model(a.booster) != 0 && !a.disable_gpus;
  m.set("n_gpus", use_gpu ? get_num_gpus_per_model(a.booster) : 0);
  m.set("gpu_id", use_gpu ? get_gpu_id() : 0);

  const std::string family = a.booster ? *a.booster : choose_family(a, use_gpu);

  std::int64_t n_estimators = 1;
  if (!a.dummy) {
    // A fifth of max_nestimators, at least 1: 3000 gives 600, and 4 gives 0, raised to 1. A dummy
    // keeps 1.
    const auto n =
        static_cast<std::int64_t>(static_cast<double>(config::config().get_int("max_nestimators")) / 5);
    n_estimators = n > 1 ? n : 1;
  }
  m.set("n_estimators", n_estimators);

  if (family == "gblinear") {
    gblinear_defaults(m, use_gpu);
  } else if (family == "rulefit") {
    m.set("booster", "rulefit");
    m.set("tree_method", "auto");
    m.set("max_depth", py_min(setting("rulefit_max_tree_depth"), Value(5)));
    m.set("max_leaves", 0);
    m.set("n_estimators", py_min(Value(n_estimators), setting("rulefit_max_num_trees")));
  } else if (family == "ftrl") {
    m.set("booster", "ftrl");
    m.set("max_depth", 0);
    m.set("max_leaves", 0);
  } else if (is_tree_family(family)) {
    tree_defaults(m, a, family, use_gpu);
  } else if (family == "tensorflow") {
    tensorflow_defaults(m, a);
  } else {
    throw NotImplementedError(pyformat(messages::kUnsupportedBooster, Value(family), Value(a.num_classes)));
  }

  m.set("num_classes", a.num_classes);
  m.set("score_f_name", a.score_f_name ? Value(*a.score_f_name) : Value());
  if (a.num_classes == 1 && a.score_f_name && upper(*a.score_f_name) == "MAE") {
    m.set("eval_metric", "mae");
    m.set("objective", "reg:linear");
  } else if (a.num_classes == 1) {
    m.set("objective", "reg:linear");
    m.set("eval_metric", "rmse");
  } else if (a.num_classes == 2) {
    m.set("objective", "binary:logistic");
    m.set("eval_metric", "logloss");
  } else {
    m.set("objective", "multi:softprob");
    m.set("eval_metric", "mlogloss");
  }
  m.set("random_state", *a.seed);

  // Higher accuracy lowers the threshold: 5 gives 0.0001 and 9 gives 0. Without an accuracy the
  // value is the one used above 6 and up to 8.
  if (!a.accuracy)
    m.set("early_stopping_threshold", 0.00001);
  else if (*a.accuracy <= 4)
    m.set("early_stopping_threshold", 0.001);
  else if (*a.accuracy <= 6)
    m.set("early_stopping_threshold", 0.0001);
  else if (*a.accuracy <= 8)
    m.set("early_stopping_threshold", 0.00001);
  else
    m.set("early_stopping_threshold", 0);

  m.set("monotonicity_constraints", a.monotonicity_constraints);
  if (config::config().get_int("debug_tvnmodel_level") >= 2) {
    m.set("silent", a.silent.is_null() ? Value(0) : a.silent);
    m.set("debug_verbose", 2);
  } else {
    m.set("silent", a.silent.is_null() ? Value(1) : a.silent);
    m.set("debug_verbose", 0);
  }

  if (!a.params_orig.is_null()) {
    Value orig = a.params_orig;
    // Among the defaults here only gblinear_defaults sets these keys, so an earlier gblinear map
    // must not hand them to another family in the merge.
    if (family != "gblinear") {
      orig.erase("updater");
      orig.erase("coordinate_selection");
      orig.erase("tolerance");
    }
    m = core::dict_merge(orig, m);
  }

  // Applies to whichever family has a rate, so the fixed 0.01 for tensorflow is raised if
  // min_learning_rate is higher. The minimum is checked last and wins should the two settings
  // cross.
  if (const Value* lr = m.find("learning_rate")) {
    Value bounded = *lr;
    const Value max_lr = setting("max_learning_rate");
    if (py_less(max_lr, bounded)) bounded = max_lr;
    const Value min_lr = setting("min_learning_rate");
    if (py_less(bounded, min_lr)) bounded = min_lr;
    m.set("learning_rate", bounded);
  }

  // Merged after the bounds, so a learning rate coming from these settings is not limited here.
  m = params_append_config(m);

  if (!m.get("silent").truthy() && a.logger.logger()) logging::loggerinfo(a.logger, m);
  return m;
}

// Returns only the block of gblinear values: no GPU count, objective, seed, bounds or per-family
// settings are added.
Value gblinear_default_params(bool disable_gpus) {
  const bool use_gpu = get_num_gpus_per_model(std::string("gblinear")) != 0 && !disable_gpus;
  Value m = Value::dict();
  gblinear_defaults(m, use_gpu);
  return m;
}

Value get_params_quick(std::int64_t num_classes, std::int64_t seed, const std::optional<std::string>& booster,
                       const Knob& accuracy, const Knob& time_tolerance, const Knob& interpretability,
                       const Value& labels) {
  Value m = get_params_any({.logger = nullptr,
                            .num_classes = num_classes,
                            .seed = seed,
                            .disable_gpus = true,
                            .score_f_name = std::string(num_classes >= 2 ? "AUC" : "RMSE"),
                            .lossguide = false,
                            .booster = booster,
                            .accuracy = accuracy,
                            .time_tolerance = time_tolerance,
                            .interpretability = interpretability,
                            .labels = labels});
  // Set after the per-family settings were merged in, so the smaller values hold whatever those
  // settings say.
  m.set("n_estimators", 50);
  if (m.contains("max_depth") && is_tree_family(m.get("booster").as_string())) m.set("max_depth", 4);
  return m;
}

Value params_append_config(const Value& params) {
  const Value& booster = params.get("booster");
  static constexpr std::pair<const char*, const char*> kOverrides[] = {
      {"gbtree", "params_xgboost"},  {"gblinear", "params_gblinear"}, {"tensorflow", "params_tensorflow"},
      {"rulefit", "params_rulefit"}, {"lightgbm", "params_lightgbm"}, {"ftrl", "params_ftrl"},
  };
  // At most one entry matches. A family without one, such as "dart", gets its map back unchanged.
  for (const auto& [family, key] : kOverrides) {
    if (booster.is_string() && booster.as_string() == family)
      return core::dict_merge(params, dict_setting(key));
  }
  return params;
}

// Zero and negative counts both mean no GPU.
bool model_uses_gpu(const Value& params) {
  return params.get("n_gpus").as_double() > 0;
}

}  // namespace vennelcore::models
