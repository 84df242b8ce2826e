/*
 * Supplies recipes that end a run in the ways a node has to cope with: a report, a thrown error, a
 * killed process, a long wait and an interruption. The table ties each recipe's name to its
 * function, and register_test_recipes hands that table to the registry, so it must run before a
 * test asks for one of the names. A recipe reports through task->done; the ones that throw or die
 * first leave no report of their own.
 */
#include "test_recipes.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/storage/paths.h"
#include "vennelcore/worker/recipes.h"
#include "vennelcore/worker/task.h"

namespace vennelcore::worker::testing {

namespace {

void ok(const std::shared_ptr<Task>& task, ValueMap kw) {
  task->done(ValueMap{{"key", task->key}, {"echo", Value(kw)}});
}

void raise_error(const std::shared_ptr<Task>&, ValueMap) {
  throw ValueError("recipe went wrong");
}

// SIGKILL cannot be caught, so no handler or destructor runs and nothing is reported from this
// process.
void crash(const std::shared_ptr<Task>&, ValueMap) {
  ::kill(::getpid(), SIGKILL);
}

void sleep_for(const std::shared_ptr<Task>& task, ValueMap kw) {
  // Without `seconds` the wait is 30 s; a value of 0.2 waits 200 ms.
  const double s = Value(kw).get("seconds", Value(30.0)).as_double();
  std::this_thread::sleep_for(std::chrono::duration<double>(s));
  task->done(ValueMap{{"key", task->key}});
}

// "sleep" in a folder of its own under the data directory, the experiment
// directory of the key.
std::optional<std::filesystem::path> key_folder(const Task& task) {
  return std::filesystem::path(config::config().get_string("data_directory")) /
         storage::experiment_dir_name(task.key);
}

void sleep_in_folder(const std::shared_ptr<Task>& task, ValueMap kw) {
  std::filesystem::create_directories(*key_folder(*task) / "user_data");
  // The run's logs, beside the folder as an experiment's are.
  logging::ExperimentLoggerOptions o;
  o.experiment_id = task->key;
  o.experiment_tmp_dir = *key_folder(*task);
  logging::loggerinfo(logging::make_experiment_logger(o), "sleeping in the folder");
  // The report comes from sleep_for, so `seconds` works here too.
  sleep_for(task, std::move(kw));
}

// An interruption that leaves the run (the run itself reports nothing).
void interrupted(const std::shared_ptr<Task>&, ValueMap) {
  throw Interrupted("Interrupted by SIGTERM");
}

void done_then_raise(const std::shared_ptr<Task>& task, ValueMap) {
  task->done(ValueMap{{"key", task->key}});
  throw RuntimeError("after done");
}

inline constexpr RecipeEntry test_recipes[] = {
    {.name = "ok", .fn = ok},
    {.name = "raise", .fn = raise_error},
    {.name = "crash", .fn = crash},
    {.name = "sleep", .fn = sleep_for},
    {.name = "sleep_in_folder", .fn = sleep_in_folder, .folder = key_folder},
    {.name = "done_then_raise", .fn = done_then_raise},
    {.name = "interrupted", .fn = interrupted},
};

}  // namespace

void register_test_recipes() {
  register_recipes(test_recipes);
}

}  // namespace vennelcore::worker::testing
