#pragma once
// Named tasks: what a pool runs. A worker process receives a task's name and
// looks it up here, so the owner and its workers (the same program) find the
// same code; the in-process pool runs the same entry.
//
// Each module keeps its tasks in one explicit table of `VZ_TASK` rows and
// adds it once at start-up:
//
//   Value fit_one_task(const pools::TaskCall& call);
//   inline constexpr pools::TaskEntry model_tasks[] = {
//       VZ_TASK("fit_one", fit_one_task),
//   };
//   pools::register_tasks(model_tasks);
//
// The pools' own tasks ("dummy_function", ...) are present from the first
// use of the registry.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vennelcore/core/value.h"

namespace vennelcore::pools {

// One call of a task: its positional arguments (a tuple or a list), its
// keyword map (a dict) and which try of a one-task call it is (0 the first,
// and for every task of other pools).
struct TaskCall {
  Value args{};
  Value kwargs{};
  std::int64_t attempt = 0;
};

using TaskFn = Value (*)(const TaskCall& call);

struct TaskEntry {
  std::string_view name{};
  TaskFn fn = nullptr;
};

#define VZ_TASK(task_name, task_fn)  \
  ::vennelcore::pools::TaskEntry {   \
    .name = task_name, .fn = task_fn \
  }

// Adds every row of `table`, in order. A name that is already registered
// with another function is a ValueError (and nothing of the table is added);
// adding the same row again does nothing, so a module may register twice.
void register_tasks(std::span<const TaskEntry> table);

// The function registered under `name`, or nullptr.
TaskFn find_task(std::string_view name);

// Registered names in registration order.
std::vector<std::string> registered_task_names();

// Runs task `name` as a pool runs it: the process generators are seeded with
// `seed` first, and the fault injections know the call's try. An unknown name is a KeyError naming the task.
Value run_task(std::string_view name, const TaskCall& call, std::uint32_t seed);

// The task that does nothing and returns 0 (the warm-up task).
inline constexpr std::string_view kDummyFunction = "dummy_function";

}  // namespace vennelcore::pools
