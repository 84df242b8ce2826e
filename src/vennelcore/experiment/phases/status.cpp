// Status of an experiment at the end of its guarded section: "FINISHED"
// after the last phase or an early end by request, "FAILED" with the full
// traceback for any other error; on failure the experiment's own child
// processes are ended. A set-up failure and an interruption are no failure
// of the guarded section: "STARTED" stays, and the caller receives the
// error or the interruption itself.
#include <sys/wait.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/experiment/driver/phases.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/experiment/outputs/file_names.h"
#include "vennelcore/experiment/outputs/status_files.h"
#include "vennelcore/logging/anonymize.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/process/handle.h"
#include "vennelcore/process/reap.h"
#include "vennelcore/system/proctitle.h"
#include "vennelcore/system/run_watch.h"

namespace vennelcore::experiment {

namespace {

const std::string kBanner(94, '=');

std::string traceback_text(const std::exception& error) {
  std::string text = "Traceback (most recent call last):\n";
  if (const auto* e = dynamic_cast<const Error*>(&error)) text += e->stack_text();
  if (!text.empty() && text.back() != '\n') text += '\n';
  return text + traceback_line_of(error) + "\n";
}

}  // namespace

// Ends only what this run started: descendants of this process that were
// not there when the run began. Other runs hosted by the same process, and
// processes elsewhere that merely carry the id in their title, are left alone.
void end_own_processes(const RundriverState& st) {
  try {
    std::vector<long> pids;
    for (const auto& p : process::Process::self().children(true)) {
      const auto key = std::make_pair(p.pid(), p.start_ticks());
      if (std::find(st.setup.children_at_start.begin(), st.setup.children_at_start.end(), key) ==
          st.setup.children_at_start.end())
        pids.push_back(p.pid());
    }
    if (pids.empty()) return;
    process::terminate_or_kill_pids(pids,
                                    {.kill_children = true, .terminate = true, .kill = true, .quiet = true});
    for (long pid : pids) ::waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG);
  } catch (const std::exception& e) {
    logging::loggerwarning(st.logger, e.what());
  }
}

void phase_finished(RundriverState& st) {
  set_stage(st, "rundriver:finishing");
  st.setup.run_indicator_file = write_status(st.setup.tmp_dir, files::kFinished, "");
  logging::loggerinfo(st.logger, "");
  logging::loggerinfo(st.logger, kBanner);
  logging::loggerinfo(st.logger, "Experiment " + st.setup.experiment_id + " FINISHED");
  logging::loggerinfo(st.logger, kBanner);
  logging::loggerinfo(st.logger, "");
  st.end.exceptional = false;
}

void setup_failed(RundriverState& st) {
  // A run refused its directory wrote nothing there, and what is there is
  // another run's.
  if (st.setup.run_indicator_file.empty()) return;
  left_started(st);
  stop_monitors(st);
}

void left_started(const RundriverState& st) {
  // The run ended as it means to, and its caller hears how: a watcher
  // waiting for this process to go has nothing to record for it.
  if (!st.setup.run_indicator_file.empty()) system::withdraw_watched_run();
}

void phase_failed(const RundriverArgs& args, RundriverState& st, const std::exception& error) {
  if (dynamic_cast<const NoError*>(&error) && typeid(error) == typeid(NoError)) {
    st.setup.run_indicator_file = write_status(st.setup.tmp_dir, files::kFinished, "");
    stop_monitors(st);
    end_own_processes(st);
    return;
  }
  set_stage(st, "rundriver:exception");
  const std::string text = py_str_of_error(error);
  const std::string failed_line =
      core::pyformat("Experiment %s FAILED with %s", {Value(st.setup.experiment_id), Value(text)});
  logging::loggererror(st.logger, "");
  logging::loggererror(st.logger, kBanner);
  if (args.testing) {
    logging::loggerinfo(st.logger, failed_line);
    logging::loggerdebug(st.logger, failed_line);
  }
  logging::loggerdata(st.logger, failed_line);
  logging::loggererror(st.logger, logging::anonymize_message(failed_line));
  logging::loggererror(st.logger, kBanner);
  logging::loggererror(st.logger, "");
  st.end.rundriver_failure = text;
  st.end.rundriver_failure_kind = record_of(error).kind;
  std::string tb = traceback_text(error);
  if (is_disk_full(error)) tb += std::string(kDiskFull) + "\n";
  st.end.rundriver_exception_str = tb;
  // A full disk may leave room for a short file but not for the traceback:
  // then "FAILED" holds the advice alone, and at worst it is empty, which
  // still tells the outcome.
  const std::string advice = std::string(kDiskFull) + "\n";
  std::vector<std::string_view> contents{tb};
  if (is_disk_full(error)) contents.push_back(advice);
  contents.push_back(std::string_view());
  for (std::size_t i = 0; i < contents.size(); ++i) {
    try {
      st.setup.run_indicator_file = write_status(st.setup.tmp_dir, files::kFailed, contents[i]);
      break;
    } catch (const std::exception&) {
      if (i + 1 == contents.size()) throw;
    }
  }
  logging::loggerdata(st.logger, tb);
  logging::loggererror(st.logger, logging::anonymize_message(tb));
  stop_monitors(st);
  end_own_processes(st);
}

void phase_interrupt_fallback(const RundriverState& st, int) {
  // As an interruption that a step takes up: "STARTED" stays, and the
  // process ends by the signal, which tells the outcome.
  left_started(st);
  end_own_processes(st);
  try {
    delete_end_of_run_temporaries(st.setup.tmp_dir);
  } catch (const std::exception&) {
    // A later run in the data directory sweeps what is left.
  }
}

}  // namespace vennelcore::experiment
