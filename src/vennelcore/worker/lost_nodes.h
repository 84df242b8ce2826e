#pragma once
// Nodes that died without their clean-up (SIGKILL, the OOM killer, a lost
// machine). A node on the active list whose hash has expired is lost: the
// first live node to take its name off the list reports each of its running
// tasks that has not finished as Failed ("worker node lost") on the task's
// reply list, marks the task done and drops the lost node's task list.
#include <cstddef>
#include <memory>
#include <string>

#include "vennelcore/system/redis_client.h"

namespace vennelcore::worker {

// Returns the number of tasks reported. `self` is never taken for lost.
std::size_t report_lost_nodes(const std::shared_ptr<system::RedisClient>& rc, const std::string& self);

}  // namespace vennelcore::worker
