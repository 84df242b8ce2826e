#pragma once
// Nodes that died without their clean-up (SIGKILL, the OOM killer, a lost
// machine) and nodes taken for dead. A node on the active list whose hash
// has expired is lost: the first live node to claim it (taking its name off
// the list and its task list away in one step of the server, and only while
// its hash is still missing) reports each of its running tasks that has not
// finished as Failed ("worker node lost") on the task's reply list, which
// marks the task done.
//
// A node that could not renew its keys for their time limit (stopped,
// suspended, cut off) may come back to find itself claimed: it ends the
// children of its tasks that were reported (their own late reports would
// find the task done and send nothing) and joins the active list again, so
// that its later death is reported like any other.
//
// With no other node alive nobody reports a dead node's tasks: the next
// node to start looks at once.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "vennelcore/system/redis_client.h"

namespace vennelcore::worker {

// The time limit of a node's keys, `worker_node_keys_ttl` seconds (30 by
// default), and the cycles of its publisher (one a second) between two
// looks for lost nodes: a third of the limit, at most 10 and at least 1.
int node_keys_ttl_seconds();
int lost_node_check_cycles();

// Returns the number of tasks reported. `self` is never taken for lost.
std::size_t report_lost_nodes(const std::shared_ptr<system::RedisClient>& rc, const std::string& self);
// The same for the one node `node`, when it is lost and nobody claimed it yet.
std::size_t report_lost_node(const std::shared_ptr<system::RedisClient>& rc, const std::string& node,
                             const std::string& self);

// When `self` is not on the active list (another node claimed it), calls
// `end_reported` and puts the name back; returns whether it had to.
bool rejoin_if_claimed(system::RedisClient& rc, const std::string& self,
                       const std::function<void(system::RedisClient&)>& end_reported);

}  // namespace vennelcore::worker
