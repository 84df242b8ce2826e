// The result record: built, announced through the one completion message
// of the task, and saved as "rundriver_result.pickle".
#include "vennelcore/experiment/driver_task.h"
#include "vennelcore/experiment/experiment_files.h"
#include "vennelcore/experiment/rundriver_phases.h"
#include "vennelcore/experiment/usage_hooks.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/storage/object.h"

namespace vennelcore::experiment {

namespace {

// The outcome's hits, only for a caller that gave its start time; a failing
// hook is logged and never changes the outcome.
void track_outcome(const RundriverArgs& args, RundriverState& st, bool aborted) {
  if (!args.start_time_millis) return;
  const auto& h = usage_hooks();
  const std::int64_t t0 = *args.start_time_millis;
  const auto& fr = st.final.result;
  auto guarded = [&st](const auto& fn, auto&&... a) {
    if (!fn) return;
    try {
      fn(a...);
    } catch (const std::exception& e) {
      logging::loggerwarning(st.logger, e.what());
    }
  };
  if (aborted) {
    guarded(h.track_score, st.evolution.iter_num, st.data.score_f_name, fr.valid_score, fr.test_score);
    guarded(h.track_aborted, t0);
  } else if (!st.end.rundriver_failure) {
    guarded(h.track_score, st.evolution.iter_num, st.data.score_f_name, fr.valid_score, fr.test_score);
    if (st.task->is_stopped()) guarded(h.track_stopped, t0);
    guarded(h.track_success, t0);
  } else {
    guarded(h.track_failed, *st.end.rundriver_failure, t0);
  }
}

}  // namespace

RundriverReturn phase_result(const RundriverArgs& args, RundriverState& st) {
  const auto& dir = st.setup.tmp_dir;
  const auto& fr = st.final.result;
  auto opt_path = [](const std::string& p) {
    return p.empty() ? std::optional<std::string>() : std::optional(p);
  };
  RundriverReturn result(
      st.setup.experiment_id, files::in_dir(dir, logging::exp_log(st.setup.experiment_id)), std::nullopt,
      files::in_dir(dir, "best_individual.pickle"), st.end.summary_path.value_or(""), fr.valid_score,
      fr.valid_score_sd, fr.test_score, fr.test_score_sd, st.data.score_f_name, dir,
      files::in_dir(dir, files::kUnfittedPipeline), files::in_dir(dir, files::kFittedModel),
      opt_path(fr.scoring_pipeline_path), opt_path(fr.vexo_pipeline_path), st.data.labels, st.data.ids_cols);
  ValueMap done{{"rundriver_result", ValueMap{{"experiment_id", st.setup.experiment_id},
                                              {"tmp_dir", dir},
                                              {"score_f_name", st.data.score_f_name}}}};
  const bool aborted = st.task->is_aborted();
  if (aborted) {
    st.task->aborted(ValueMap{});
  } else if (!st.end.rundriver_failure) {
    st.task->done(done);
  } else {
    done.set("error", *st.end.rundriver_failure);
    st.task->failed(done);
  }
  track_outcome(args, st, aborted);
  // A failed run without a server task leaves no result record.
  if (!st.end.rundriver_failure || st.setup.server_on)
    storage::save_obj(result, files::in_dir(dir, files::kRundriverResult));
  return result;
}

}  // namespace vennelcore::experiment
