#pragma once
// The engine's one recipe: a whole experiment on this node for the master.
// The input files come down from the object store into the data directory,
// the experiment runs through the simple experiment API with a logger that
// also publishes on the experiment's Redis channel, the experiment directory
// goes up to the bucket "experiments", and Done carries the result record
// with master-relative paths (each checked to name an uploaded object).
//
// The request's arguments are checked first: `experiment_id` must equal the
// request key (it is set to the key when absent), `tmp_dir` must name the
// request's own experiment directory or a folder inside it, and
// `config_overrides` may not touch a protected setting.
//
// One final report per request: when the run has already reported its end
// (an abort, or a failure the run reported itself), the recipe stops there.

#include <filesystem>
#include <memory>
#include <optional>

#include "vennelcore/core/value.h"

namespace vennelcore::worker {

class Task;

void rundriver(const std::shared_ptr<Task>& task, ValueMap kwargs);
// The experiment directory of the task's key in the data directory: what
// the recipe makes and, when the run does not end Done, leaves behind.
std::optional<std::filesystem::path> rundriver_folder(const Task& task);

}  // namespace vennelcore::worker
