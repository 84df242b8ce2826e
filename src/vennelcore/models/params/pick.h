#pragma once
// Picking values out of candidate lists, sampling and enumerating tuning
// lists, and the final learning rate and tree count of an ensemble level.

#include <cstdint>
#include <string_view>

#include "vennelcore/core/value.h"
#include "vennelcore/models/params/draws.h"

namespace vennelcore::models {

// One element of `input_list`. With `get_best`, `best_type` "max", "min"
// (the first of equal extremes), "first", "last" or "middle" (position
// n / 2) decides and nothing is drawn; any other best type, and random
// mode, take one numeric draw of a position.
Value get_one(const Value::List& input_list, bool get_best = false, std::string_view best_type = "max",
              ParamRandom& rng = process_param_random());

// One candidate per non-empty list of a variable-parameter map, in the
// map's order, each a general uniform choice; empty lists take no draw.
Value parameter_sample(const Value& variable_param, ParamRandom& rng = process_param_random());
// Every combination of the candidate lists: keys in ascending order, the
// last key's list varying fastest.
Value::List parameter_combinations(const Value& variable_param);

// Levels 1, 2, 3: min(max_learning_rate, 5, 4, 3 x min_learning_rate_final);
// any other level: min_learning_rate_final.
Value get_learning_rate_final(std::int64_t ensemble_level);
// Levels 1, 2, 3: 0.4, 0.6, 0.8 x max_nestimators (truncated); above: the
// setting itself. A level of 0 or less is an AssertionError.
std::int64_t get_n_estimators_final(std::int64_t ensemble_level);

}  // namespace vennelcore::models
