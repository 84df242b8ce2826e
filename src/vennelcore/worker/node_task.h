#pragma once
// What a request's child process runs: the pools' task that takes the task
// handle and the request's keyword arguments (both over the child's socket,
// never its command line or environment), turns on worker mode for the
// child alone, and runs the recipe. Its answer says whether the recipe
// raised (and with what text) and whether a final report already went out,
// so that the node reports a failure only once.

#include "vennelcore/core/value.h"
#include "vennelcore/pools/task_registry.h"

namespace vennelcore::worker {

inline constexpr const char* kNodeTaskName = "worker_node_task";
// The program's sub-command a request process runs (worker mode).
inline constexpr const char* kNodeTaskCommand = "node-task";

// kwargs {"task": the handle's value, "params": the keyword map}. Returns
// {"error": text or None, "final": bool}.
Value run_node_task(const pools::TaskCall& call);

inline constexpr pools::TaskEntry node_tasks[] = {
    VZ_TASK(kNodeTaskName, run_node_task),
};

// Writes the error's stack and its "Kind: text" line to standard error.
void print_error(const std::exception& e);

}  // namespace vennelcore::worker
