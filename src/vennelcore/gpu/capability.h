#pragma once
// What the GPUs can do, from their compute capability, asked afresh on
// every call.

#include <string>

namespace vennelcore::gpu {

// Every GPU reaches capability 3.5 (false when none is reported or the
// query fails).
bool is_gpu_capability_enough();
// Capability enough and at least one visible GPU.
bool can_do_gpus();
// Every GPU has a major capability of 6 or more (true with none reported).
bool gpu_atleast_pascal();
bool gpu_cando_double_accumulation();
// The first GPU's architecture: "Kepler", "Maxwell", "Pascal", "Volta",
// "Unknown"; "UnknownException" for a short answer. A failing query throws.
std::string get_compute_capability_string();

}  // namespace vennelcore::gpu
