// Before the guarded section: the thread count and seed in the log, the
// host's memory and disk checks, the hanging-thread and health monitors; after the data
// checks, the feature-brain directory with a record of the arguments there.
#include <cstdlib>
#include <filesystem>

#include "framekit/base/version.h"
#include "vennelcore/config/config.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/evolution/brain/feature_brain.h"
#include "vennelcore/experiment/driver/phases.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/experiment/outputs/file_names.h"
#include "vennelcore/health/process_search.h"
#include "vennelcore/host/checks.h"
#include "vennelcore/host/limits.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"

namespace vennelcore::experiment {

// Puts the run's basic facts in the log, checks the host, then starts the monitors and leaves them
// running. Their objects and handles are stored in the state, where stop_monitors finds them, so
// each start here relies on that later call. The refit flag is set at the end and does not depend
// on the monitors.
void phase_monitors(const RundriverArgs& args, RundriverState& st) {
  logging::loggerinfo(
      st.logger, core::pyformat("Using %d threads.", Value(static_cast<std::int64_t>(host::max_threads()))));
  logging::loggerinfo(
      st.logger, core::pyformat("Using seed: %d that is %s",
                                {Value(st.setup.seed), Value(st.setup.random_seed ? "random" : "fixed")}));
  host::check_memory();
  host::check_disk(st.logger);
  logging::loggerinfo(st.logger, core::pyformat("Temporary directory: %s", Value(st.setup.tmp_dir)));
  // Only the presence of the variable counts, so setting it to 0 also switches the hang monitor
  // on. The callback holds its own copy of the logger and does not refer back to the state.
  if (std::getenv("DEBUGHANG"))
    st.monitoring_thread = std::make_unique<health::HangMonitor>(health::HangMonitorOptions{
        .frozen_after = 30, .report = [logger = st.logger](const std::string& line) {
          logging::loggerwarning(logger, line);
        }});
  // The system monitor records the run's CPU and GPU memory maxima for the summary.
  health::PingContext ctx;
  // The context directories are loosely typed values, so each is copied only if it really is a
  // string; otherwise the field keeps its default.
  if (st.context) {
    if (st.context->tmp_dir.is_string()) ctx.tmp_dir = st.context->tmp_dir.as_string();
    if (st.context->experiment_tmp_dir.is_string())
      ctx.experiment_tmp_dir = st.context->experiment_tmp_dir.as_string();
  }
  st.ping_proc = std::make_unique<health::PingProcess>(
      st.logger, st.setup.experiment_id,
      health::PingOptions{.device = health::get_ping_device(st.logger, st.setup.tmp_dir),
                          .context = ctx,
                          .check_system = true,
                          .server_on = st.setup.server_on,
                          .fork_path = st.setup.tmp_dir});
  // The handle returned by start is kept beside the object because stop needs it back as its
  // argument.
  st.ping_proc_p = st.ping_proc->start();
  // The server's health gets a second process of its own, with the system check turned off so that
  // the two do not record the same things twice.
  if (config::config().get_bool("ping_check_server_health")) {
    st.ping_server_proc =
        std::make_unique<health::PingProcess>(st.logger, st.setup.experiment_id,
                                              health::PingOptions{.context = ctx,
                                                                  .check_system = false,
                                                                  .check_server = true,
                                                                  .server_on = st.setup.server_on,
                                                                  .fork_path = st.setup.tmp_dir});
    st.ping_server_proc_p = st.ping_server_proc->start();
  }
  // The revision is cut to its first 6 characters; substr accepts a shorter one and returns it
  // whole.
  logging::loggerinfo(st.logger,
                      core::pyformat(kFramekitVersion, {Value(std::string(framekit::version())),
                                                        Value(std::string(framekit::git_revision().substr(0, 6)))}));
  // The load-time settings are read only once the configuration is initialised; before that an
  // empty text is logged in their place.
  logging::loggerinfo(st.logger, core::pyformat(kFramekitStrategy,
                                                Value(config::initialized() ? config::load_time().dt_strategy
                                                                            : std::string())));
  // A refit needs all three: brain level 3, an experiment to resume from, and a time tolerance of
  // exactly 0. Level 3 with a tolerance of 1 is an ordinary run.
  st.setup.doing_refit = config::config().get_int("feature_brain_level") == 3 &&
                         !args.resumed_experiment_id.empty() && args.time_tolerance == 0;
}

// Stops whatever phase_monitors managed to start. It copes with a run that ended early, since
// monitors that were not created are passed over.
void stop_monitors(RundriverState& st) {
  auto stop = [&st](std::unique_ptr<health::PingProcess>& p, const std::shared_ptr<pools::mppool>& h) {
    // A null pointer means the process was never created, and one that is no longer running needs
    // no stop, which also makes a repeated call harmless for these two.
    if (!p || !p->running) return;
    // A failure to stop one process is only logged, so that the other process and the hang monitor
    // still get their turn.
    try {
      p->stop(h);
    } catch (const std::exception& e) {
      logging::loggerwarning(st.logger, e.what());
    }
  };
  stop(st.ping_proc, st.ping_proc_p);
  stop(st.ping_server_proc, st.ping_server_proc_p);
  if (st.monitoring_thread) st.monitoring_thread->stop();
}

// Written before the data are read: the arguments as the caller gave them.
void phase_brain_record(const RundriverArgs& args, RundriverState& st) {
  // The feature brain sits beside the experiment directories.
  st.setup.str_uuid = logging::uuid4_text();
  // Derived from the temporary directory, and needed before the paths below can be made. Creating
  // the directories is no error if they already exist.
  st.setup.brain_dir = evolution::brain_directory(st.setup.tmp_dir).string();
  std::filesystem::create_directories(st.setup.brain_dir);
  try {
    st.setup.brain_paths =
        evolution::make_brain_paths(st.setup.tmp_dir, st.setup.brain_dir, st.setup.experiment_id,
                                    args.resumed_experiment_id, st.setup.str_uuid);
  } catch (const ValueError& e) {
    // The record would carry the same id in its name: the brain gets no file of this run.
    logging::loggerwarning(
        st.logger, core::pyformat(kBrainIdUnusable, {Value(st.setup.experiment_id), Value(e.message())}));
    // Leaves without saving the argument record, but does not fail the run; the brain directory
    // has been created by then.
    return;
  }
  // The arguments and state so far, without handles and data, for later experiments.
  ValueMap record;
  // The names left out are those of live handles, the scorer function and the data sets, which
  // would be unfit for the file or make it very large.
  for (auto& [k, v] : args.fields())
    if (k != "logger" && k != "score_f" && k != "test_data" && k != "valid_data" && k != "train_data" &&
        k != "task")
      record.set(Value(k), v);
  for (auto& [k, v] : st.setup.fields()) record.set(Value(k), v);
  // The name joins the experiment id and the fresh uuid, so a second run under the same id writes
  // its own file: id run1 and uuid U give args_do_rundriver.run1.U.pickle.
  storage::save_obj(Value(std::move(record)),
                    (std::filesystem::path(st.setup.brain_dir) /
                     ("args_do_rundriver." + st.setup.experiment_id + "." + st.setup.str_uuid + ".pickle"))
                        .string());
}

}  // namespace vennelcore::experiment
