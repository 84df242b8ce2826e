#pragma once
// The scoring layer's jobs as recipes: the request's keyword map becomes the
// job's arguments, and the job reports through the request's handle.
#include <memory>

#include "vennelcore/core/value.h"

namespace vennelcore::worker {

class Task;

// "do_build_scoring_pipeline": the scoring package of a finished experiment.
void do_build_scoring_pipeline(const std::shared_ptr<Task>& task, ValueMap kwargs);
// "do_build_vexo_pipeline": the vexo pipeline of a saved fitted model.
void do_build_vexo_pipeline(const std::shared_ptr<Task>& task, ValueMap kwargs);

}  // namespace vennelcore::worker
