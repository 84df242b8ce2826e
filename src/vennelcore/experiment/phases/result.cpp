// The result record: built, announced through the one completion message
// of the task, and saved as "rundriver_result.pickle".
#include <filesystem>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/experiment/driver/phases.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/experiment/driver/usage_hooks.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/experiment/outputs/file_names.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/records/experiment_records.h"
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
    guarded(h.track_failed,
            UsageFailure{.kind = st.end.rundriver_failure_kind,
                         .message = *st.end.rundriver_failure,
                         .traceback = st.end.rundriver_exception_str.value_or("")},
            t0);
  }
}

template <class T>
Value opt_value(const std::optional<T>& v) {
  return v ? Value(*v) : Value();
}

// The result record the server receives: paths relative to the base directory
// (prediction and summary files only when they exist), scores, labels.
Value result_message(const RundriverArgs& args, const RundriverState& st, const RundriverReturn& r) {
  auto path = [](const std::string& p) {
    return p.empty() ? std::optional<std::filesystem::path>() : std::optional<std::filesystem::path>(p);
  };
  records::ResultInputs in;
  in.log_file = path(r.path_to_logfile());
  in.best_individual = path(r.path_to_best_individual());
  in.summary = path(r.path_to_summary());
  in.train_predictions = path(r.train_preds_csv());
  in.valid_predictions = path(r.valid_preds_csv());
  in.test_predictions = path(r.test_preds_csv());
  in.unfitted_pipeline = path(r.unfitted_pipeline_path());
  in.fitted_model = path(r.fitted_model_path());
  in.scoring_pipeline = r.scoring_pipeline_path();
  in.vexo_pipeline = r.vexo_pipeline_path();
  in.valid_score = opt_value(r.valid_score());
  in.valid_score_sd = opt_value(r.valid_score_sd());
  in.test_score = opt_value(r.test_score());
  in.test_score_sd = opt_value(r.test_score_sd());
  in.valid_roc = r.valid_roc();
  in.valid_gains = r.valid_gains();
  in.valid_act_vs_pred = r.valid_act_vs_pred();
  in.test_roc = r.test_roc();
  in.test_gains = r.test_gains();
  in.test_act_vs_pred = r.test_act_vs_pred();
  if (r.labels()) {
    Value::List l;
    for (const auto& x : *r.labels()) l.emplace_back(x);
    in.labels = Value::list(std::move(l));
  }
  Value::List ids;
  for (const auto& x : st.data.ids_cols) ids.emplace_back(x);
  in.ids_col = Value::list(std::move(ids));
  // The base directory the run was given, else the data directory as it
  // stood at start-up, also when the experiment directory lies elsewhere.
  return Value(ValueMap{
      {"type", "rundriver_result"},
      {"data", records::to_maps(records::make_rundriver_result(in, tmp_dir_base_of(args))->dump())}});
}

}  // namespace

RundriverReturn phase_result(const RundriverArgs& args, RundriverState& st) {
  set_stage(st, "rundriver:result");
  const auto& dir = st.setup.tmp_dir;
  const auto& fr = st.final.result;
  // The final pipeline's files, only when it wrote them: a run that ended
  // before it names none.
  auto final_file = [&](const std::string& p) { return st.final.available ? p : std::string(); };
  auto opt_path = [](const std::string& p) {
    return p.empty() ? std::optional<std::string>() : std::optional(p);
  };
  // The paths of what the run left: the log archive (the logs themselves
  // lie beside the experiment directory), the best individual and the
  // final pipeline's files.
  RundriverReturn result(
      st.setup.experiment_id, st.end.logs_path.value_or(""), st.evolution.population, st.evolution.best_id,
      files::in_dir(dir, std::string(files::kBestIndividual) + ".pickle"), st.end.summary_path.value_or(""),
      fr.valid_score, fr.valid_score_sd, fr.valid_roc, fr.valid_gains, fr.valid_act_vs_pred, fr.test_score,
      fr.test_score_sd, fr.test_roc, fr.test_gains, fr.test_act_vs_pred, st.data.score_f_name,
      fr.xgb_final_params, dir, final_file(fr.unfitted_pipeline_path),
      final_file(fr.fitted_model_path), opt_path(fr.scoring_pipeline_path),
      fr.vexo_pipeline_path, st.data.labels, st.data.ids_cols,
      st.data.tsgi ? std::optional(*st.data.tsgi) : std::nullopt);
  set_stage(st, "rundriver:progress");
  ValueMap done{{"key", st.setup.experiment_id}, {"progress", result_message(args, st, result)}};
  set_stage(st, "rundriver:track");
  const bool aborted = st.task->is_aborted();
  if (aborted) {
    st.task->aborted(ValueMap{{"key", st.setup.experiment_id}});
  } else if (!st.end.rundriver_failure) {
    // A multi-node task's worker sends the result itself.
    if (!st.task->isMultinode()) st.task->done(done);
  } else {
    done.set("error", *st.end.rundriver_failure);
    st.task->failed(done);
  }
  track_outcome(args, st, aborted);
  // A failed run without a server task leaves no result record.
  if (!st.end.rundriver_failure || st.setup.server_on) {
    try {
      storage::save_obj(result, files::in_dir(dir, files::kRundriverResult));
    } catch (const std::exception& e) {
      // The failure that ended the run was reported above and stays the
      // run's outcome: a record that cannot be saved after it (on a full
      // disk, every later write fails) must not take its place.
      if (!st.end.rundriver_failure) throw;
      logging::loggerwarning(st.logger, core::pyformat(kResultNotSaved, py_str_of_error(e)));
    }
  }
  return result;
}

}  // namespace vennelcore::experiment
