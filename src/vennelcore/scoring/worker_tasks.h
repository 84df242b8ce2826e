#pragma once
// The scoring builds' step that reads a fitted model, as a one-task worker
// task: with `xgb_in_subprocess` on it runs in a fresh worker process, so
// the model libraries never start in the builder's own process. Only paths
// cross; the worker writes its results into files. (The contribution probe
// is the model-loading one, `utils::have_pred_contribs`, whose worker reads
// fitted models through the reader installed here.)
#include <optional>
#include <string>

#include "vennelcore/logging/helpers.h"

namespace vennelcore::scoring {

inline constexpr const char* kVexoHelperTask = "build_vexo_pipeline_helper";
// Adds the tasks to the pools' registry and the fitted-model reader to the
// contribution probe (start-up, every program).
void install_scoring_tasks();

// Whether the model-reading steps go to a worker (`xgb_in_subprocess`).
bool model_steps_in_worker();

// `build_vexo_pipeline_helper` in a one-task worker; the worker's context
// is made from `tmp_dir` (the model's folder when empty) and the id.
void build_vexo_pipeline_in_worker(const logging::LoggerArg& logger, const std::string& fitted_model_path,
                                   const std::string& schema_path, const std::string& vexo_dest_dir,
                                   const std::string& vexo_file_name, const std::string& tmp_dir,
                                   const std::optional<std::string>& experiment_id);

}  // namespace vennelcore::scoring
