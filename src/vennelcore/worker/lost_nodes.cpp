#include "vennelcore/worker/lost_nodes.h"

#include "vennelcore/core/errors.h"
#include "vennelcore/worker/messages.h"
#include "vennelcore/worker/node_keys.h"
#include "vennelcore/worker/task.h"

namespace vennelcore::worker {

std::size_t report_lost_nodes(const std::shared_ptr<system::RedisClient>& rc, const std::string& self) {
  std::size_t reported = 0;
  for (const std::string& node : rc->lrange(kActiveWorkers, 0, -1)) {
    if (node == self || rc->exists(node) > 0) continue;
    // Whoever removes the name reports its tasks; the others see it gone.
    if (rc->lrem(kActiveWorkers, 0, node) == 0) continue;
    const std::string tasks = running_tasks_key(node);
    for (const auto& [cid_text, key] : rc->hgetall(tasks)) {
      std::int64_t cid = 0;
      try {
        cid = std::stoll(cid_text);
      } catch (const std::exception&) {
        continue;
      }
      Task task(cid, key, "", ValueMap{}, self, rc);
      if (task.is_done()) continue;
      task.failed(ValueMap{{"key", key}, {"error", std::string(messages::kNodeLost)}});
      ++reported;
    }
    rc->del(tasks);
  }
  return reported;
}

}  // namespace vennelcore::worker
