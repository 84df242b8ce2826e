/*
 * Runs the start-up steps in order: the stack dump is armed before the process title receives argc
 * and argv.
 */
#include "vennelcore/sysextra/process_setup.h"

#include "vennelcore/sysextra/proctitle.h"
#include "vennelcore/sysextra/stack_dump.h"

namespace vennelcore::sysextra {

void setup_process(int argc, char** argv) {
  arm_stack_dump();
  init_proctitle(argc, argv);
}

}  // namespace vennelcore::sysextra
