#include "vennelcore/worker/lost_nodes.h"

#include <algorithm>
#include <string_view>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/worker/messages.h"
#include "vennelcore/worker/node_keys.h"
#include "vennelcore/worker/task.h"

namespace vennelcore::worker {

namespace {

constexpr int kDefaultNodeKeysTtl = 30;
constexpr int kMostCheckCycles = 10;

// KEYS: the active list, the node's hash, its task list; ARGV: the node's
// name. Returns {} when the node is alive or already claimed, else "1" and
// the task list's fields and values.
constexpr std::string_view kClaimLostNodeScript = R"lua(
if redis.call('EXISTS', KEYS[2]) == 1 then return {} end
if redis.call('LREM', KEYS[1], 0, ARGV[1]) == 0 then return {} end
local tasks = redis.call('HGETALL', KEYS[3])
redis.call('DEL', KEYS[3])
table.insert(tasks, 1, '1')
return tasks
)lua";

}  // namespace

int node_keys_ttl_seconds() {
  const auto& c = config::config();
  const std::int64_t ttl =
      c.has_settings() && c.contains("worker_node_keys_ttl") ? c.get_int("worker_node_keys_ttl") : kDefaultNodeKeysTtl;
  return ttl > 0 ? static_cast<int>(std::min<std::int64_t>(ttl, 86'400)) : kDefaultNodeKeysTtl;
}

int lost_node_check_cycles() {
  return std::clamp(node_keys_ttl_seconds() / 3, 1, kMostCheckCycles);
}

std::size_t report_lost_node(const std::shared_ptr<system::RedisClient>& rc, const std::string& node,
                             const std::string& self) {
  if (node == self) return 0;
  // Whoever claims the name reports its tasks; the others find nothing.
  const std::vector<std::string> claimed =
      rc->eval(kClaimLostNodeScript, {kActiveWorkers, node, running_tasks_key(node)}, {node});
  std::size_t reported = 0;
  for (std::size_t i = 1; i + 1 < claimed.size(); i += 2) {
    std::int64_t cid = 0;
    try {
      cid = std::stoll(claimed[i]);
    } catch (const std::exception&) {
      continue;
    }
    const std::string& key = claimed[i + 1];
    // A new run of the id (its status hash reset) is not this node's run.
    Task task(cid, key, "", ValueMap{}, self, rc);
    if (task.failed_as_lost(ValueMap{{"key", key}, {"error", std::string(messages::kNodeLost)}})) ++reported;
  }
  return reported;
}

std::size_t report_lost_nodes(const std::shared_ptr<system::RedisClient>& rc, const std::string& self) {
  std::size_t reported = 0;
  for (const std::string& node : rc->lrange(kActiveWorkers, 0, -1)) {
    if (node == self || rc->exists(node) > 0) continue;
    reported += report_lost_node(rc, node, self);
  }
  return reported;
}

bool rejoin_if_claimed(system::RedisClient& rc, const std::string& self,
                       const std::function<void(system::RedisClient&)>& end_reported) {
  const std::vector<std::string> active = rc.lrange(kActiveWorkers, 0, -1);
  if (std::find(active.begin(), active.end(), self) != active.end()) return false;
  if (end_reported) end_reported(rc);
  rc.rpush(kActiveWorkers, {self});
  return true;
}

}  // namespace vennelcore::worker
