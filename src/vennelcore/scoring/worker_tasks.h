#pragma once
// The scoring builds' steps that read a fitted model, as one-task worker
// tasks: with `xgb_in_subprocess` on they run in a fresh worker process, so
// the model libraries never start in the builder's own process. Only paths
// cross; the worker writes its results into files (the pipeline) or answers
// with a flag (the contribution probe).
#include <optional>
#include <string>

#include "vennelcore/logging/helpers.h"

namespace vennelcore::scoring {

inline constexpr const char* kVexoHelperTask = "build_vexo_pipeline_helper";
inline constexpr const char* kPredContribsTask = "scoring_fitted_model_has_pred_contribs";

// Adds the tasks to the pools' registry (start-up, every program).
void install_scoring_tasks();

// Whether the model-reading steps go to a worker (`xgb_in_subprocess`).
bool model_steps_in_worker();

// `build_vexo_pipeline_helper` in a one-task worker; the worker's context
// is made from `tmp_dir` (the model's folder when empty) and the id.
void build_vexo_pipeline_in_worker(const logging::LoggerArg& logger, const std::string& fitted_model_path,
                                   const std::string& schema_path, const std::string& vexo_dest_dir,
                                   const std::string& vexo_file_name, const std::string& tmp_dir,
                                   const std::optional<std::string>& experiment_id);

// `fitted_model_has_pred_contribs` in a worker when `xgb_in_subprocess` is on, else here.
bool probe_pred_contribs(const std::string& fitted_model_path);

}  // namespace vennelcore::scoring
