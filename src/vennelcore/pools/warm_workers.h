#pragma once
// The engine's idle warm workers. A process executor that is done with a
// worker parks it here rather than ending it, and a new executor takes
// parked workers before it starts any: a pool pays the start of a process
// only when there is no idle one. What a pool's callers see does not change
// (its `finish` still ends its tasks and collects; no task of one pool runs
// in another's name): only the processes outlive the pool.
//
// A parked worker runs no task and holds none of its last pool's settings in
// force: the executor that takes it sends it its own bootstrap (title,
// thread share and with it OpenBLAS's count, settings, environment, working
// directory) and hands it out only once the worker has answered that it took
// them on, so a worker that died while idle is never handed out.
//
// Settings (read when a worker is parked or taken):
//   pool_warm_workers             the most idle workers kept (0: none, every
//                                 pool ends its workers as it finishes)
//   pool_warm_worker_max_tasks    a worker that ran this many tasks is ended
//                                 rather than parked
//   pool_warm_worker_idle_seconds a worker idle this long is ended
// Every parked worker is ended when the process exits (and, as any worker,
// killed with it when it dies).

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "vennelcore/pools/unique_fd.h"

namespace vennelcore::pools {

struct WarmWorker {
  pid_t pid = -1;
  UniqueFd fd;
  // Workers are handed only to executors of the same key: the program and
  // what a worker fixes for its life at its first bootstrap.
  std::string key{};
  std::int64_t tasks = 0;  // tasks run over the worker's life
  std::chrono::steady_clock::time_point idle_since{};
};

struct WarmLimits {
  std::int64_t max_idle = 0;
  std::int64_t max_tasks = 0;
  double idle_seconds = 0;
};

// The limits in force (the settings above; none when they are missing).
WarmLimits warm_limits();

class WarmWorkers {
 public:
  static WarmWorkers& instance();

  // Parks `w`, to which the caller has just sent its Park message. True
  // when kept; false when the set is full or the worker ran its share of
  // tasks, and then the worker is ended.
  bool park(WarmWorker w, const WarmLimits& limits);

  // Up to `n` parked workers of `key`, longest idle first. Workers idle
  // beyond the limit, and workers that ended meanwhile, are ended and
  // reaped, never returned.
  std::vector<WarmWorker> take(const std::string& key, std::size_t n, const WarmLimits& limits);

  // Ends every parked worker and reaps it.
  void end_all();

  std::size_t idle_count();
  // The parked workers' process ids (tests).
  std::vector<long> idle_pids();
};

// Ends a worker outside any pool: asks it to exit (closing its socket), and
// kills it when it has not ended within `grace`; reaps it either way.
void end_worker(WarmWorker& w, std::chrono::milliseconds grace);

}  // namespace vennelcore::pools
