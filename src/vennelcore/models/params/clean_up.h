#pragma once
// Making a parameter map consistent with its family and the hardware, in
// place: keys of other families removed, tree settings filled and bounded,
// the tree method and GPU count chosen, the RuleFit limits applied, and a
// LightGBM objective turned into XGBoost's for the other families.

#include <array>
#include <string_view>

#include "vennelcore/core/value.h"

namespace vennelcore::models {

// LightGBM's regression and binary objectives ("regression" and "binary"
// stand twice: a uniform pick weights them double).
inline constexpr std::array<std::string_view, 7> kLinearObjectives = {
    "regression", "regression", "mae", "mape", "huber", "fair", "rmse"};
inline constexpr std::array<std::string_view, 3> kBinaryObjectives = {"binary", "binary", "xentropy"};

// `special` true turns hardware handling off: no tree method is chosen for
// the tree families and `n_gpus` is neither read nor written. A failure
// leaves the steps before it applied.
void clean_up_params(Value& param, bool special = false);
void clean_up_specialparams(Value& param);

}  // namespace vennelcore::models
