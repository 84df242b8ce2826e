#pragma once
// One run per task id across the nodes. The master names a task's status
// hash ("task:" + id) by the id alone, so two runs of one id would share it:
// whichever ended first would mark it done and the other's final report
// would be lost. A node therefore takes a request only when no node on the
// active list (its own included) has the id on its running list. A lost
// node (its hash expired) that holds the id is reported first: its run of
// the id ends as Failed ("worker node lost") before the new run resets the
// status hash, so that report never ends the new run.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "vennelcore/system/redis_client.h"

namespace vennelcore::worker {

// Puts `cid` -> `key` on `node`'s running list in one step of the server
// with the look at the other active nodes' lists, unless the id is there;
// returns nothing when it did, else the name of the live node that runs the id.
std::optional<std::string> claim_task_id(const std::shared_ptr<system::RedisClient>& rc, const std::string& node,
                                         std::int64_t cid, const std::string& key);

}  // namespace vennelcore::worker
