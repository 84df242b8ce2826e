// End stage, run in every outcome once the guarded section was entered:
// the experiment summary ("summary.txt", "summary.json", "timing.json"),
// the masked summary in the log, and the GPU settings put back.
#include <fnmatch.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "vennelcore/config/config.h"
#include "vennelcore/core/dict_merge.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/evolution/search/model_count.h"
#include "vennelcore/experiment/driver/phases.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/experiment/driver/usage_hooks.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/experiment/outputs/archives.h"
#include "vennelcore/experiment/outputs/file_names.h"
#include "vennelcore/experiment/outputs/frame_paths.h"
#include "vennelcore/experiment/outputs/status_files.h"
#include "vennelcore/experiment/outputs/summary.h"
#include "vennelcore/experiment/target/choice.h"
#include "vennelcore/gpu/acquire.h"
#include "vennelcore/health/tree_probes.h"
#include "vennelcore/host/command.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/pools/worker_outputs.h"
#include "vennelcore/process/tree_listing.h"
#include "vennelcore/process/usage_format.h"
#include "vennelcore/storage/remove.h"
#include "vennelcore/storage/zip_replace.h"
#include "vennelcore/system/json_encoders.h"
#include "vennelcore/utils/thread_counts.h"
#include "vennelcore/models/base/device_probes.h"

namespace vennelcore::experiment {

namespace {

SummaryInput summary_input(const RundriverArgs& args, RundriverState& st) {
  SummaryInput in;
  in.tmp_dir = st.setup.tmp_dir;
  in.experiment_id = st.setup.experiment_id;
  in.train_data_name = st.data.train_data_name;
  in.valid_data_name = st.data.valid_data_name;
  in.test_data_name = st.data.test_data_name;
  in.target = args.target;
  if (st.data.num_classes_known) in.classes = st.data.num_classes;
  in.accuracy = args.accuracy;
  in.time_tolerance = args.time_tolerance;
  in.interpretability = args.interpretability;
  in.seed = st.setup.seed;
  in.disable_gpus = st.setup.disable_gpus;
  in.iter_num = st.evolution.iter_num;
  in.num_individuals = args.num_individuals;
  in.num_validation_splits = st.folds.num_validation_splits;
  in.time_column = args.time_column;
  in.classification = args.classification;
  in.only_first_fold_model = args.only_first_fold_model;
  // The cleaned training frame's shape, once the data checks have made it.
  if (st.data.train_dt_shape.second > 0) in.train_df_shape = st.data.train_dt_shape;
  in.valid_dt_shape = st.data.valid_dt_shape;
  in.test_dt_shape = st.data.test_dt_shape;
  in.ncol_effective = st.data.ncol_effective;
  if (st.final.available) in.full_feature_desc = st.final.result.full_feature_desc;
  in.total_num_features_created = st.evolution.total_num_features_created;
  in.timers = &st.timers;
  in.score_f_name = st.data.score_f_name;
  in.valid_score = st.final.result.valid_score;
  in.valid_sd = st.final.result.valid_score_sd;
  in.test_score = st.final.result.test_score;
  in.test_sd = st.final.result.test_score_sd;
  in.baseline_score = st.evolution.baseline_score;
  in.baseline_sd = st.evolution.baseline_score_sd;
  // The transform the run's pipelines take: the tuned one, the caller's or the default one.
  if (!args.classification)
    in.target_transform = std::string(choose_target_transform(st.evolution.tuned_target_transform
                                                                  ? st.evolution.tuned_target_transform
                                                                  : args.target_transform)
                                          ->name());
  in.target_fraction = st.data.target_fraction;
  in.rundriver_failure = st.end.rundriver_failure;
  in.aborted = st.end.aborted;
  in.exceptional = st.end.exceptional;
  if (st.ping_proc) {
    in.max_cpu_memory_usage = static_cast<double>(st.ping_proc->max_cpu_memory_usage());
    in.max_gpu_memory_usage = static_cast<double>(st.ping_proc->max_gpu_memory_usage());
    // A run shorter than the monitor's check period ends before its first
    // sample: the run's processes are measured once now instead.
    if (in.max_cpu_memory_usage <= 0) in.max_cpu_memory_usage = static_cast<double>(health::get_cpu_mem());
    // The monitor samples the tree every few seconds and misses a worker that
    // grows and ends in between; every process's own peak counts too.
    in.max_cpu_memory_usage =
        std::max(in.max_cpu_memory_usage, static_cast<double>(health::run_peak_memory()));
  }
  return in;
}

// Names of the end-of-run deletions, matched against the entries directly in
// the experiment directory ('*' stands for any run of characters).
constexpr std::array<std::string_view, 16> kEndOfRunPatterns = {"*.tmp.pickle",
                                                                "best_individual.iter*.features*.txt",
                                                                "best_individual.iter*.coefs.json",
                                                                "best_individual.iter*.coefs.txt",
                                                                "best_individual.iter*.features_orig.txt",
                                                                "best_individual.iter*.features.json",
                                                                "best_individual.iter*.features_orig.json",
                                                                "*.stderr",
                                                                "*.stdout",
                                                                "*.stack",
                                                                "*.brokenstack",
                                                                "summary.txt",
                                                                "preview.txt",
                                                                "gene_summary.txt",
                                                                "*timings.txt",
                                                                "*.hdf5*"};

bool matches(std::string_view pattern, std::string_view name) {
  return ::fnmatch(std::string(pattern).c_str(), std::string(name).c_str(), 0) == 0;
}

}  // namespace

void delete_end_of_run_temporaries(const std::string& tmp_dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(tmp_dir))
    names.push_back(e.path().filename().string());
  // Each entry once, whichever patterns it matches.
  std::vector<std::string> doomed;
  std::set<std::string> seen;
  for (const auto pattern : kEndOfRunPatterns)
    for (const auto& n : names)
      if (matches(pattern, n) && seen.insert(n).second) doomed.push_back(files::in_dir(tmp_dir, n));
  storage::remove_many(doomed, utils::max_threads());
}

namespace {

void delete_end_of_run_files(RundriverState& st) {
  delete_end_of_run_temporaries(st.setup.tmp_dir);
  const int threads = utils::max_threads();
  // Frame files go once the final pipeline has used them; a finished run
  // without one keeps them for whoever fits it later. A failed or
  // interrupted run leaves no copies of the training rows behind.
  const bool ended_badly =
      st.end.rundriver_exception_str ||
      std::filesystem::path(st.setup.run_indicator_file).filename() != files::kFinished;
  const auto& cfg = config::config();
  if ((st.final.available || ended_badly) && !cfg.get_bool("debug_feature_cache_files") &&
      !cfg.get_bool("debug_final_feature_cache_files")) {
    std::set<std::string> keep;
    for (std::string_view k : {"train_preds_bin", "test_preds_bin", "agg_frame_bin", "klime_frame_bin",
                               "loco_frame_bin", "dtpaths_frame_bin", "modelpreds_frame_bin"})
      keep.insert(get_df_path(st.setup.tmp_dir, k));
    storage::delete_temp_bin_files(st.setup.tmp_dir, keep, threads);
  }
}

// The host's state at the end, in the log at DATA level: memory, GPUs and
// the engine's own processes (none of other users; settings that may carry
// credentials masked in their command lines). A tool that is missing or
// fails is skipped, and the next one still runs.
void log_system_info(RundriverState& st) {
  logging::loggerinfo(st.logger, std::string(kCollectingSystemInfo));
  const auto each = [](const auto& step) {
    try {
      step();
    } catch (const std::exception&) {
    }
  };
  each([&] {
    if (const auto cat = host::find_program("cat"))
      process::system_to_logger({*cat, "/proc/meminfo"}, st.logger, 10);
  });
  each([&] {
    if (const auto smi = host::find_program("nvidia-smi")) process::system_to_logger({*smi}, st.logger, 10);
  });
  each([&] {
    if (const auto ps = host::find_program("ps"))
      for (const auto& line : process::own_process_tree_lines(*ps, 10)) logging::loggerdata(st.logger, line);
  });
}

// The summary's lines, its score and outcome lines last, joined by line feeds.
std::string summary_lines_text(const Summary& s) {
  std::string out;
  bool first = true;
  for (const auto* part : {&s.lines, &s.score_lines})
    for (const auto& l : *part) {
      if (!first) out += '\n';
      out += l;
      first = false;
    }
  return out;
}

// A failed run whose traceback found no room when it failed (a full disk)
// gets it once the temporaries are gone.
void rewrite_failed_status(const RundriverState& st) {
  if (!st.end.rundriver_exception_str || st.setup.run_indicator_file.empty()) return;
  std::error_code ec;
  if (std::filesystem::path(st.setup.run_indicator_file).filename() != files::kFailed ||
      std::filesystem::file_size(st.setup.run_indicator_file, ec) != 0 || ec)
    return;
  try {
    write_status(st.setup.tmp_dir, files::kFailed, *st.end.rundriver_exception_str);
  } catch (const std::exception&) {
    // Still no room: the empty "FAILED" tells the outcome.
  }
}

// Removes the temporaries when a step of the end stage fails before it
// came to that (on a full disk every write does): they must not stay
// behind, and removing them gives back the room the status file needs.
class TemporariesGuard {
 public:
  explicit TemporariesGuard(RundriverState& st) : st_(st) {}
  ~TemporariesGuard() {
    if (done_) return;
    try {
      delete_end_of_run_files(st_);
    } catch (const std::exception&) {
      // The step's own failure is the one that goes on.
    }
    rewrite_failed_status(st_);
  }
  TemporariesGuard(const TemporariesGuard&) = delete;
  TemporariesGuard& operator=(const TemporariesGuard&) = delete;
  void done() { done_ = true; }

 private:
  RundriverState& st_;
  bool done_ = false;
};

}  // namespace

void phase_end(const RundriverArgs& args, RundriverState& st) {
  set_stage(st, "rundriver:finally");
  TemporariesGuard temporaries(st);
  const auto& ev = st.evolution;
  evolution::report_models_trained(
      st.logger, static_cast<double>(ev.models_backend_tuning),
      static_cast<double>(ev.models_target_transform_tuning), static_cast<double>(ev.models_tuning),
      static_cast<double>(ev.models_fs), static_cast<double>(ev.models_evolution),
      static_cast<double>(ev.models_final), static_cast<double>(ev.total_num_features_created),
      static_cast<double>(ev.iterations_tuning), static_cast<double>(ev.iterations_evolution));
  // The experiment's GPU slots are free again.
  if (!st.setup.disable_gpus) {
    try {
      gpu::release_gpus({.experiment_id = st.setup.experiment_id});
    } catch (const std::exception& e) {
      logging::loggerwarning(st.logger, e.what());
    }
  }
  log_system_info(st);
  st.end.aborted = task_aborted(st);
  set_stage(st, "rundriver:summary4");
  SummaryInput in = summary_input(args, st);
  // The final pipeline's score tables follow the summary's lines in the
  // text (empty texts for a run that ended before it).
  const std::string score_block =
      "\n" + st.final.result.valid_score_msg + st.final.result.test_score_msg + "\n";
  const Summary full = make_experiment_summary(in, st.logger);
  const std::string summary_gui = summary_lines_text(full);
  write_text_atomically(files::in_dir(st.setup.tmp_dir, files::kSummaryTxt), summary_gui + score_block);
  write_text_atomically(files::in_dir(st.setup.tmp_dir, files::kSummaryJson),
                        system::super_robust_json_dumps(
                            core::dict_merge(Value(full.msg_dict), Value(st.final.result.more_dict))));
  // The log and the usage records get the masked names only.
  in.train_data_name = in.valid_data_name = in.test_data_name = in.target = "[XXXXX]";
  const Summary masked = make_experiment_summary(in, st.logger);
  for (const auto& l : masked.lines) logging::loggerinfo(st.logger, l);
  for (const auto& l : masked.score_lines) logging::loggerinfo(st.logger, l);
  // Every piece of the score block, the empty ones at its ends included.
  for (std::size_t at = 0;;) {
    const std::size_t nl = score_block.find('\n', at);
    logging::loggerinfo(st.logger, score_block.substr(at, nl == std::string::npos ? nl : nl - at));
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  if (const auto& track = usage_hooks().track_summary) {
    try {
      track(summary_lines_text(masked) + score_block);
    } catch (const std::exception& e) {
      logging::loggerwarning(st.logger, e.what());
    }
  }
  // The server gets the summary's lines, without the score tables.
  send_update(*st.task, st.setup.experiment_id, summary_gui);
  // Worker output still in a pool's own directory (a pool that is still
  // running or ended without its clean-up) joins the directory's top, where
  // the logs archive takes it.
  pools::gather_all_worker_outputs(st.setup.tmp_dir);
  // Archives: the summary first (it holds "summary.txt"), then the logs.
  logging::loggerinfo(st.logger, "Collecting logs");
  set_stage(st, "rundriver:collecting logs");
  st.end.summary_path = collect_summary(st.setup.tmp_dir, st.logger, st.setup.experiment_id);
  // The scoring package carries the experiment's summary beside its module
  // (a package path is set only when one was asked for and built).
  if (!st.final.result.scoring_pipeline_path.empty() && st.end.summary_path) {
    const std::filesystem::path package = scoring_base(args) / st.final.result.scoring_pipeline_path;
    const std::filesystem::path summary(*st.end.summary_path);
    if (std::filesystem::is_regular_file(package))
      storage::zip_replace_entry(package, summary, "scoring-pipeline/" + summary.filename().string());
  }
  st.end.logs_path = collect_logs(st.setup.tmp_dir, st.logger, st.setup.experiment_id, args.testing_attack,
                                  LogsTaskInfo{}, st.setup.start_time);
  logging::loggerinfo(st.logger, "Deleting temporary files");
  set_stage(st, "rundriver:deleting temporary files");
  temporaries.done();
  delete_end_of_run_files(st);
  rewrite_failed_status(st);
  models::check_no_xgboost_or_lightgbm_or_cuda_context();
  // GPU settings back as they were before the run.
  auto& cfg = config::config();
  if (!st.setup.num_gpus_per_experiment_backup.is_null())
    cfg.set("num_gpus_per_experiment", st.setup.num_gpus_per_experiment_backup);
  if (!st.setup.num_gpus_per_model_backup.is_null())
    cfg.set("num_gpus_per_model", st.setup.num_gpus_per_model_backup);
  // Only set-up changed the variable, when the caller disabled GPUs.
  if (args.disable_gpus.truthy()) {
    if (st.setup.cvd_backup)
      ::setenv("CUDA_VISIBLE_DEVICES", st.setup.cvd_backup->c_str(), 1);
    else
      ::unsetenv("CUDA_VISIBLE_DEVICES");
  }
}

}  // namespace vennelcore::experiment
