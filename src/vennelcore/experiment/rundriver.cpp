/*
 * Runs an experiment as a fixed sequence of phases that share one RundriverState. An exception
 * from the main phases goes to phase_failed, and phase_end runs after success and failure alike.
 * What the caller then gets, a result or the error, depends on args.testing and on whether a
 * server is in use.
 */
#include "vennelcore/experiment/rundriver.h"

#include <optional>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/experiment/driver_task.h"
#include "vennelcore/experiment/rundriver_phases.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/process/handle.h"
#include "vennelcore/system/proctitle.h"

namespace vennelcore::experiment {

void set_stage(const RundriverState& st, const std::string& stage) {
  system::set_proctitle_in_parent(st.setup.experiment_id, stage);
}

// Needs st.task to be set, unlike task_aborted, which takes a null task as not aborted.
void status_message(RundriverState& st, const std::string& text) {
  logging::loggerinfo(st.logger, text);
  set_stage(st, "rundriver:" + text);
  send_update(*st.task, st.setup.experiment_id, text);
}

bool task_aborted(RundriverState& st) {
  return st.task && st.task->is_aborted();
}

RundriverReturn do_rundriver(RundriverArgs args) {
  RundriverState st;
  // Taken before any phase runs, so it lists only children that were already there. The start
  // ticks tell a process apart from a later one that reuses its pid. If listing fails, the run
  // continues with what was collected.
  try {
    for (const auto& p : process::Process::self().children(true))
      st.setup.children_at_start.emplace_back(p.pid(), p.start_ticks());
  } catch (const std::exception&) {
  }
  // Set-up failures leave "STARTED" (or nothing, for a refused directory) and reach the caller unchanged.
  phase_setup(args, st);
  phase_monitors(args, st);
  std::optional<std::exception_ptr> pending, failure;
  try {
    phase_ingest(args, st);
    phase_downsample(args, st);
    phase_names_precision(args, st);
    phase_data_summary(args, st);
    phase_target_checks(args, st);
    phase_align_other_data(args, st);
    phase_write_training(args, st);
    phase_column_types(args, st);
    phase_preview(args, st);
    phase_folds(args, st);
    phase_brain_record(args, st);
    phase_tuning(args, st);
    phase_evolution(args, st);
    phase_final(args, st);
    phase_finished(st);
  } catch (const std::exception& e) {
    phase_failed(args, st, e);
    // typeid compares the dynamic type, so exactly NoError passes through phase_failed without
    // counting as a failure; a class derived from it would count.
    if (typeid(e) != typeid(NoError)) {
      if (args.testing) pending = std::current_exception();
      failure = std::current_exception();
    }
  }
  try {
    phase_end(args, st);
  } catch (const std::exception& e) {
    // A failure of the end stage never hides the failure that ended the run.
    if (!failure) throw;
    logging::loggerwarning(st.logger, std::string("End stage failed: ") + e.what());
  }
  // In testing the original error leaves here, before a result is built and whether or not a
  // server is in use. The monitors are stopped first because the regular stop below is not
  // reached.
  if (pending) {
    stop_monitors(st);
    std::rethrow_exception(*pending);
  }
  // Built after a failed run too, since with a server the caller receives this result instead of
  // the error.
  RundriverReturn result = phase_result(args, st);
  stop_monitors(st);
  end_own_processes(st);
  // Without a server task the caller learns of a failure by the error itself.
  if (failure && !st.setup.server_on) {
    set_stage(st, "rundriver:returnfailed");
    std::rethrow_exception(*failure);
  }
  return result;
}

}  // namespace vennelcore::experiment
