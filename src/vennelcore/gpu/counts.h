#pragma once
// How many GPUs an experiment and one model fit may use, and the first GPU
// id of a fit, from the number of visible GPUs and the settings
// `num_gpus_per_experiment`, `num_gpus_per_model` and `gpu_id_start`
// (an empty setting is null). Read afresh on every call: the driver switches
// GPUs off for a run by setting both counts to 0.

#include <optional>
#include <string>
#include <vector>

#include "vennelcore/core/value.h"

namespace vennelcore::gpu {

// The model families the per-model count knows, in this order.
const std::vector<std::string>& allowed_boosters();

// The three answers from explicit inputs (the functions below pass the
// live settings and `ngpus_vis`).
struct GpuCountInputs {
  int ngpus_vis = 0;
  Value num_gpus_per_experiment;  // null: all visible
  Value num_gpus_per_model;       // null: one per model
  Value gpu_id_start;             // null: 0
};
int num_gpus_per_experiment(const GpuCountInputs& in);
// AssertionError "booster=%s not in allowed_boosters=%s" for an unlisted
// booster while `num_gpus_per_model` has a value.
int num_gpus_per_model(const GpuCountInputs& in, const std::optional<std::string>& booster = std::nullopt);
int gpu_id(const GpuCountInputs& in);

GpuCountInputs live_count_inputs();
// The live settings with another number of visible GPUs (tables of tests).
GpuCountInputs live_count_inputs(int ngpus_vis);
int get_num_gpus_per_experiment();
int get_num_gpus_per_model(const std::optional<std::string>& booster = std::nullopt);
int get_gpu_id();

// The number of visible GPUs found at start-up.
int ngpus_vis();

}  // namespace vennelcore::gpu
