#include "vennelcore/worker/task_ids.h"

#include <string_view>
#include <vector>

#include "vennelcore/worker/node_keys.h"

namespace vennelcore::worker {

namespace {

// KEYS: the node's running list, then for each other active node its hash
// and its running list; ARGV: the id, the request key, the node's name, then
// the other nodes' names. A node whose hash has expired is dead: its list is
// left to whoever reports it. Returns "" when the id was put on the list,
// else the name of the node that runs it.
constexpr std::string_view kClaimTaskIdScript = R"lua(
if redis.call('HEXISTS', KEYS[1], ARGV[1]) == 1 then return ARGV[3] end
for i = 2, #KEYS - 1, 2 do
  if redis.call('EXISTS', KEYS[i]) == 1 and redis.call('HEXISTS', KEYS[i + 1], ARGV[1]) == 1 then
    return ARGV[3 + i / 2]
  end
end
redis.call('HSET', KEYS[1], ARGV[1], ARGV[2])
return ''
)lua";

}  // namespace

std::optional<std::string> claim_task_id(system::RedisClient& rc, const std::string& node, std::int64_t cid,
                                         const std::string& key) {
  std::vector<std::string> keys{running_tasks_key(node)};
  std::vector<std::string> args{std::to_string(cid), key, node};
  for (const std::string& other : rc.lrange(kActiveWorkers, 0, -1)) {
    if (other == node) continue;
    keys.push_back(other);
    keys.push_back(running_tasks_key(other));
    args.push_back(other);
  }
  const std::vector<std::string> holder = rc.eval(kClaimTaskIdScript, keys, args);
  if (holder.empty() || holder.front().empty()) return std::nullopt;
  return holder.front();
}

}  // namespace vennelcore::worker
