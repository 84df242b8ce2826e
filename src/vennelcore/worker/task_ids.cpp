#include "vennelcore/worker/task_ids.h"

#include <string_view>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/worker/lost_nodes.h"
#include "vennelcore/worker/node_keys.h"

namespace vennelcore::worker {

namespace {

// KEYS: the node's running list, then for each other active node its hash
// and its running list; ARGV: the id, the request key, the node's name, then
// the other nodes' names. Returns {"claimed"} when the id was put on the
// list, {"running", name} when a live node (this one included) runs it, and
// {"lost", name} when a node whose hash has expired still holds it.
constexpr std::string_view kClaimTaskIdScript = R"lua(
if redis.call('HEXISTS', KEYS[1], ARGV[1]) == 1 then return {'running', ARGV[3]} end
for i = 2, #KEYS - 1, 2 do
  if redis.call('HEXISTS', KEYS[i + 1], ARGV[1]) == 1 then
    if redis.call('EXISTS', KEYS[i]) == 1 then return {'running', ARGV[3 + i / 2]} end
    return {'lost', ARGV[3 + i / 2]}
  end
end
redis.call('HSET', KEYS[1], ARGV[1], ARGV[2])
return {'claimed'}
)lua";

// A lost node is claimed (and its tasks reported) once per look; a node
// that comes back alive in between reads as running on the next look.
constexpr int kMostLooks = 16;

}  // namespace

std::optional<std::string> claim_task_id(const std::shared_ptr<system::RedisClient>& rc, const std::string& node,
                                         std::int64_t cid, const std::string& key) {
  for (int look = 0; look < kMostLooks; ++look) {
    std::vector<std::string> keys{running_tasks_key(node)};
    std::vector<std::string> args{std::to_string(cid), key, node};
    for (const std::string& other : rc->lrange(kActiveWorkers, 0, -1)) {
      if (other == node) continue;
      keys.push_back(other);
      keys.push_back(running_tasks_key(other));
      args.push_back(other);
    }
    const std::vector<std::string> got = rc->eval(kClaimTaskIdScript, keys, args);
    if (got.empty()) throw RuntimeError("Redis: the task id claim gave no answer");
    if (got.front() == "claimed") return std::nullopt;
    if (got.size() < 2) throw RuntimeError("Redis: the task id claim named no node");
    if (got.front() == "running") return got[1];
    report_lost_node(rc, got[1], node);
  }
  throw RuntimeError("Redis: the task id claim kept finding lost nodes");
}

}  // namespace vennelcore::worker
