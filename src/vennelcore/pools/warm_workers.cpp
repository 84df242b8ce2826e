#include "vennelcore/pools/warm_workers.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "vennelcore/config/config.h"
#include "vennelcore/pools/poll_timeout.h"
#include "vennelcore/pools/wire.h"

namespace vennelcore::pools {

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t int_setting(std::string_view key) {
  const auto& cfg = config::config();
  return cfg.contains(key) ? cfg.get(key).as_int() : 0;
}

// True once `pid` (a child not reaped yet) has ended, waiting until `until`.
bool ended_by(pid_t pid, Clock::time_point until) {
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  const UniqueFd owned(pidfd);
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno == ECHILD)) return true;
    if (r < 0 && errno == EINTR) continue;
    if (Clock::now() >= until) return false;
    if (pidfd >= 0) {
      struct pollfd p {
        pidfd, POLLIN, 0
      };
      ::poll(&p, 1, poll_timeout_ms(until));
    } else {
      ::usleep(1000);
    }
  }
}

void kill_and_reap(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// A parked worker sends nothing: a readable socket is its end (or a broken
// peer), and a reaped or reapable process is gone.
bool still_there(const WarmWorker& w) {
  int status = 0;
  const pid_t r = ::waitpid(w.pid, &status, WNOHANG);
  if (r != 0) {
    return false;
  }
  struct pollfd p {
    w.fd.get(), POLLIN, 0
  };
  return ::poll(&p, 1, 0) == 0;
}

}  // namespace

WarmLimits warm_limits() {
  const auto& cfg = config::config();
  WarmLimits l;
  l.max_idle = int_setting("pool_warm_workers");
  l.max_tasks = int_setting("pool_warm_worker_max_tasks");
  l.idle_seconds = cfg.contains("pool_warm_worker_idle_seconds")
                       ? cfg.get("pool_warm_worker_idle_seconds").as_double()
                       : 0;
  return l;
}

void end_worker(WarmWorker& w, std::chrono::milliseconds grace) {
  if (w.pid <= 0) return;
  if (w.fd.get() >= 0) {
    try {
      send_message(w.fd.get(), MessageType::Exit, Value());
    } catch (const std::exception&) {
      // Gone already: reaped below.
    }
    w.fd.reset();
  }
  if (!ended_by(w.pid, Clock::now() + grace)) kill_and_reap(w.pid);
  w.pid = -1;
}

struct WarmState {
  std::mutex mutex;
  std::vector<WarmWorker> idle;
  // The sweeper: while workers are parked it reaps those that ended on
  // their own (a parked worker leaves after its idle time) and ends those
  // idle too long, so that no ended worker stays a zombie while the owner
  // is busy with a long step and takes no worker. It works with the limits
  // of the last park, never with the settings, so that it needs nothing
  // that the end of the process takes down.
  WarmLimits limits{};
  std::condition_variable wake;
  std::thread sweeper;
  bool stopping = false;
};

namespace {

WarmState& state() {
  // Never destroyed: the exit handler below runs after static destructors
  // may have run.
  static WarmState& s = *std::make_unique<WarmState>().release();
  return s;
}

// How often the sweeper looks at the parked workers.
constexpr auto kSweepPeriod = std::chrono::milliseconds(500);

void stop_sweeper() {
  std::thread t;
  {
    std::lock_guard lock(state().mutex);
    state().stopping = true;
    t = std::move(state().sweeper);
  }
  state().wake.notify_all();
  if (t.joinable()) t.join();
}

void end_all_at_exit() {
  stop_sweeper();
  WarmWorkers::instance().end_all();
}

// Ends `workers` side by side: every one is asked first, then each waited for.
void end_many(std::vector<WarmWorker>& workers) {
  for (auto& w : workers) {
    try {
      send_message(w.fd.get(), MessageType::Exit, Value());
    } catch (const std::exception&) {
      // Gone already.
    }
    w.fd.reset();
  }
  const auto until = Clock::now() + std::chrono::seconds(1);
  for (auto& w : workers)
    end_worker(w, std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::max(Clock::duration::zero(), until - Clock::now())));
  workers.clear();
}

// Takes out of `idle` the workers that ended or stayed idle too long.
std::vector<WarmWorker> take_stale(std::vector<WarmWorker>& idle, const WarmLimits& limits) {
  const auto now = Clock::now();
  std::vector<WarmWorker> stale, kept;
  for (auto& w : idle) {
    const bool too_old = limits.idle_seconds > 0 &&
                         std::chrono::duration<double>(now - w.idle_since).count() > limits.idle_seconds;
    (too_old || !still_there(w) ? stale : kept).push_back(std::move(w));
  }
  idle = std::move(kept);
  return stale;
}

void sweep_loop() {
  std::unique_lock lock(state().mutex);
  while (!state().stopping) {
    state().wake.wait_for(lock, kSweepPeriod);
    if (state().stopping) break;
    std::vector<WarmWorker> stale = take_stale(state().idle, state().limits);
    if (stale.empty()) continue;
    lock.unlock();
    end_many(stale);
    lock.lock();
  }
}

// Starts the sweeper once; the caller holds the state's lock.
void start_sweeper_locked() {
  if (state().sweeper.joinable() || state().stopping) return;
  state().sweeper = std::thread(sweep_loop);
}

}  // namespace

WarmWorkers& WarmWorkers::instance() {
  static WarmWorkers& w = []() -> WarmWorkers& {
    std::atexit(end_all_at_exit);
    return *std::make_unique<WarmWorkers>().release();
  }();
  return w;
}

bool WarmWorkers::park(WarmWorker w, const WarmLimits& limits) {
  std::vector<WarmWorker> ending;
  bool kept = false;
  {
    std::lock_guard lock(state().mutex);
    auto& idle = state().idle;
    if (limits.max_idle > 0 && (limits.max_tasks <= 0 || w.tasks < limits.max_tasks) &&
        static_cast<std::int64_t>(idle.size()) < limits.max_idle) {
      w.idle_since = Clock::now();
      idle.push_back(std::move(w));
      kept = true;
      state().limits = limits;
      start_sweeper_locked();
    } else {
      ending.push_back(std::move(w));
    }
  }
  end_many(ending);
  return kept;
}

std::vector<WarmWorker> WarmWorkers::take(const std::string& key, std::size_t n, const WarmLimits& limits) {
  std::vector<WarmWorker> out;
  std::vector<WarmWorker> ending;
  {
    std::lock_guard lock(state().mutex);
    auto& idle = state().idle;
    const auto now = Clock::now();
    const auto too_old = [&](const WarmWorker& w) {
      return limits.idle_seconds > 0 &&
             std::chrono::duration<double>(now - w.idle_since).count() > limits.idle_seconds;
    };
    std::vector<WarmWorker> kept;
    for (auto& w : idle) {
      if (too_old(w) || !still_there(w) || limits.max_idle <= 0) {
        ending.push_back(std::move(w));
      } else if (out.size() < n && w.key == key) {
        out.push_back(std::move(w));
      } else {
        kept.push_back(std::move(w));
      }
    }
    idle = std::move(kept);
  }
  end_many(ending);
  return out;
}

void WarmWorkers::end_all() {
  std::vector<WarmWorker> ending;
  {
    std::lock_guard lock(state().mutex);
    ending.swap(state().idle);
  }
  end_many(ending);
}

std::size_t WarmWorkers::idle_count() {
  std::lock_guard lock(state().mutex);
  return state().idle.size();
}

std::vector<long> WarmWorkers::idle_pids() {
  std::lock_guard lock(state().mutex);
  std::vector<long> pids;
  for (const auto& w : state().idle) pids.push_back(static_cast<long>(w.pid));
  return pids;
}

}  // namespace vennelcore::pools
