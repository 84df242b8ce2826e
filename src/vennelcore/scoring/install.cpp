/*
 * Registers two callbacks with the experiment layer, each of which copies a request's fields into
 * the arguments of a scoring build and returns its result. The experiment code can thus start
 * these builds through its own setters, without calling the scoring layer by name.
 */
#include "vennelcore/scoring/install.h"

#include <filesystem>


#include "vennelcore/experiment/outputs/scoring_package_builder.h"
#include "vennelcore/experiment/outputs/vexo_builder.h"
#include "vennelcore/scoring/build.h"
#include "vennelcore/scoring/package_build.h"
#include "vennelcore/scoring/worker_tasks.h"

namespace vennelcore::scoring {

// The lambda captures nothing, so the registered builder keeps no state from start-up: paths,
// logger and runtime context all come from the request at each call.
void install_vexo_builder() {
  install_scoring_tasks();
  experiment::set_vexo_builder([](const experiment::VexoBuildRequest& r) {
    return build_vexo_pipeline(
        {.fitted_model_path = r.fitted_model_path,
         .force = false,
         .logger = r.logger,
         .tmp_dir_base = r.tmp_dir_base,
         .experiment_id = r.experiment_id,
         .tmp_dir = r.tmp_dir,
         .context = system::RundriverRuntimeContext::make(r.tmp_dir, r.experiment_id, r.tmp_dir, r.tmp_dir)});
  });
}

// Unlike the vexo builder, this one asks for a forced build. The class count is narrowed to int on
// the way, so it has to fit one.
void install_scoring_package_builder() {
  experiment::set_scoring_package_builder([](const experiment::ScoringPackageRequest& r) {
    return build_scoring_pipeline({.unfitted_pipeline_path = r.unfitted_pipeline_path,
                                   .fitted_model_path = r.fitted_model_path,
                                   .num_classes = static_cast<int>(r.num_classes),
                                   .force = true,
                                   .logger = r.logger,
                                   .tmp_dir_base = r.tmp_dir_base,
                                   .experiment_id = r.experiment_id,
                                   .time_series = r.time_series,
                                   .have_pred_contribs = r.have_pred_contribs});
  });
}

}  // namespace vennelcore::scoring
