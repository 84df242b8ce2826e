// The evolution tests' binary is also its own workers' program: started with
// "worker" it runs worker mode with the feature union's gene task and the
// population scoring tasks registered.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

#include "vennelcore/init_wiring.h"
#include "vennelcore/pools/launcher.h"
#include "vennelcore/pools/worker.h"
#include "vennelcore/system/process_setup.h"

namespace vennelcore::evolution::testing {
void register_union_test_tasks();
}

int main(int argc, char** argv) {
  vennelcore::system::setup_process(argc, argv);
  vennelcore::pools::set_worker_program("/proc/self/exe");
  vennelcore::install_engine_wiring();
  vennelcore::evolution::testing::register_union_test_tasks();
  if (argc >= 2 && std::string_view(argv[1]) == vennelcore::pools::kWorkerCommand) {
    int fd = vennelcore::pools::kWorkerFd;
    if (argc >= 4 && std::string_view(argv[2]) == "--fd") fd = std::atoi(argv[3]);
    return vennelcore::pools::worker_main(fd);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
