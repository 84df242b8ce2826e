#pragma once
// One run per task id across the nodes. The master names a task's status
// hash ("task:" + id) by the id alone, so two runs of one id would share it:
// whichever ended first would mark it done and the other's final report
// would be lost. A node therefore takes a request only when no live node
// (its own included) has the id on its running list.
#include <cstdint>
#include <optional>
#include <string>

#include "vennelcore/system/redis_client.h"

namespace vennelcore::worker {

// Puts `cid` -> `key` on `node`'s running list in one step of the server
// with the look at the other active nodes' lists, unless the id is there;
// returns nothing when it did, else the name of the node that runs the id.
std::optional<std::string> claim_task_id(system::RedisClient& rc, const std::string& node, std::int64_t cid,
                                         const std::string& key);

}  // namespace vennelcore::worker
