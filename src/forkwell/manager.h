#pragma once
// Keeps one child per command list and routes each query to it; unloads
// idle children and stops them all at shutdown. A child busy with a query
// is waited for as long as its answer takes.
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "forkwell/allow_list.h"
#include "forkwell/child.h"

namespace forkwell {

struct ManagerLimits {
  std::chrono::seconds idle{15 * 60};          // unused this long: unloaded
  std::chrono::seconds grace{10};              // SIGTERM to SIGKILL
  std::size_t max_children = 64;
  std::size_t max_waiting = 256;               // queries waiting for one child
};

class Manager {
 public:
  Manager(AllowList allow, ManagerLimits limits);
  ~Manager();
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // Serves one query: the command's child (started on its first query)
  // gets the input line; the answer or an error comes back within `timeout`
  // (zero or less: at once), counted from when the manager takes the query,
  // so a query that waited behind another's child start loses none of it.
  Answer query(const Command& command, const std::string& input, std::chrono::seconds timeout);
  // The periodic check: idle children are unloaded, stopped ones that
  // outlive the grace period killed.
  void tick(Clock::time_point now);
  // Takes no further queries (they wait until the process ends), stops every child (a busy one after its
  // answer, within the grace period), kills what is left after the grace period.
  void shutdown();

 private:
  static std::string key_of(const Command& command);
  void forget(const std::shared_ptr<Child>& child, const std::string& status);
  void retire(const std::string& key, const std::shared_ptr<Child>& child);

  const AllowList allow_;
  const ManagerLimits limits_;
  std::mutex m_;
  std::map<std::string, std::shared_ptr<Child>> children_;
  // Children sent SIGTERM and not yet ended, with when that was.
  std::vector<std::pair<std::shared_ptr<Child>, Clock::time_point>> stopping_;
  bool shutting_down_ = false;
  // Never notified: queries that come during the stop wait on it.
  std::condition_variable shutdown_cv_;
};

}  // namespace forkwell
