// Tuning before the search. The backend, target-transform and parameter
// tuners, the shift check and the brain import are not part of this build:
// each takes the path it has when switched off, and the log says so.
#include "vennelcore/core/errors.h"
#include "vennelcore/experiment/experiment_files.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/experiment/rundriver_phases.h"
#include "vennelcore/experiment/status_files.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::experiment {

void phase_tuning(const RundriverArgs& args, RundriverState& st) {
  timer_of(st.timers, "Data preparation").stop(0);
  set_stage(st, "rundriver:tuning");
  timer_of(st.timers, "Model and feature tuning").start(0);
  logging::loggerinfo(st.logger, std::string(kTuningNotAvailable));
  if (args.check_distribution_shift && st.test_dt)
    logging::loggerinfo(st.logger, std::string(kShiftNotAvailable));
  if (args.time_column || args.detect_time_series)
    logging::loggerinfo(st.logger, std::string(kTimeSeriesNotAvailable));
  write_text_atomically(files::in_dir(st.setup.tmp_dir, files::kTargetTransformLeaderboard),
                        "Target Transform tuning leaderboard: No tuning performed\n");
  timer_of(st.timers, "Model and feature tuning").stop(0);
  if (args.only_do_autotune) throw NoError(std::string(kOnlyAutotuneDone));
}

}  // namespace vennelcore::experiment
