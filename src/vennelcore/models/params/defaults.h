#pragma once
// Default parameter maps of a model from the knobs, and the configured
// per-family overrides laid over them.
//
// A parameter map is a dict Value (keys keep their first-insertion order;
// laying B over A keeps A's places, B's values win, B's new keys follow).

#include <cstdint>
#include <optional>
#include <string>

#include "vennelcore/core/value.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/models/params/values.h"

namespace vennelcore::models {

struct ParamsAnyArgs {
  logging::LoggerArg logger{};
  std::int64_t num_classes = 1;
  // Required: no value is an AssertionError.
  std::optional<std::int64_t> seed{};
  bool disable_gpus = false;
  std::optional<std::string> score_f_name{};
  bool lossguide = false;
  // No value lets the availability rules choose.
  std::optional<std::string> booster{};
  Value monotonicity_constraints = false;
  Value silent{};
  bool dummy = false;
  Knob accuracy{};
  Knob time_tolerance{};
  Knob interpretability{};
  Value min_child_weight = 1.0;
  // A previous map of the same model (no value: none); loses `updater`,
  // `coordinate_selection` and `tolerance` unless the family is "gblinear".
  Value params_orig{};
  std::int64_t ensemble_level = 0;
  Shape train_shape{};
  Shape valid_shape{};
  // Accepted and not used.
  Value labels{};
};

// A new default map; logged through `logger` unless it ends up silent.
Value get_params_any(const ParamsAnyArgs& args);

// The quick default models' map: no GPUs, no log line, 50 trees, depth 4
// for the tree families.
Value get_params_quick(std::int64_t num_classes, std::int64_t seed,
                       const std::optional<std::string>& booster = {}, const Knob& accuracy = {},
                       const Knob& time_tolerance = {}, const Knob& interpretability = {},
                       const Value& labels = {});

// The linear model's own defaults (the "gblinear" entries of
// get_params_any, GPU updater when a GLM may use a GPU and `disable_gpus` is
// false): what a linear-model candidate takes in place of parameters that
// were drawn for another family.
Value gblinear_default_params(bool disable_gpus);

// The map with the override setting of its family laid over it
// (`params_xgboost` for "gbtree", `params_gblinear`, `params_tensorflow`,
// `params_rulefit`, `params_lightgbm`, `params_ftrl`); any other family
// ("dart" too) gets `params` itself back. KeyError without `booster`.
Value params_append_config(const Value& params);

// True when the map's `n_gpus` is above 0 (KeyError when absent).
bool model_uses_gpu(const Value& params);

}  // namespace vennelcore::models
