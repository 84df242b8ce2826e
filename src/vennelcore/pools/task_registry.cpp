/*
 * Keeps one process-wide table from task names to functions, guarded by a mutex and filled with
 * the built-in tasks on first use. Registration checks a whole table before adding any row, and
 * run_task looks a name up, then calls the function with the lock released, so a task may use the
 * registry itself.
 */
#include "vennelcore/pools/task_registry.h"

#include <mutex>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/fault_draw.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/pools/builtin_tasks.h"
#include "vennelcore/pools/messages.h"

namespace vennelcore::pools {

namespace {

struct Registry {
  std::mutex mutex;
  std::vector<TaskEntry> entries;
  bool seeded = false;
};

// The pointer leads into the vector, so it holds only under the lock and until the next insertion;
// find_task copies the function out before unlocking.
const TaskEntry* find_locked(const Registry& r, std::string_view name) {
  for (const TaskEntry& e : r.entries) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

void add_locked(Registry& r, std::span<const TaskEntry> table) {
  // Check the whole table first so that a clash adds nothing.
  for (std::size_t i = 0; i < table.size(); ++i) {
    const TaskEntry& row = table[i];
    if (row.fn == nullptr)
      throw ValueError(fmt::format(fmt::runtime(messages::kTaskWithoutFunction), row.name));
    const TaskEntry* old = find_locked(r, row.name);
    bool clash = old != nullptr && old->fn != row.fn;
    // Earlier rows of this table are not registered yet, so they are compared here: ("a", f)
    // followed by ("a", g) clashes at i = 1, j = 0.
    for (std::size_t j = 0; j < i && !clash; ++j) {
      clash = table[j].name == row.name && table[j].fn != row.fn;
    }
    if (clash) throw ValueError(fmt::format(fmt::runtime(messages::kTaskNameTaken), row.name));
  }
  for (const TaskEntry& row : table) {
    if (find_locked(r, row.name) == nullptr) r.entries.push_back(row);
  }
}

// Built on first use, never by a static initialiser.
Registry& registry() {
  static Registry r;
  // Released on return. Callers must fetch the registry before locking it themselves, as the mutex
  // is not recursive.
  std::lock_guard lock(r.mutex);
  if (!r.seeded) {
    r.seeded = true;
    add_locked(r, builtin_tasks());
  }
  return r;
}

}  // namespace

void register_tasks(std::span<const TaskEntry> table) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  add_locked(r, table);
}

TaskFn find_task(std::string_view name) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  const TaskEntry* e = find_locked(r, name);
  return e != nullptr ? e->fn : nullptr;
}

std::vector<std::string> registered_task_names() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  std::vector<std::string> names;
  names.reserve(r.entries.size());
  for (const TaskEntry& e : r.entries) names.emplace_back(e.name);
  return names;
}

Value run_task(std::string_view name, const TaskCall& call, std::uint32_t seed) {
  const TaskFn fn = find_task(name);
  if (fn == nullptr) throw KeyError(std::string(name));
  // Seeding follows the lookup, so an unknown name leaves the generators untouched.
  core::process_rng().seed(seed);
  const core::TaskAttemptScope attempt(call.attempt);
  return fn(call);
}

}  // namespace vennelcore::pools
