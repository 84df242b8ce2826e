#pragma once
// The spine of a worker node: registers the node on the Redis server it
// shares with the master ("VAZ_NODE:" + a number from the counter
// "ID:VAZ_NODE_CTR", listed in "VAZ_ACTIVE_WORKERS", with its hash), starts
// the statistics publisher, then pops requests from its queue and hands each
// to a child process without waiting for it. When the loop ends (a stop
// request, the pop's time-out, a server that went away) it stops the
// publisher, removes the node's keys and ends the children still running.
//
// A request that cannot be served is answered with a Failed record on its
// own reply list when its key is readable text, with a line on standard
// error, and the node goes on.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "vennelcore/system/redis_client.h"
#include "vennelcore/worker/children.h"
#include "vennelcore/worker/node_keys.h"
#include "vennelcore/worker/recipes.h"
#include "vennelcore/worker/task.h"

namespace vennelcore::worker {

// How a node's request loop ended: a stop request (SIGINT, SIGTERM,
// request_stop), the time-out passing with no request, or a failure (the
// Redis server lost, a failed report), whose call stack is on standard
// error.
enum class ListenEnd { stopped, timed_out, failed };

class TaskProcessor {
 public:
  // `timeout` seconds of the blocking pop; 0 waits for ever. The child cap
  // comes from `worker_node_max_children`.
  explicit TaskProcessor(std::string task_queue, std::shared_ptr<system::RedisClient> rc = nullptr,
                         std::int64_t timeout = 0);
  ~TaskProcessor();

  // Registration, the request loop, clean-up; how the loop ended. An error
  // of the registration or the start-up raises, leaving what was written.
  // The time-out is an end the caller asked for: its message alone goes to
  // standard error, one line, no call stack.
  ListenEnd listen();
  // Asks a running `listen` to end as a stop request does (from any thread).
  void request_stop() { stop_.store(true); }

  // Removes the node's list entry, hash and usage lists, one command each;
  // the first that fails ends it in silence. Never fails.
  void cleanup();

  // The next task, or nullptr when the popped request was refused (and
  // answered where it could be). TimeoutError when the time-out passed;
  // nullptr also when a stop was requested during the wait.
  std::shared_ptr<Task> task_pop();
  // Checks the request's arguments and starts its child; `folder` names what
  // its recipe makes on the node's disk.
  void fork(const std::shared_ptr<Task>& task, RecipeFolderFn folder = nullptr);

  const std::string& name() const { return name_; }
  const std::string& q() const { return q_; }
  Children& children() { return children_; }

 private:
  bool keep_going() const;
  void register_node();

  std::string q_;
  std::shared_ptr<system::RedisClient> rc_;
  std::int64_t timeout_;
  std::string name_;
  std::atomic<bool> stop_{false};
  bool timed_out_ = false;
  Children children_;
};

}  // namespace vennelcore::worker
