/*
 * Collects the environment entries this process still needs and starts the program again with all
 * of them at once; the rest of the setup follows when no new start is needed.
 */
#include "vennelcore/system/process_setup.h"

#include <optional>
#include <string>
#include <vector>

#include "vennelcore/system/openmp_wait.h"
#include "vennelcore/system/proctitle.h"
#include "vennelcore/system/reexec.h"
#include "vennelcore/system/stack_dump.h"
#include "vennelcore/system/title_room.h"

namespace vennelcore::system {

void setup_process(int argc, char** argv) {
  // Both settings need a new start of the program; one start applies both.
  std::vector<std::string> entries;
  if (std::optional<std::string> wait = openmp_wait_entry()) entries.push_back(*wait);
  if (std::optional<std::string> room = title_room_entry(argc, argv)) entries.push_back(*room);
  // After the new start the spin count is in the environment, so `openmp_wait_entry` gives nothing
  // and does not ask for another.
  if (!entries.empty() && argc >= 1) reexec_self_with(std::vector<std::string>(argv, argv + argc), entries);
  // Signal handlers do not survive an exec, so arming comes after it.
  arm_stack_dump();
  init_proctitle(argc, argv);
}

}  // namespace vennelcore::system
