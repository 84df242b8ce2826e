#pragma once
// The model families an experiment may try, each with the tree updater and
// tree method a model of that family uses.

#include <string>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/models/params/values.h"

namespace vennelcore::models {

// (booster, updater, tree method); the updater is no value where the map's
// updater is not one of the eight tree updaters.
struct ModelChoice {
  std::string booster;
  Value updater;
  std::string tree_method;
  bool operator==(const ModelChoice& o) const {
    return booster == o.booster && py_equal(updater, o.updater) && tree_method == o.tree_method;
  }
};

struct BoosterUpdaterList {
  std::vector<ModelChoice> choices;
  std::vector<std::string> boosters;
};

// Never empty: with no family allowed, the fallback `default_booster`
// ("gbtree", "lightgbm" or "dart"; "lightgbm" for any other value). With
// `report`, logs why XGBoost or RuleFit is left out for data size.
BoosterUpdaterList get_booster_updater_list(const Value& param, const Knob& accuracy,
                                            const Knob& time_tolerance, const Knob& interpretability,
                                            const Shape& train_shape = {}, const Shape& test_shape = {},
                                            const Shape& valid_shape = {},
                                            const logging::LoggerArg& logger = {}, bool report = false);

}  // namespace vennelcore::models
