#include "vennelcore/pools/job_pools.h"

#include <algorithm>
#include <cmath>

#include "vennelcore/config/load_time.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/pools/dummypool.h"
#include "vennelcore/pools/hooks.h"
#include "vennelcore/pools/messages.h"
#include "vennelcore/utils/thread_counts.h"

namespace vennelcore::pools {

namespace {

PoolArgs base_args(JobPoolArgs a, double default_sleep, bool default_set_worker_pids) {
  return PoolArgs{.logger = std::move(a.logger),
                  .max_workers = a.max_workers,
                  .processor = std::move(a.processor),
                  .sleeptouse = a.sleeptouse ? a.sleeptouse : std::optional<double>(default_sleep),
                  .timeout = a.timeout,
                  .overloadcore_factor = a.overloadcore_factor,
                  .num_tasks = a.num_tasks,
                  .description = std::move(a.description),
                  .shutdown = a.shutdown,
                  .terminate = a.terminate,
                  .kill = a.kill,
                  .gpu_id_list = std::move(a.gpu_id_list),
                  .use_gpus = a.use_gpus,
                  .check_gpu_stall = a.check_gpu_stall,
                  .experiment_id = std::move(a.experiment_id),
                  .start_pool = a.start_pool,
                  .set_worker_pids = a.set_worker_pids.value_or(default_set_worker_pids),
                  .shutdown_wait = a.shutdown_wait,
                  .threading = a.threading,
                  .stalled_time_ref = a.stalled_time_ref,
                  .proctitle = std::move(a.proctitle),
                  .max_workers_tf = a.max_workers_tf};
}

std::unique_ptr<mppool> make(PoolArgs args, std::string type, std::source_location where) {
  if (poolbaseclass_is_dummy()) return std::make_unique<dummypool>(std::move(args), std::move(type), where);
  return std::make_unique<mppool>(std::move(args), std::move(type), where);
}

double load_time_sleep(bool large) {
  if (!config::initialized()) return 0.1;
  return large ? config::load_time().large_pool_sleeptouse : config::load_time().small_pool_sleeptouse;
}

}  // namespace

bool poolbaseclass_is_dummy() {
  return config::initialized() && config::load_time().use_dummy_pool;
}

std::vector<std::int64_t> large_pool_gpu_ids(std::int64_t first_gpu, std::int64_t per_model,
                                             std::int64_t total_gpus, std::int64_t ngpus_vis,
                                             std::int64_t max_workers) {
  std::vector<std::int64_t> ids;
  for (std::int64_t x = 0; x < per_model * max_workers; x += per_model) {
    ids.push_back((first_gpu + (x % total_gpus)) % ngpus_vis);
  }
  return ids;
}

std::unique_ptr<mppool> all_task_job_pool(JobPoolArgs args, std::source_location where) {
  return make(base_args(std::move(args), load_time_sleep(true), false), "all_task_job_pool", where);
}

std::unique_ptr<mppool> small_job_pool(JobPoolArgs args, bool max_workers_limited,
                                       std::source_location where) {
  if (!args.max_workers) args.max_workers = utils::max_threads();
  if (max_workers_limited) {
    args.max_workers =
        std::max<std::int64_t>(1, std::min<std::int64_t>(*args.max_workers, utils::max_threads()));
  }
  return make(base_args(std::move(args), load_time_sleep(false), false), "small_job_pool", where);
}

std::unique_ptr<mppool> large_job_pool(JobPoolArgs args, std::source_location where) {
  const GpuHooks& g = gpu_hooks();
  std::int64_t total_gpus = 0;
  if (args.use_gpus) {
    total_gpus = g.get_num_gpus_per_experiment();
    if (args.logger.logger()) {
      logging::loggerdebug(args.logger, core::pyformat(messages::kGpusPerModel, total_gpus,
                                                       g.get_num_gpus_per_model(std::nullopt)));
    }
  }
  if (!args.max_workers) {
    const std::int64_t per_model = g.get_num_gpus_per_model(std::nullopt);
    if (args.use_gpus && per_model > 0) {
      args.max_workers =
          std::max<std::int64_t>(1, static_cast<std::int64_t>(std::trunc(static_cast<double>(total_gpus) /
                                                                         static_cast<double>(per_model))));
    } else {
      args.max_workers = config::initialized() ? config::load_time().cpu_sockets_value : 1;
    }
  }
  // No lower bound here: a count of 0 stays 0 (the base pool starts at least
  // one worker), and its GPU list is empty.
  args.max_workers = std::min<std::int64_t>(*args.max_workers, utils::max_threads());
  if (!args.gpu_id_list) {
    const std::int64_t per_model = g.get_num_gpus_per_model(std::nullopt);
    if (args.use_gpus && per_model > 0) {
      const std::int64_t ngpus = config::initialized() ? config::load_time().ngpus_vis : 0;
      args.gpu_id_list = large_pool_gpu_ids(g.get_gpu_id(), per_model, total_gpus, ngpus, *args.max_workers);
    } else {
      args.gpu_id_list = std::vector<std::int64_t>{};
    }
  }
  auto pool = make(base_args(std::move(args), load_time_sleep(true), true), "large_job_pool", where);
  pool->total_gpus = total_gpus;
  return pool;
}

}  // namespace vennelcore::pools
