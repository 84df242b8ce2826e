#pragma once
// Mutation of one searched model parameter for the genetic search: a fresh
// draw for the same booster, its keys walked in random order, the first
// admissible differing key stepped (depth, leaves) or taken over, and the
// tree depth and leaves rewritten after a grow-policy or boosting-type switch.

#include <cstdint>

#include "vennelcore/core/value.h"
#include "vennelcore/models/params/draws.h"
#include "vennelcore/models/params/values.h"

namespace vennelcore::models {

// Changes `special_params` in place; false when no key qualified (the map
// is then unchanged).
bool perturb_xgb_special_parms(Value& special_params, std::int64_t ncols, const Knob& accuracy = {},
                               const Knob& time_tolerance = {}, const Knob& interpretability = {},
                               bool time_series = false, ParamRandom& rng = process_param_random());

// Rewrites `params_new`'s depth and leaves for a grow-policy switch from
// `params_old`; returns `params_new` (the same map).
Value depth_tofrom_leaves(const Value& params_old, Value& params_new);

}  // namespace vennelcore::models
