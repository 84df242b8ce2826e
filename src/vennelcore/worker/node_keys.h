#pragma once
// The Redis keys a worker node keeps about itself. Its hash and statistics
// lists live `node_keys_ttl_seconds()` (lost_nodes.h) unless the node's
// publisher renews them (it does about once a second), so the keys of a node
// that died without clean-up vanish on their own. Its running tasks are kept under
// `running_tasks_key` (task id -> request key) without a time limit, so that
// another node can report them once the node is gone.
#include <string>

namespace vennelcore::worker {

inline constexpr const char* kNodeCounter = "VAZ_NODE_CTR";
inline constexpr const char* kActiveWorkers = "VAZ_ACTIVE_WORKERS";
inline constexpr const char* kNodePrefix = "VAZ_NODE:";
// The suffixes of the node's statistics lists.
inline constexpr const char* kNodeListSuffixes[] = {":cpu_usages", ":gpu_mems", ":gpu_types", ":gpu_usages"};

inline std::string running_tasks_key(const std::string& node) { return node + ":tasks"; }

}  // namespace vennelcore::worker
