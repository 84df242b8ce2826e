#pragma once
// Running the program once more in the same process: same pid, arguments
// and descriptors, the environment plus some entries. Used at start-up, while
// the process has a single thread, for settings that only the next start
// can apply (the room for titles, the OpenMP runtime's wait policy).

#include <string>
#include <vector>

namespace vennelcore::system {

// Executes /proc/self/exe with `args` and the current environment plus
// `entries` (each "NAME=value"). Returns only when the execution failed.
void reexec_self_with(const std::vector<std::string>& args, const std::vector<std::string>& entries);

}  // namespace vennelcore::system
