#include "vennelcore/models/xgboost/params.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <span>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/models/messages.h"
#include "vennelcore/models/xgboost/kwargs.h"

namespace vennelcore::models {

namespace {

using core::Value;

enum class Default { none, n_estimators, missing, false_, objective };

struct NamedParam {
  std::string_view name;
  Default fallback = Default::none;
};

// The wrapper's named arguments in the order its get_params lists them: the
// objective (and for the classifier the label-encoder switch) first, then the
// base arguments sorted by name.
constexpr NamedParam kBaseParams[] = {
    {.name = "base_score"},
    {.name = "booster"},
    {.name = "callbacks"},
    {.name = "colsample_bylevel"},
    {.name = "colsample_bynode"},
    {.name = "colsample_bytree"},
    {.name = "early_stopping_rounds"},
    {.name = "enable_categorical", .fallback = Default::false_},
    {.name = "eval_metric"},
    {.name = "feature_types"},
    {.name = "gamma"},
    {.name = "gpu_id"},
    {.name = "grow_policy"},
    {.name = "importance_type"},
    {.name = "interaction_constraints"},
    {.name = "learning_rate"},
    {.name = "max_bin"},
    {.name = "max_cat_threshold"},
    {.name = "max_cat_to_onehot"},
    {.name = "max_delta_step"},
    {.name = "max_depth"},
    {.name = "max_leaves"},
    {.name = "min_child_weight"},
    {.name = "missing", .fallback = Default::missing},
    {.name = "monotone_constraints"},
    {.name = "n_estimators", .fallback = Default::n_estimators},
    {.name = "n_jobs"},
    {.name = "num_parallel_tree"},
    {.name = "predictor"},
    {.name = "random_state"},
    {.name = "reg_alpha"},
    {.name = "reg_lambda"},
    {.name = "sampling_method"},
    {.name = "scale_pos_weight"},
    {.name = "subsample"},
    {.name = "tree_method"},
    {.name = "validate_parameters"},
    {.name = "verbosity"},
};

// Entries the wrapper keeps for itself; they never reach the library.
constexpr std::string_view kWrapperOnly[] = {
    "importance_type",
    "kwargs",
    "missing",
    "n_estimators",
    "use_label_encoder",
    "enable_categorical",
    "early_stopping_rounds",
    "callbacks",
    "feature_types",
};

// The engine's own entries of a model's parameter map.
// The parameter policy also writes its scorer, its early-stopping extras and
// two switches of older library versions, and the GLM's regularisation path
// (the path search walks it; the library fits one step at a time), and the
// tuning's marks of where an individual's parameters came from and of its
// gene and feature counts, and the GLM's coordinate order (the library's
// linear booster keeps its own, cyclic, order); they mean nothing to the
// library.
constexpr std::string_view kEngineOnly[] = {"num_classes",
                                            "labels",
                                            "monotonicity_constraints",
                                            "score_f_name",
                                            "early_stopping_threshold",
                                            "early_stopping_limit",
                                            "debug_verbose",
                                            "silent",
                                            "n_lambda",
                                            "min_lambda_fraction",
                                            "coordinate_selection",
                                            "model_origin",
                                            "ngene",
                                            "ngenes_min",
                                            "ngenes_max",
                                            "nfeature",
                                            "nfeatures_min",
                                            "nfeatures_max"};

// The "lightgbm" family's own settings, which the parameter policy writes
// into every map; the library knows none of them and warns about each
// ("Parameters: { ... } are not used"), once per booster, on the console
// when a final model is loaded.
// Imbalanced data, a fair loss and a metric of its own name come with
// "is_unbalance", "fair_c" and "metric".
constexpr std::string_view kLightgbmOnly[] = {"boosting_type",  "min_child_samples", "min_data_in_bin",
                                              "min_data",       "max_drop",          "num_leaves",
                                              "subsample_freq", "subsample_for_bin", "min_split_gain",
                                              "is_unbalance",   "fair_c",            "metric"};

// Settings only the dart booster reads; the others warn about each.
constexpr std::string_view kDartOnly[] = {"rate_drop", "skip_drop", "one_drop", "sample_type",
                                          "normalize_type"};

// Tree-booster settings a linear booster ignores; the library warns about
// each one it is handed, so a linear model's map keeps them to itself.
constexpr std::string_view kTreeOnly[] = {"colsample_bylevel",
                                          "colsample_bynode",
                                          "colsample_bytree",
                                          "gamma",
                                          "grow_policy",
                                          "max_bin",
                                          "max_cat_threshold",
                                          "max_cat_to_onehot",
                                          "max_delta_step",
                                          "max_depth",
                                          "max_leaves",
                                          "min_child_weight",
                                          "monotone_constraints",
                                          "num_parallel_tree",
                                          "predictor",
                                          "sampling_method",
                                          "subsample",
                                          "tree_method"};

// The objectives that weigh positive rows by `scale_pos_weight`; every other
// objective (the multi-class ones among them) has no such setting, and the
// library warns about it at each fit.
constexpr std::string_view kPosWeightObjectives[] = {"reg:squarederror",    "reg:linear",
                                                     "reg:squaredlogerror", "reg:logistic",
                                                     "binary:logistic",     "binary:logitraw"};

// Settings that exist only for GPU training and prediction.
constexpr std::string_view kGpuOnly[] = {"gpu_id", "n_gpus", "single_precision_histogram",
                                         "deterministic_histogram"};

struct CpuValue {
  std::string_view key;
  std::string_view gpu;
  std::string_view cpu;
};

constexpr CpuValue kCpuValues[] = {
    {.key = "tree_method", .gpu = "gpu_hist", .cpu = "hist"},
    {.key = "predictor", .gpu = "gpu_predictor", .cpu = "cpu_predictor"},
    {.key = "sampling_method", .gpu = "gradient_based", .cpu = "uniform"},
    {.key = "updater", .gpu = "grow_gpu_hist", .cpu = "grow_quantile_histmaker"},
    {.key = "updater", .gpu = "grow_gpu_approx", .cpu = "grow_histmaker"},
    {.key = "updater", .gpu = "gpu_coord_descent", .cpu = "coord_descent"},
};

// Values the library has renamed. The engine's maps keep the former name,
// which their text forms (cache keys, stored parameters, reports) hold; the
// library is handed the current one, so it does not warn at every fit.
struct RenamedValue {
  std::string_view key;
  std::string_view former;
  std::string_view current;
};

constexpr RenamedValue kRenamedValues[] = {
    {.key = "objective", .former = "reg:linear", .current = "reg:squarederror"},
};

bool in(std::string_view name, std::span<const std::string_view> list) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

Value default_of(XgbKind kind, Default d) {
  switch (d) {
    case Default::n_estimators:
      return Value(std::int64_t{100});
    case Default::missing:
      return Value(std::numeric_limits<double>::quiet_NaN());
    case Default::false_:
      return Value(false);
    case Default::objective:
      return Value(std::string(xgb_default_objective(kind)));
    case Default::none:
      break;
  }
  return Value::none();
}

std::string one_cpu_value(std::string_view key, std::string_view value) {
  for (const auto& row : kCpuValues) {
    if (row.key == key && row.gpu == value) return std::string(row.cpu);
  }
  return std::string(value);
}

std::string library_text(std::string_view key, const Value& v) {
  if (v.is_dict() || v.is_bytes() || v.is_object()) {
    throw TypeError(fmt::format(fmt::runtime(messages::kBadParamValue), key, v.type_name()));
  }
  return core::py_str(v);
}

}  // namespace

std::string_view xgb_kind_name(XgbKind kind) {
  return kind == XgbKind::regressor ? "XGBRegressor" : "XGBClassifier";
}

std::string_view xgb_default_objective(XgbKind kind) {
  return kind == XgbKind::regressor ? "reg:squarederror" : "binary:logistic";
}

bool xgb_is_named_param(XgbKind kind, std::string_view name) {
  if (name == "objective") return true;
  if (kind == XgbKind::classifier && name == "use_label_encoder") return true;
  return std::any_of(std::begin(kBaseParams), std::end(kBaseParams),
                     [&](const NamedParam& p) { return p.name == name; });
}

XgbSettings xgb_settings(XgbKind kind, const Value& given) {
  XgbSettings s;
  auto& named = s.named.as_dict();
  named.set(Value("objective"), default_of(kind, Default::objective));
  if (kind == XgbKind::classifier) named.set(Value("use_label_encoder"), Value::none());
  for (const auto& p : kBaseParams) named.set(Value(std::string(p.name)), default_of(kind, p.fallback));
  if (!given.is_null()) xgb_set_params(kind, s, given);
  return s;
}

void xgb_set_params(XgbKind kind, XgbSettings& settings, const Value& changes) {
  for (const auto& [key, value] : changes.as_dict()) {
    const std::string& name = key.as_string();
    if (xgb_is_named_param(kind, name)) {
      settings.named.as_dict().set(key, value);
    } else {
      settings.kwargs.as_dict().set(key, value);
    }
  }
}

Value xgb_get_params(const XgbSettings& settings) {
  Value out = Value::dict();
  for (const auto& [k, v] : settings.named.as_dict()) out.as_dict().set(k, v);
  for (const auto& [k, v] : settings.kwargs.as_dict()) out.as_dict().set(k, v);
  return out;
}

std::string xgb_library_value(std::string_view key, std::string_view value) {
  std::string text = xgb_cpu_value(key, value);
  for (const auto& row : kRenamedValues) {
    if (row.key == key && row.former == text) return std::string(row.current);
  }
  return text;
}

std::string xgb_cpu_value(std::string_view key, std::string_view value) {
  if (xgb_is_gpu_only_key(key)) return {};
  if (key != "updater") return one_cpu_value(key, value);
  // A comma-separated sequence of updaters: each one on its own.
  std::string out;
  size_t start = 0;
  while (start <= value.size()) {
    size_t comma = value.find(',', start);
    if (comma == std::string_view::npos) comma = value.size();
    if (!out.empty()) out += ',';
    out += one_cpu_value(key, value.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

bool xgb_is_gpu_only_key(std::string_view key) {
  return in(key, kGpuOnly);
}

XgbParamPairs xgb_library_params(const Value& params) {
  XgbParamPairs out;
  std::vector<std::string> metrics;
  const Value* booster = params.as_dict().find(Value("booster"));
  const std::string kind = booster && booster->is_string() ? booster->as_string() : std::string();
  const bool linear = kind == "gblinear";
  const bool dart = kind == "dart";
  const Value* objective = params.as_dict().find(Value("objective"));
  const bool no_pos_weight =
      objective && objective->is_string() && !in(objective->as_string(), kPosWeightObjectives);
  for (const auto& [key, value] : params.as_dict()) {
    const std::string& name = key.as_string();
    if (in(name, kWrapperOnly) || in(name, kEngineOnly) || in(name, kEngineKwargs) || in(name, kLightgbmOnly) ||
        xgb_is_gpu_only_key(name))
      continue;
    if (linear && in(name, kTreeOnly)) continue;
    if (!dart && in(name, kDartOnly)) continue;
    if (no_pos_weight && name == "scale_pos_weight") continue;
    if (value.is_null() || value.is_callable()) continue;
    if (name == "validate_parameters") continue;  // always on, set last
    if (name == "eval_metric" && value.is_sequence()) {
      for (const auto& m : value.as_sequence()) metrics.push_back(library_text(name, m));
      continue;
    }
    std::string text = library_text(name, value);
    if (value.is_string()) text = xgb_library_value(name, text);
    if (name == "eval_metric") {
      metrics.push_back(std::move(text));
      continue;
    }
    out.emplace_back(name, std::move(text));
  }
  for (auto& m : metrics) out.emplace_back("eval_metric", std::move(m));
  out.emplace_back("validate_parameters", "True");
  return out;
}

void limit_monotone_tree_leaves(XgbParamPairs& pairs) {
  const auto find = [&pairs](std::string_view key) -> std::string* {
    for (auto& [k, v] : pairs)
      if (k == key) return &v;
    return nullptr;
  };
  const auto number = [&find](std::string_view key, std::int64_t fallback) {
    const std::string* v = find(key);
    if (!v) return fallback;
    try {
      return static_cast<std::int64_t>(std::stod(*v));
    } catch (const std::exception&) {
      return fallback;
    }
  };
  const std::string* constraints = find("monotone_constraints");
  if (!constraints || constraints->find_first_of("0123456789") == std::string::npos) return;
  const std::string* method = find("tree_method");
  if (!method || (*method != "hist" && *method != "approx")) return;
  if (const std::string* booster = find("booster"); booster && *booster == "gblinear") return;
  // The leaves a tree can reach: 2^max_depth for a limited depth (a
  // depthwise tree's default depth is 6), max_leaves where it is above 0.
  const std::string* policy = find("grow_policy");
  const bool lossguide = policy && *policy == "lossguide";
  const std::int64_t depth = number("max_depth", lossguide ? 0 : 6);
  const std::int64_t leaves = number("max_leaves", 0);
  std::int64_t reach = INT64_MAX;
  if (depth > 0 && depth < 62) reach = std::int64_t{1} << depth;
  if (leaves > 0) reach = std::min(reach, leaves);
  if (reach <= kMonotoneTreeMaxLeaves) return;
  const std::string capped = std::to_string(kMonotoneTreeMaxLeaves);
  if (std::string* v = find("max_leaves")) {
    *v = capped;
  } else {
    // Before "validate_parameters", which stays last.
    auto at = pairs.end();
    if (!pairs.empty() && pairs.back().first == "validate_parameters") --at;
    pairs.insert(at, {"max_leaves", capped});
  }
}

}  // namespace vennelcore::models
