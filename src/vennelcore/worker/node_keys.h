#pragma once
// The Redis keys a worker node keeps about itself: its name on the active
// list, its hash and its statistics lists, all without a time limit; the
// node's clean-up removes them.
#include <string>

namespace vennelcore::worker {

inline constexpr const char* kNodeCounter = "VAZ_NODE_CTR";
inline constexpr const char* kActiveWorkers = "VAZ_ACTIVE_WORKERS";
inline constexpr const char* kNodePrefix = "VAZ_NODE:";
// The suffixes of the node's statistics lists.
inline constexpr const char* kNodeListSuffixes[] = {":cpu_usages", ":gpu_mems", ":gpu_types", ":gpu_usages"};

}  // namespace vennelcore::worker
