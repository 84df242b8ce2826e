// Set-up of an experiment: knobs, id, the directory taken and "STARTED",
// the task, the GPU environment, the logger, the per-experiment overrides
// and "config.json", the seed, the argument record and the phase timers.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "vennelcore/config/config.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/config/log_seam.h"
#include "vennelcore/config/masking.h"
#include "vennelcore/config/presets.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/driver/phases.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/experiment/outputs/dir_lock.h"
#include "vennelcore/experiment/outputs/file_names.h"
#include "vennelcore/experiment/outputs/local_time.h"
#include "vennelcore/experiment/outputs/status_files.h"
#include "vennelcore/host/command.h"
#include "vennelcore/host/diagnostics.h"
#include "vennelcore/host/gpu_checks.h"
#include "vennelcore/host/utils.h"
#include "vennelcore/logging/args.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/models/base/device_probes.h"
#include "vennelcore/process/limits.h"
#include "vennelcore/process/trace_events.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"
#include "vennelcore/system/build_revision.h"
#include "vennelcore/system/proctitle.h"
#include "vennelcore/system/run_watch.h"

namespace vennelcore::experiment {

namespace {

double now_seconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::int64_t now_millis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t knob(const Value& v, std::int64_t fallback) {
  return v.is_integral() ? v.as_int() : fallback;
}

void apply_gpu_environment(const RundriverArgs& args, RundriverState& st) {
  if (const char* cvd = std::getenv("CUDA_VISIBLE_DEVICES")) st.setup.cvd_backup = cvd;
  auto& cfg = config::config();
  st.setup.num_gpus_per_experiment_backup = cfg.get("num_gpus_per_experiment");
  st.setup.num_gpus_per_model_backup = cfg.get("num_gpus_per_model");
  st.setup.disable_gpus = args.disable_gpus.truthy();
  if (st.setup.disable_gpus) {
    cfg.set("num_gpus_per_experiment", Value(std::int64_t{0}));
    cfg.set("num_gpus_per_model", Value(std::int64_t{0}));
    ::setenv("CUDA_DEVICE_ORDER", "PCI_BUS_ID", 1);
    ::setenv("CUDA_VISIBLE_DEVICES", "", 1);
  }
}

void write_config_json(RundriverState& st) {
  const ValueMap for_json = config::config().snapshot()->printable_settings();
  core::JsonDumpOptions o;
  o.default_fn = [](const Value& v) { return Value(v.type_name()); };
  write_text_atomically(files::in_dir(st.setup.tmp_dir, files::kConfigJson),
                        core::py_json_dumps(Value(for_json), o));
}

void choose_seed(const RundriverArgs& args, RundriverState& st) {
  auto& cfg = config::config();
  if (!args.seed) {
    st.setup.random_seed = true;
    cfg.set("reproducible", Value(false));
    st.setup.seed_time = now_millis() % 1073741824;
    auto& np = core::ProcessRng::instance().numpy();
    np.seed(*st.setup.seed_time);
    st.setup.seed = np.randint(0, 1073741824);
  } else {
    cfg.set("reproducible", Value(true));
    st.setup.random_seed = false;
    st.setup.seed = *args.seed;
  }
}

// The engine's own revision, from its build: not the working directory's
// repository (a user's project, or none, whose git error reached the
// console).
void log_githash(RundriverState& st) {
  const std::optional<std::string> revision = system::build_revision();
  if (!revision) return;
  st.setup.githash = *revision;
  logging::loggerinfo(st.logger, core::pyformat("githash: %s", Value(*revision)));
}

}  // namespace

void phase_setup(RundriverArgs& args, RundriverState& st) {
  args.check();
  // 1. Knobs under the configuration's recipe.
  const auto knobs = config::override_parameters_with_config(Value(args.accuracy), Value(args.time_tolerance),
                                                             Value(args.interpretability));
  args.accuracy = knob(knobs.accuracy, args.accuracy);
  args.time_tolerance = knob(knobs.time_tolerance, args.time_tolerance);
  args.interpretability = knob(knobs.interpretability, args.interpretability);
  // 2-3.
  st.setup.datetime_start = local_time_text("%Y-%m-%d %H:%M:%S");
  st.setup.start_time = std::chrono::system_clock::now();
  st.setup.t_start = now_seconds();
  system::set_proctitle_in_parent(args.experiment_id, "rundriver:enter");
  // 4. No boosting library (nor, under hard_asserts, a GPU context) in this process.
  models::check_no_xgboost_or_lightgbm_or_cuda_context();
  // 5. Dummy mode.
  st.setup.dummy = args.dummy || std::getenv("DUMMY") != nullptr;
  st.setup.iterations = args.iterations;
  if (st.setup.dummy) {
    args.auto_tune_backend = false;
    st.setup.iterations = 1;
  }
  st.setup.iterations_feature_evolution_planned = st.setup.iterations;
  // 6. Experiment id.
  const bool server_task = args.task && args.task->is_server();
  if (!args.experiment_id) {
    st.setup.experiment_id = host::make_funny_name();
  } else if (!server_task && !args.experiment_id_extension && !args.tmp_dir) {
    st.setup.experiment_id = *args.experiment_id + "_" + host::make_funny_name();
  } else {
    st.setup.experiment_id = *args.experiment_id;
  }
  logging::check_experiment_id(st.setup.experiment_id);
  // 7. Experiment directory: taken by this run before anything in it is
  // written or removed, and never one that holds another experiment.
  if (args.tmp_dir) {
    st.setup.tmp_dir = *args.tmp_dir;
  } else {
    st.setup.tmp_dir = (tmp_dir_base_of(args) / files::experiment_dir_name(st.setup.experiment_id)).string();
    storage::create_private_directory(st.setup.tmp_dir);
  }
  st.dir_lock = args.dir_lock && args.dir_lock->holds(st.setup.tmp_dir)
                    ? args.dir_lock
                    : ExperimentDirLock::take(st.setup.tmp_dir, st.setup.experiment_id);
  refuse_other_experiment(st.setup.tmp_dir, st.setup.experiment_id);
  refuse_finished_experiment(st.setup.tmp_dir, st.setup.experiment_id, args.resumed_experiment_id);
  // A run of this directory that died (killed, or ended by a crash) left
  // its scratch files under the names this run gives its own (by fold and
  // individual): they go before anything of this run can read them.
  sweep_own_dead_run(*st.dir_lock, st.setup.tmp_dir);
  // 8. "STARTED".
  st.setup.run_indicator_file = write_status(st.setup.tmp_dir, files::kStarted, "");
  // A program that watches its run learns where it is: should this process
  // die without a word, its watcher turns "STARTED" into "FAILED".
  system::announce_watched_run(st.setup.tmp_dir, st.setup.experiment_id);
  // 9. Task.
  st.setup.server_on = server_task;
  st.task = args.task ? args.task : std::make_shared<NoOpTask>();
  // 10. GPUs.
  apply_gpu_environment(args, st);
  // 11. Logger. Its two log files lie in the data directory beside the
  // experiment directory, where the logs archive and the run's workers
  // (through the context of step 14) look for them.
  if (args.logger) {
    st.logger = args.logger;
  } else {
    logging::ExperimentLoggerOptions o;
    o.experiment_id = st.setup.experiment_id;
    o.experiment_tmp_dir = st.setup.tmp_dir;
    st.logger = logging::make_experiment_logger(o);
  }
  // 12. Priority and limits: failures are logged and the run goes on.
  try {
    process::renice(std::nullopt, static_cast<int>(config::config().get_int("experiment_nice_level")));
    process::reulimit(std::nullopt, st.logger);
  } catch (const std::exception& e) {
    logging::loggerwarning(st.logger, e.what());
  }
  // 13. Whether the GPU tool works now; the search compares each iteration with it.
  if (config::config().get_bool("check_nvidia_smi_during_experiment")) {
    try {
      st.setup.got_nvidia_smi_start = host::nvidia_smi_working(st.logger, false, false).got_nvidia_smi;
    } catch (const std::exception& e) {
      st.setup.got_nvidia_smi_start = false;
      logging::loggerwarning(st.logger, e.what());
    }
  }
  // 14. Run-time context. Its tmp_dir is where the experiment's logs lie:
  // the data directory, unless the caller's logger keeps them elsewhere (a
  // worker node keeps them in the folder it uploads). The loggers that the
  // run's workers make from the context then write to the same files,
  // instead of leaving empty ones of their own in the data directory.
  std::string log_dir = config::config().get_string("data_directory");
  if (args.logger) {
    if (const auto lc = args.logger->context(); lc && lc->tmp_dir && !lc->tmp_dir->empty())
      log_dir = *lc->tmp_dir;
  }
  std::error_code ec;
  const auto rel = std::filesystem::relative(st.setup.tmp_dir, std::filesystem::current_path(), ec);
  st.context = system::RundriverRuntimeContext::make(ec ? st.setup.tmp_dir : rel.string(),
                                                     st.setup.experiment_id, log_dir, st.setup.tmp_dir);
  // 15. Per-experiment overrides, saved before they apply. Protected settings
  // never apply from an experiment's text, so the saved copy has their values
  // masked: a credential given there must not rest in the directory.
  storage::save_obj(
      args.config_overrides ? Value(config::mask_override_text(*args.config_overrides)) : Value(),
      files::in_dir(st.setup.tmp_dir, files::kConfigOverrides));
  if (args.config_overrides) {
    const config::ConfigLogFn log = [&](int, std::string_view line) {
      logging::loggerinfo(st.logger, std::string(line));
    };
    config::config().update(args.config_overrides, &log);
  }
  // 16. "config.json".
  write_config_json(st);
  // 17. Seed.
  choose_seed(args, st);
  // 18-19. Log records and the argument record.
  config::config().set("top_pid", Value(static_cast<std::int64_t>(::getpid())));
  logging::loggerdata(st.logger, config::config().str());
  // The arguments as they stand now: those set-up replaced (the id, the
  // directory, the seed, ...) show their new values.
  auto named = args.fields();
  const std::size_t num_args = named.size();
  for (auto& kv : st.setup.fields()) {
    auto it = std::find_if(named.begin(), named.end(), [&](const auto& n) { return n.first == kv.first; });
    if (it != named.end())
      it->second = std::move(kv.second);
    else
      named.push_back(std::move(kv));
  }
  host::show_local_args(
      {"do_rundriver", {named.begin(), named.begin() + static_cast<std::ptrdiff_t>(num_args)}}, st.logger,
      [](const logging::LoggerArg& l, const Value& m) { logging::loggerdata(l, m); });
  logging::save_reportgen_args(st.logger, st.setup.tmp_dir, std::string(files::kArgsJson), named);
  // 20-22. Timers, source revision, data preparation begins.
  log_githash(st);
  set_stage(st, "rundriver:dataprep");
  timer_of(st.timers, "Data preparation").start();
  process::trace_helper("data preparation", true, st.task, Value(st.setup.experiment_id));
  // 23. Generators.
  core::ProcessRng::instance().seed(st.setup.seed);
  ::setenv("PYTHONHASHSEED", "0", 1);
}

}  // namespace vennelcore::experiment
