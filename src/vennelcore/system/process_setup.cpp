#include "vennelcore/system/process_setup.h"

#include "vennelcore/system/openmp_wait.h"
#include "vennelcore/system/proctitle.h"
#include "vennelcore/system/stack_dump.h"
#include "vennelcore/system/title_room.h"

namespace vennelcore::system {

void setup_process(int argc, char** argv) {
  restart_with_passive_openmp_wait(argc, argv);
  reserve_title_room(argc, argv);
  arm_stack_dump();
  init_proctitle(argc, argv);
}

}  // namespace vennelcore::system
