#pragma once
// The builds of a finished experiment's scoring pipelines as server jobs,
// which report only through the task handle and raise nothing but a failure
// of `failed` itself.
//
// The scoring package: the stored paths made absolute on the data
// directory, the experiment's logger, the contribution probe (in a one-task
// worker with `xgb_in_subprocess`), then a forced build; `done` with
// "model_key" and "scoring_pipeline_path" (the archive, relative to the data
// directory), or `failed` with "model_key" and "error" (a traceback text).
//
//   do_build_scoring_pipeline({.task = task, .model_key = "abc",
//                              .unfitted_pipeline_path = "vennel_experiment_abc/unfitted_pipeline.pickle",
//                              .fitted_model_path = "vennel_experiment_abc/fitted_model.pickle"});
#include <optional>
#include <string>

#include "vennelcore/core/value.h"
#include "vennelcore/experiment/driver/task.h"

namespace vennelcore::scoring {

struct ScoringPackageJob {
  experiment::RundriverTask& task;
  std::string model_key;
  std::string unfitted_pipeline_path;  // relative to the data directory, or absolute inside it
  std::string fitted_model_path;
  std::optional<std::string> summary_path{};  // none or "": no summary
  int num_classes = 1;
  bool time_series = false;
  Value config_overrides{};  // kept for the caller; the build does not read it
};

// The vexo pipeline of a saved fitted model built as a server job: the
// model's path made absolute on the data directory, a forced build with the
// model's folder as its temporary directory. `done` with "model_key" and
// "vexo_pipeline_path" (the archive relative to the data directory, "" when
// the model has a step without a vexo form), or `failed` with "model_key"
// and "error" (a traceback text).
struct VexoPipelineJob {
  experiment::RundriverTask& task;
  std::string model_key;
  std::string fitted_model_path;  // relative to the data directory, or absolute inside it
};
void do_build_vexo_pipeline(const VexoPipelineJob& job);
VexoPipelineJob vexo_pipeline_job_from(experiment::RundriverTask& task, const ValueMap& kwargs);

// Whether the experiment's stored final model (an ensemble or one model)
// gives per-feature contributions; errors of reading it reach the caller.
bool fitted_model_has_pred_contribs(const std::string& fitted_model_path);

// Returns nothing and raises nothing but a failure of `task.failed` itself.
void do_build_scoring_pipeline(const ScoringPackageJob& job);

// The job's arguments from a request's keyword map; a missing one is a
// TypeError naming it (before the job starts).
ScoringPackageJob scoring_package_job_from(experiment::RundriverTask& task, const ValueMap& kwargs);

}  // namespace vennelcore::scoring
