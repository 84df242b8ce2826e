// Finishing a pool, shutting it down, ending its workers, and its TensorFlow twins.
#include <algorithm>

#include <fmt/format.h>

#include "vennelcore/core/pyformat.h"
#include "vennelcore/pools/errors.h"
#include "vennelcore/pools/hooks.h"
#include "vennelcore/pools/messages.h"
#include "vennelcore/pools/mppool.h"
#include "vennelcore/pools/pool_support.h"
#include "vennelcore/process/reap.h"

namespace vennelcore::pools {

using detail::set_title;
using detail::title;

// Asks for GPUs back by one key, the first that applies: the worker pids that initpool() records
// after a warm-up, then the experiment id, narrowed by gpu_id_list when the pool has one. With
// pids set, the experiment id is not sent at all. A pool with neither pids nor an experiment id
// sends no request.
void mppool::release_gpus() {
  GpuReleaseRequest r;
  if (!pids.empty()) {
    r.pids = pids;
  } else if (experiment_id && !gpu_id_list) {
    r.experiment_id = experiment_id;
  } else if (experiment_id && gpu_id_list) {
    r.experiment_id = experiment_id;
    r.gpu_id_list = gpu_id_list;
  } else {
    return;
  }
  gpu_hooks().release_gpus(r);
}

void mppool::shutdown() {
  self_shutdown();
  for (auto& twin : p_tf) twin->self_shutdown();
}

// Stops the executor only when do_shutdown is on, a task was counted and an executor exists.
// shutdown_wait decides whether the call blocks. The entry title is put back because the cleanup
// methods set their own titles around this call.
void mppool::self_shutdown() {
  const std::string entry = title();
  if (do_shutdown && num_tasks > 0 && p) {
    set_title(parent_proctitle + std::string(messages::kTitleShutdown));
    p->shutdown(shutdown_wait);
  }
  set_title(entry);
}

void mppool::shutdown_nonblock(bool wait) {
  self_shutdown_nonblock(wait);
  for (auto& twin : p_tf) twin->self_shutdown_nonblock(wait);
}

// Unlike self_shutdown(), this ignores do_shutdown and leaves the title alone, and the caller's
// `wait` takes the place of shutdown_wait.
void mppool::self_shutdown_nonblock(bool wait) {
  if (num_tasks > 0 && p) p->shutdown(wait);
}

void mppool::finish(std::optional<Value> out_arg, std::optional<double> sleep_arg,
                    std::optional<double> timeout_arg) {
  // Every twin is waited for before any is cleaned up, so a twin's task
  // still running when this pool is done is not ended under it.
  self_finish(out_arg, sleep_arg, timeout_arg);
  for (auto& twin : p_tf) twin->self_finish(out_arg, sleep_arg, timeout_arg);
}

void mppool::self_finish(std::optional<Value> out_arg, std::optional<double> sleep_arg,
                         std::optional<double> timeout_arg) {
  const std::string entry = title();
  // Numbering restarts for the next batch: submit_tryget() logs the task count when this is 0, and
  // hand_over_gpus() picks a GPU by it.
  num_submit = 0;
  initpool();
  if (num_tasks > 0) {
    set_title(parent_proctitle + std::string(messages::kTitlePoolFinish));
    // Arguments given here override the pool's settings for this call alone; the members keep
    // their values.
    const Value outuse = out_arg ? *out_arg : out;
    const double sleep_use = sleep_arg ? *sleep_arg : sleeptouse;
    const std::optional<double> timeout_use = timeout_arg ? timeout_arg : timeout;
    set_title(parent_proctitle + std::string(messages::kTitlePoolFinishTrying));
    const std::int64_t workers = max_workers.value_or(1);
    const CollectOutcome outcome =
        try_get_internal(0, workers, future, outuse, processor, sleep_use, timeout_use, overloadcore_factor);
    set_title(parent_proctitle + std::string(messages::kTitlePoolFinishDoneTrying));
    // What is still in `future` after collecting is what the timeout error counts as unfinished: 3
    // left of 10 reads "3 of 10 tasks unfinished".
    const auto unfinished = static_cast<std::int64_t>(future.size());
    // Cleanup comes before the timeout is raised, so the workers are ended on that path too.
    cleanup_self_only();
    // Results that never arrived are reported, not dropped in silence.
    if (outcome == CollectOutcome::TimedOut) {
      throw PoolTimeout(core::pyformat(messages::kPoolTimedOut, description, unfinished, num_tasks,
                                       timeout_use.value_or(0.0)));
    }
  }
  set_title(entry);
}

// Turns all three end flags on for good, overriding what the pool was built with, and touches no
// twin.
void mppool::cleanup_self_only() {
  const std::string entry = title();
  do_shutdown = do_terminate = do_kill = true;
  set_title(parent_proctitle + std::string(messages::kTitlePreShutdown));
  if (p) {
    if (auto procs = p->processes()) {
      // The pids are taken before the shutdown, so the list of workers to end does not depend on
      // what the executor reports afterwards.
      std::vector<long> ids = *procs;
      self_shutdown();
      set_title(parent_proctitle + std::string(messages::kTitlePostShutdown));
      // The parked workers are looked up after the shutdown, so those it parked are spared: ids
      // 10, 11, 12 with 11 parked leaves 10 and 12 to be ended.
      kill_stragglers(not_parked(ids));
      set_title(parent_proctitle + std::string(messages::kTitlePostKill));
    }
  }
  set_title(entry);
}

std::vector<long> mppool::not_parked(std::vector<long> ids) const {
  // Workers parked for the next pool are no longer this pool's.
  if (!p) return ids;
  const std::vector<long> parked = p->parked();
  std::erase_if(ids,
                [&parked](long pid) { return std::find(parked.begin(), parked.end(), pid) != parked.end(); });
  return ids;
}

void mppool::kill_stragglers(std::optional<std::vector<long>> ids) {
  // Without a list from the caller, the executor's own is used; with no executor, or one that
  // gives no list, there is nothing to end.
  if (!ids && p) ids = p->processes();
  if (!ids) return;
  if (!do_terminate && !do_kill) return;
  process::terminate_or_kill_pids(
      *ids, {.kill_children = true, .terminate = do_terminate, .kill = do_kill, .kill_parent = true});
  // Ended workers are reaped at once rather than left as zombies.
  if (p) p->reap_ended(1.0);
}

// All three flags are turned on for the pool and its twins, whatever the caller passes.
void mppool::shutdown_and_cleanup(std::optional<bool>, std::optional<bool>, std::optional<bool>) {
  self_shutdown_and_cleanup(true, true, true);
  for (auto& twin : p_tf) twin->self_shutdown_and_cleanup(true, true, true);
}

// A flag that is given replaces the pool's own and stays set; an empty one keeps the current
// setting.
void mppool::self_shutdown_and_cleanup(std::optional<bool> shutdown_arg, std::optional<bool> terminate_arg,
                                       std::optional<bool> kill_arg) {
  const std::string entry = title();
  if (shutdown_arg) do_shutdown = *shutdown_arg;
  if (terminate_arg) do_terminate = *terminate_arg;
  if (kill_arg) do_kill = *kill_arg;
  set_title(parent_proctitle + std::string(messages::kTitlePreShutdown));
  if (p) {
    if (auto procs = p->processes()) {
      std::vector<long> ids = *procs;
      // This is shutdown(), not self_shutdown(), so the twins' executors are stopped here too,
      // while the ids ended below are this pool's alone.
      shutdown();
      set_title(parent_proctitle + std::string(messages::kTitlePostShutdown));
      kill_stragglers(not_parked(ids));
      set_title(parent_proctitle + std::string(messages::kTitlePostKill));
    }
  }
  set_title(entry);
}

// A twin copies this pool's current settings but runs one worker and, with max_workers_tf at 0, is
// given no twins to keep.
PoolArgs mppool::twin_args() const {
  return PoolArgs{.logger = logger,
                  .max_workers = 1,
                  .processor = processor,
                  .sleeptouse = sleeptouse,
                  .timeout = timeout,
                  .overloadcore_factor = overloadcore_factor,
                  .num_tasks = num_tasks,
                  .description = description,
                  .shutdown = do_shutdown,
                  .terminate = do_terminate,
                  .kill = do_kill,
                  .gpu_id_list = gpu_id_list,
                  .use_gpus = use_gpus,
                  .check_gpu_stall = check_gpu_stall,
                  .experiment_id = experiment_id,
                  .start_pool = start_pool,
                  .set_worker_pids = set_worker_pids,
                  .shutdown_wait = shutdown_wait,
                  .threading = threading,
                  .stalled_time_ref = stalled_time_ref,
                  .proctitle = proctitle,
                  .max_workers_tf = 0};
}

std::unique_ptr<mppool> mppool::make_twin(PoolArgs args) const {
  // twin_args() fills in the description, so the source location passed here does not name the
  // twin.
  return std::unique_ptr<mppool>(new mppool(std::move(args), pool_type_, std::source_location::current()));
}

mppool& mppool::pick_update_pool(bool is_tf) {
  if (!is_tf) return *this;
  // Earlier twins are told to stop without waiting, so this submission is not held up by their
  // running tasks.
  for (auto& twin : p_tf) twin->shutdown_nonblock(false);
  std::unique_ptr<mppool> fresh = make_twin(twin_args());
  // twin_args() copied the parent's task count; a twin is made for a single task, and a count
  // above 0 is what lets submit() accept it.
  fresh->num_tasks = 1;
  // Keeps at most max_workers_tf twins: with a limit of 2 and two present, the oldest is finished,
  // which blocks until its results are collected, and then dropped. The empty check covers a limit
  // of 0, where there is no twin to finish yet.
  if (static_cast<std::int64_t>(p_tf.size()) >= max_workers_tf && !p_tf.empty()) {
    p_tf.front()->finish();
    p_tf.erase(p_tf.begin());
  }
  p_tf.push_back(std::move(fresh));
  return *p_tf.back();
}

std::int64_t mppool::count_all_tasks() const {
  std::int64_t n = num_tasks;
  for (const auto& twin : p_tf) n += twin->num_tasks;
  return n;
}

}  // namespace vennelcore::pools
