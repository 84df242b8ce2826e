#include "vennelcore/scoring/install.h"

#include "vennelcore/experiment/outputs/vexo_builder.h"
#include "vennelcore/scoring/build.h"

namespace vennelcore::scoring {

void install_vexo_builder() {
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

}  // namespace vennelcore::scoring
