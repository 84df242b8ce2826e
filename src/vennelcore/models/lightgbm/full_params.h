#pragma once
// The full parameter set of the family's library estimator: the documented
// arguments of LightGBM's scikit-learn style regressor and classifier with
// their defaults, in one static table, merged under a parameter record.
// Nothing here starts a process or touches a booster.

#include <cstdint>
#include <span>
#include <string_view>

#include "vennelcore/core/value.h"

namespace vennelcore::models {

struct LgbNamedParam {
  std::string_view name;
  // The default as Python's literal text ("None", "0.1", "'gbdt'").
  std::string_view literal;
};

// The named arguments of the estimator, in the order its get_params lists them.
std::span<const LgbNamedParam> lightgbm_named_params();

// get_params of an estimator built from `record`: every named argument (the
// record's value, else its default), then the record's other entries.
// `num_classes` 1 is the regressor, anything else the classifier (their
// arguments are the same).
core::Value lightgbm_estimator_params(std::int64_t num_classes, const core::Value& record);

// A new map: a copy of `record` with the estimator's report written over it
// (keys the record lacks are appended). `record` is not changed; TypeError
// when it is not a dict.
core::Value lightgbm_full_params(std::int64_t num_classes, const core::Value& record);

}  // namespace vennelcore::models
