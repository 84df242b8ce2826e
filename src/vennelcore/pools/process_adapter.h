#pragma once
// Points the pools' process-control table (hooks.h) at the process-control
// module, registers its task wrapper "traced_func" (args[0]: the wrapped
// task's name) and gives it the one-task call for its protected re-runs. In
// a worker it also gives process control the pool's diagnostics directory.
// Call once at start-up (the programs and worker mode do).

namespace vennelcore::pools {

void install_process_hooks();

}  // namespace vennelcore::pools
