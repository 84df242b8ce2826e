// The final pipeline: fitted on the best individual of the search when the
// final-pipeline provider is installed; otherwise the log and the task say
// the phase is not available (and the fold files stay for whoever fits it).
#include <filesystem>
#include <set>

#include "vennelcore/config/config.h"
#include "vennelcore/experiment/driver_task.h"
#include "vennelcore/experiment/experiment_files.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/experiment/rundriver_phases.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/storage/remove.h"

namespace vennelcore::experiment {

void phase_final(const RundriverArgs& args, RundriverState& st) {
  if (task_aborted(st)) return;
  const auto& hooks = driver_hooks();
  Timer& timer = timer_of(st.timers, "Final pipeline training");
  if (!hooks.fit_final || !st.evolution.search_state) {
    logging::loggerwarning(st.logger, std::string(kFinalNotAvailable));
    send_warning(*st.task, st.setup.experiment_id, std::string(kFinalNotAvailable));
  } else {
    // The fold files and other temporary frames go, unless a debug setting keeps them.
    const auto& cfg = config::config();
    if (!cfg.get_bool("debug_feature_cache_files") && !cfg.get_bool("debug_final_feature_cache_files")) {
      logging::loggerinfo(
          st.logger, "Deleting temporary files from tuning and evolution before building final pipeline");
      storage::delete_temp_bin_files(st.setup.tmp_dir,
                                     {st.data.train_dt_path, st.data.test_dt_path.value_or("")});
    }
    status_message(st, "Fitting final model...");
    timer.start(0);
    FinalRequest req{evolution_request(args, st), st.evolution.search_state, st.data.valid_dt_path,
                     st.data.test_dt_path};
    st.final.result = hooks.fit_final(req);
    st.final.available = true;
    timer.stop(st.final.result.models_trained);
  }
}

}  // namespace vennelcore::experiment
