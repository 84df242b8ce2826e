#include "vennelcore/experiment/driver/rundriver.h"

#include <chrono>
#include <optional>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/experiment/driver/phases.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/process/handle.h"
#include "vennelcore/system/interrupts.h"
#include "vennelcore/system/proctitle.h"

namespace vennelcore::experiment {

void set_stage(const RundriverState& st, const std::string& stage) {
  system::set_proctitle_in_parent(st.setup.experiment_id, stage);
}

void status_message(RundriverState& st, const std::string& text) {
  logging::loggerinfo(st.logger, text);
  set_stage(st, "rundriver:" + text);
  send_update(*st.task, st.setup.experiment_id, text);
}

void progress_message(RundriverState& st, const std::string& text) {
  logging::loggerinfo(st.logger, text);
  send_update(*st.task, st.setup.experiment_id, text);
}

bool task_aborted(RundriverState& st) {
  return st.task && st.task->is_aborted();
}

RundriverReturn do_rundriver(RundriverArgs args) {
  RundriverState st;
  try {
    for (const auto& p : process::Process::self().children(true))
      st.setup.children_at_start.emplace_back(p.pid(), p.start_ticks());
  } catch (const std::exception&) {
  }
  // Set-up failures reach the caller unchanged; "STARTED", once written,
  // stays.
  try {
    phase_setup(args, st);
    phase_monitors(args, st);
    phase_brain_record(args, st);
  } catch (const std::exception&) {
    setup_failed(st);
    throw;
  }
  std::optional<std::exception_ptr> pending, failure;
  // Set when an interrupting signal (SIGINT, SIGTERM, SIGHUP, SIGPIPE) ended
  // the run. An interruption is no failure of the run: "STARTED" stays, the
  // end stage runs, and the caller then receives the interruption itself,
  // with no result (the task hears nothing from the run). The monitors and
  // the run's own processes end at once.
  std::optional<Interrupted> interrupted;
  const auto on_interrupt = [&](const std::string& text) {
    interrupted.emplace(text);
    stop_monitors(st);
    end_own_processes(st);
  };
  try {
    // A step that does not look at a pending interrupt in time is cut short
    // by the interrupt watch, which records the end as the catch below would.
    // Leaving this block (by an error, the interruption included) drops it.
    const system::InterruptFallback fallback([&st](int sig) { phase_interrupt_fallback(st, sig); });
    set_stage(st, "rundriver: Setup");
    // A pending interrupt is looked at between the phases too.
    system::throw_if_interrupted();
    phase_ingest(args, st);
    system::throw_if_interrupted();
    phase_downsample(args, st);
    system::throw_if_interrupted();
    phase_names_precision(args, st);
    system::throw_if_interrupted();
    phase_constant_columns(args, st);
    phase_data_summary(args, st);
    system::throw_if_interrupted();
    phase_target_checks(args, st);
    system::throw_if_interrupted();
    phase_align_other_data(args, st);
    system::throw_if_interrupted();
    phase_write_training(args, st);
    system::throw_if_interrupted();
    phase_column_types(args, st);
    phase_check_other_dates(args, st);
    system::throw_if_interrupted();
    phase_preview(args, st);
    system::throw_if_interrupted();
    phase_folds(args, st);
    system::throw_if_interrupted();
    phase_tuning(args, st);
    system::throw_if_interrupted();
    phase_evolution(args, st);
    system::throw_if_interrupted();
    phase_final(args, st);
    system::throw_if_interrupted();
    phase_finished(st);
  } catch (const Interrupted& e) {
    on_interrupt(e.message());
  } catch (const std::exception& e) {
    if (const int sig = system::interrupt_signal(); sig != 0) {
      // What failed while the signal was pending failed because of it (the
      // run's workers end with a terminal's Ctrl-C).
      on_interrupt(system::interrupt_text(sig));
    } else {
      phase_failed(args, st, e);
      if (typeid(e) != typeid(NoError)) {
        if (args.testing) pending = std::current_exception();
        failure = std::current_exception();
      }
    }
  }
  try {
    phase_end(args, st);
  } catch (const std::exception& e) {
    // A failure of the end stage never hides the failure that ended the run.
    if (!failure && !interrupted) throw;
    logging::loggerwarning(st.logger, std::string("End stage failed: ") + e.what());
  }
  if (interrupted) {
    left_started(st);
    throw *interrupted;
  }
  if (pending) {
    stop_monitors(st);
    std::rethrow_exception(*pending);
  }
  RundriverReturn result = phase_result(args, st);
  stop_monitors(st);
  set_stage(st, "rundriver:finally-prekill");
  end_own_processes(st);
  set_stage(st, "rundriver:finally-postkill");
  const double secs =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() -
      st.setup.t_start;
  if (failure) {
    set_stage(st, "rundriver:returnfailed");
    logging::loggerinfo(st.logger,
                        core::pyformat(kReturningFailed, {Value(st.setup.experiment_id), Value(secs)}));
    // Without a server task the caller learns of a failure by the error itself.
    if (!st.setup.server_on) std::rethrow_exception(*failure);
  }
  set_stage(st, "rundriver:return");
  logging::loggerinfo(st.logger, core::pyformat(kReturning, {Value(st.setup.experiment_id), Value(secs)}));
  // A soft failure (with hard_asserts on: a requested vexo pipeline that
  // could not be made) fails a run without a server task once its result
  // is stored, as a failure does.
  if (st.final.soft_fail_at_end && !st.setup.server_on)
    throw InvalidSoftError(st.final.soft_fail_msg.value_or(""));
  return result;
}

}  // namespace vennelcore::experiment
