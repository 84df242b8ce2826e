#pragma once
// Random family-specific parameters for the tuning population and the
// genetic search. One call draws in a fixed order: the shared candidate
// lists (no draws), the family steps (picks through get_one with the
// numeric generator, uniform choices with the general one), each ending
// with one sample of its family tuning list, then the closing clean-up
// with hardware handling off.

#include <cstdint>
#include <optional>
#include <string>

#include "vennelcore/core/value.h"
#include "vennelcore/models/params/draws.h"
#include "vennelcore/models/params/values.h"

namespace vennelcore::models {

struct RandomParamsArgs {
  bool get_best = false;
  std::string booster = "gbtree";
  Knob time_tolerance{};
  // Required in practice: accuracy, train_shape and ncol_effective fail at
  // their first use when missing, before any draw.
  std::optional<double> accuracy{};
  std::optional<double> imbalance_ratio{};
  Shape train_shape{};
  std::optional<double> ncol_effective{};
  // The map the draw replaces (no value: none).
  Value params_orig{};
  bool time_series = false;
  std::optional<std::int64_t> ensemble_level{};
};

Value get_random_specialparams(const RandomParamsArgs& args, ParamRandom& rng = process_param_random());

// The two depth mappings of the draw: gamma candidates for a tree depth,
// and 2 ** depth as an integer.
Value::List gamma_list_map(const Value& depth);
std::int64_t max_leaves_map(const Value& depth);

}  // namespace vennelcore::models
