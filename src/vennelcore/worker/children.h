#pragma once
// The node's request processes. Each request runs in a process of its own,
// the engine's program in worker mode (started by the pools' launcher, never
// forked), which receives the task handle and the request's keyword
// arguments over its socket. A reaper thread per child waits for its answer
// and its end, and reports a failed child through the node's own handle of
// the task: the recipe's error text, or "child N ended by signal S" for a
// child that died. A child that reported its own end is not reported again.
// A folder the child's recipe made on the node's disk is removed once the
// child has ended, whether it ended Done, Failed, Aborted or killed, unless
// it gave its request back (the folder is then the next run's).
//
// At most `cap` children run at once; the node waits for room before it
// takes the next request.

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "vennelcore/core/value.h"

namespace vennelcore::worker {

class Task;

// What became of one child.
struct ChildOutcome {
  std::optional<std::string> error;  // none: the recipe returned
  bool final_reported = false;       // the child's handle sent Done, Failed or Aborted
  bool returned = false;             // the child gave its request back to the queue
};

// The completion report: Failed {key, error} on the parent's handle when the
// child failed and had not reported its own end; the error on standard error.
void on_subprocess_done(Task& parent, const ChildOutcome& outcome);

class Children {
 public:
  explicit Children(std::size_t cap);
  // Ends the children still running and waits for their reapers, which
  // report their tasks Failed.
  ~Children();
  void end_all();
  Children(const Children&) = delete;
  Children& operator=(const Children&) = delete;

  // Waits until fewer than `cap` children run; false when `keep_waiting`
  // (asked about every 100 ms) says to stop first.
  bool wait_for_room(const std::function<bool()>& keep_waiting);
  // Starts one child for the task; returns once it is started. OSError when
  // it cannot be started.
  void start(std::shared_ptr<Task> parent, const Task& clone, const ValueMap& params,
             std::optional<std::filesystem::path> remove_after = std::nullopt);
  std::size_t running() const;
  // Waits until no child runs (tests and orderly ends).
  void wait_idle();

 private:
  struct Shared {
    mutable std::mutex mu;
    std::condition_variable cv;
    std::set<pid_t> pids;
    // The children not yet reaped (their pids not free for reuse), by task id.
    std::map<pid_t, std::int64_t> cids;
  };
  std::size_t cap_;
  std::shared_ptr<Shared> shared_;
  struct Reaper {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  std::mutex threads_mu_;
  std::vector<Reaper> reapers_;
};

}  // namespace vennelcore::worker
