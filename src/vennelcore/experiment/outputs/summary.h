#pragma once
// The human-readable summary of one experiment, made at its end whether it
// finished, failed or was aborted, and the phase timings of "timing.json".

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/experiment/driver/phase_timer.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::experiment {

struct SummaryInput {
  std::string tmp_dir, experiment_id;
  std::string train_data_name, valid_data_name, test_data_name, target;
  // No value until the run has counted the target's classes (no target line).
  std::optional<std::int64_t> classes;
  std::int64_t accuracy = 5, time_tolerance = 5, interpretability = 5, seed = 0;
  bool disable_gpus = false;
  // `num_validation_splits` 0: the scheme is not chosen yet (no scheme line).
  std::int64_t iter_num = 0, num_individuals = 0, num_validation_splits = 0;
  std::optional<std::string> time_column;
  bool classification = false, only_first_fold_model = true;
  std::optional<std::pair<std::int64_t, std::int64_t>> train_df_shape, valid_dt_shape, test_dt_shape;
  std::optional<std::int64_t> ncol_effective;
  // The final pipeline's feature descriptions, one entry per selected
  // feature; null when the run ended before the final pipeline.
  Value full_feature_desc;
  std::int64_t total_num_features_created = 0;
  Timers* timers = nullptr;
  std::string score_f_name;
  std::optional<double> valid_score, test_score, valid_sd, test_sd, baseline_score, baseline_sd;
  // The class name of a regression's target transform ("TargetTransformer_log").
  std::optional<std::string> target_transform;
  std::optional<double> target_fraction;
  std::optional<std::string> rundriver_failure;
  bool aborted = false;
  double max_cpu_memory_usage = 0, max_gpu_memory_usage = 0;
  // True unless the guarded part of the run reached its normal end.
  bool exceptional = true;
};

struct Summary {
  std::vector<std::string> lines;
  // The baseline, validation and test score lines (none for a failed run),
  // then the outcome line of a failed or aborted run.
  std::vector<std::string> score_lines;
  ValueMap msg_dict;
};

// The host as the summary's system line shows it.
struct HostSpecs {
  std::string system;  // "Linux", or "Docker/" and the container's host system
  double memory_bytes = 0;
  std::int64_t cpus = 0;
  std::int64_t gpus = 0;
};
// This host: total physical memory, logical CPUs, the experiment's GPUs.
HostSpecs host_specs();
// "System specs: Linux, 16 GB, 8 CPU cores, 1/1 GPU": memory in whole GB
// (halves to even), GPUs in use (none with `disable_gpus`) of the count.
std::string system_specs_line(const HostSpecs& host, bool disable_gpus);

// Builds the summary and writes "timing.json" (atomically; a failed write is
// logged and the summary is still returned).
Summary make_experiment_summary(const SummaryInput& in, const logging::LoggerArg& logger);

}  // namespace vennelcore::experiment
