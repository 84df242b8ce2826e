#pragma once
// Points the pools' GPU table (hooks.h) and GPU stall figure at the GPU
// module, registers the GPU tasks (the native queries and the persistence
// probe, run in one-task children), gives the GPU module the one-task call
// and the host checks the process module's command runner. Called by
// install_process_hooks, so programs and worker mode get it alike.

namespace vennelcore::pools {

void install_gpu_hooks();

}  // namespace vennelcore::pools
