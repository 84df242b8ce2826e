#pragma once
// The keyword holder around the XGBoost library calls: one keyword map
// travels through a model's fit and predict calls carrying both the
// library's options and the engine's own entries (context, task, temporary
// directory, counters, ...). `pop` takes the engine's 23 entries out of the
// map (the very map, held by reference) before a library call and `push`
// puts the same values back afterwards.
//
//   KwargsPreXgboost saved(kwargs);
//   saved.pop();
//   ... library call with kwargs ...
//   saved.push();

#include <array>
#include <string_view>

#include "vennelcore/core/value.h"

namespace vennelcore::models {

// The engine's entries, in the order pop takes them and push restores them.
inline constexpr std::array<std::string_view, 23> kEngineKwargs = {
    "context",
    "experiment_id",
    "description",
    "param",
    "task",
    "tmp_dir",
    "proc_type",
    "output_features_to_drop_more",
    "ngenes",
    "ngenes_max",
    "trigger_size",
    "reduce_count",
    "superproc_type",
    "uses_gpu",
    "worker_pids",
    "max_workers",
    "key",
    "target_transformer_class",
    "total_num_models_trained",
    "total_num_models_to_train",
    "data_uuid",
    "stalled_time_ref",
    "model_type",
};

class KwargsPreXgboost {
 public:
  explicit KwargsPreXgboost(ValueMap& kwargs) : kwargs_(&kwargs) {}

  // Moves the 23 entries into the holder (None for an absent one; a new empty
  // list for an absent "output_features_to_drop_more"). Returns the holder.
  KwargsPreXgboost& pop();
  // Writes all 23 back, absent ones included; RuntimeError before any pop.
  KwargsPreXgboost& push();

  // The value pop took for `key` (one of the 23).
  const Value& held(std::string_view key) const;

 private:
  ValueMap* kwargs_;
  std::array<Value, 23> values_{};
  bool popped_ = false;
};

}  // namespace vennelcore::models
