#pragma once
// The pools the engine's stages build. Each sizes itself for one kind of
// work and is then the base pool in every respect. The base is chosen once,
// at start-up: the in-process pool when the setting `use_dummy_pool` was on,
// the worker pool otherwise (`is_dummy` tells which).
//
// - small_job_pool: many small CPU tasks; one worker per thread the engine
//   may use, by default.
// - large_job_pool: large tasks that may hold GPUs; one worker per block of
//   GPUs one model uses, or one per CPU socket without GPUs; it hands each
//   worker its GPU.
// - all_task_job_pool: the base pool with the job pools' defaults.

#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "vennelcore/pools/mppool.h"

namespace vennelcore::pools {

// The job pools' arguments; they differ from the base pool's in their
// defaults: GPUs allowed, the class's own polling interval, and
// `set_worker_pids` on for the large pool.
struct JobPoolArgs {
  logging::LoggerArg logger{};
  std::optional<std::int64_t> max_workers{};
  Processor processor{};
  std::optional<double> sleeptouse{};  // none: the class's setting at load
  std::optional<std::int64_t> num_tasks{};
  std::optional<double> timeout{};
  double overloadcore_factor = 1;
  std::optional<std::string> description{};
  bool shutdown = true;
  bool terminate = false;
  bool kill = false;
  std::optional<std::vector<std::int64_t>> gpu_id_list{};
  bool use_gpus = true;
  bool check_gpu_stall = true;
  std::optional<std::string> experiment_id{};
  bool start_pool = true;
  std::optional<bool> set_worker_pids{};  // none: on for large_job_pool only
  bool shutdown_wait = false;
  bool threading = false;
  std::optional<double> stalled_time_ref{};
  std::optional<std::string> proctitle{};
  std::int64_t max_workers_tf = 0;
};

// True when the job pools run in process (`use_dummy_pool` at start-up).
bool poolbaseclass_is_dummy();

std::unique_ptr<mppool> all_task_job_pool(JobPoolArgs args,
                                          std::source_location where = std::source_location::current());
std::unique_ptr<mppool> small_job_pool(JobPoolArgs args, bool max_workers_limited = true,
                                       std::source_location where = std::source_location::current());
std::unique_ptr<mppool> large_job_pool(JobPoolArgs args,
                                       std::source_location where = std::source_location::current());

// The GPU each worker of a large pool starts on (exposed for tests): one
// entry per worker, (f + (x mod total_gpus)) mod ngpus_vis for
// x = 0, g, 2g, ... below g x max_workers.
std::vector<std::int64_t> large_pool_gpu_ids(std::int64_t first_gpu, std::int64_t per_model,
                                             std::int64_t total_gpus, std::int64_t ngpus_vis,
                                             std::int64_t max_workers);

}  // namespace vennelcore::pools
