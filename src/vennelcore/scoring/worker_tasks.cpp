/*
 * Runs the scoring step that reads a fitted model as a named task in a one-task worker. The
 * calling side packs paths and an optional id into a tuple; the task unpacks them by position,
 * builds a runtime context and hands everything to the helper builder. Both sides must therefore
 * agree on the order of the values. install_scoring_tasks registers the task under the name the
 * caller passes, so it belongs at start-up, ahead of such a call.
 */
#include "vennelcore/scoring/worker_tasks.h"

#include <filesystem>

#include "vennelcore/config/config.h"
#include "vennelcore/pools/onetask.h"
#include "vennelcore/pools/task_registry.h"
#include "vennelcore/scoring/build.h"
#include "vennelcore/scoring/package_job.h"
#include "vennelcore/system/runtime_context.h"
#include "vennelcore/utils/model_loading.h"

namespace vennelcore::scoring {

namespace {

std::shared_ptr<system::RundriverRuntimeContext> context_for(const std::string& fitted_model_path,
                                                             const std::string& tmp_dir,
                                                             const std::optional<std::string>& id) {
  // With no tmp_dir, a model at "/a/b/m.bin" gives "/a/b"; the same folder then fills all three
  // directory arguments of the context.
  const std::string dir =
      tmp_dir.empty() ? std::filesystem::path(fitted_model_path).parent_path().string() : tmp_dir;
  return system::RundriverRuntimeContext::make(dir, id, dir, dir);
}

// (model, schema, destination, file name, tmp_dir, experiment id or None)
Value vexo_helper_task(const pools::TaskCall& call) {
  const Value& a = call.args;
  // A null sixth value stands for "no id" and becomes nullopt, the reverse of what
  // build_vexo_pipeline_in_worker does when it packs the tuple.
  const std::optional<std::string> id =
      a.at(5).is_null() ? std::nullopt : std::optional<std::string>(a.at(5).as_string());
  build_vexo_pipeline_helper(logging::LoggerArg(), a.at(0).as_string(), a.at(1).as_string(), a.at(2).as_string(),
                             a.at(3).as_string(), context_for(a.at(0).as_string(), a.at(4).as_string(), id));
  return Value();
}

constexpr pools::TaskEntry kScoringTasks[] = {
    VZ_TASK(kVexoHelperTask, vexo_helper_task),
};

}  // namespace

void install_scoring_tasks() {
  pools::register_tasks(kScoringTasks);
  utils::set_pred_contribs_reader(&fitted_model_has_pred_contribs);
}

bool model_steps_in_worker() {
  // The setting is looked up on each call, not cached.
  return config::config().get("xgb_in_subprocess").truthy();
}

void build_vexo_pipeline_in_worker(const logging::LoggerArg& logger, const std::string& fitted_model_path,
                                   const std::string& schema_path, const std::string& vexo_dest_dir,
                                   const std::string& vexo_file_name, const std::string& tmp_dir,
                                   const std::optional<std::string>& experiment_id) {
  pools::call_subprocess_onetask(
      {.func = kVexoHelperTask,
       .args = Value::tuple({Value(fitted_model_path), Value(schema_path), Value(vexo_dest_dir), Value(vexo_file_name),
                             Value(tmp_dir), experiment_id ? Value(*experiment_id) : Value()}),
       .logger = logger});
}

}  // namespace vennelcore::scoring
