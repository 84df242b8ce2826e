#include "vennelcore/usage/install.h"

#include "vennelcore/experiment/driver/usage_hooks.h"
#include "vennelcore/usage/events.h"
#include "vennelcore/usage/tracker.h"

namespace vennelcore::usage {

void install_usage_hooks() {
  experiment::set_usage_hooks(experiment::UsageHooks{
      .track_start =
          [](const experiment::UsageStart& s) {
            return track_rundriver_start(RundriverStart{.classification = s.classification,
                                                        .num_dropped_cols = s.num_dropped_cols,
                                                        .disable_gpus = s.disable_gpus,
                                                        .accuracy = s.accuracy,
                                                        .ttime = s.time,
                                                        .interpretability = s.interpretability});
          },
      .track_preview = [](const std::string& msg) { track_rundriver_preview(msg); },
      .track_summary = [](const std::string& msg) { track_rundriver_summary(msg); },
      .track_score = [](std::int64_t iter_num, const std::string& score_f_name, std::optional<double> valid,
                        std::optional<double> test) { track_rundriver_score(iter_num, score_f_name, valid, test); },
      .track_aborted = [](std::int64_t t0) { track_rundriver_aborted(t0); },
      .track_stopped = [](std::int64_t t0) { track_rundriver_stopped(t0); },
      .track_success = [](std::int64_t t0) { track_rundriver_success(t0); },
      .track_failed =
          [](const experiment::UsageFailure& f, std::int64_t t0) {
            track_rundriver_failed(ExceptionInfo{.type_name = f.kind, .message = f.message, .traceback = f.traceback},
                                   t0);
          },
      .reinit = [](const std::shared_ptr<logging::Logger>& logger) { reinit_in_subprocess(logging::LoggerArg(logger)); },
  });
}

}  // namespace vennelcore::usage
