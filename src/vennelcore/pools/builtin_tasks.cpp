/*
 * Adapts the model-library probes to the task signature and lists them by name beside a do-nothing
 * task, so that a registry can read the whole table through one span.
 */
#include "vennelcore/pools/builtin_tasks.h"

#include "vennelcore/utils/model_libraries.h"
#include "vennelcore/utils/model_loading.h"

namespace vennelcore::pools {

namespace {

Value have_pred_contribs_task(const TaskCall& call) {
  return Value(utils::have_pred_contribs_subprocess(call.args.at(0).as_string()));
}

Value have_lightgbm_task(const TaskCall&) {
  return utils::probe_answer_to_value(utils::get_have_lightgbm_subprocess());
}

// The first positional argument must be a string; it goes to the probe unchanged.
Value have_tensorflow_task(const TaskCall& call) {
  return utils::probe_answer_to_value(utils::get_have_tensorflow_subprocess(call.args.at(0).as_string()));
}

constexpr TaskEntry kBuiltinTasks[] = {
    VZ_TASK(kDummyFunction, dummy_function),
    VZ_TASK(utils::kHavePredContribsTask, have_pred_contribs_task),
    VZ_TASK(utils::kHaveLightgbmTask, have_lightgbm_task),
    VZ_TASK(utils::kHaveTensorflowTask, have_tensorflow_task),
};

}  // namespace

Value dummy_function(const TaskCall&) {
  return Value(0);
}

// The span views a constant array with static storage, so it stays valid after the call and owns
// nothing.
std::span<const TaskEntry> builtin_tasks() {
  return kBuiltinTasks;
}

}  // namespace vennelcore::pools
