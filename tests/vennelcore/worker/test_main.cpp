// The worker node tests' binary is also its own node children's program:
// started with "worker" or "node-task" it runs worker mode, with the engine's tasks and the
// test recipes registered; started with "test-node QUEUE" it is a whole node
// (settings from the environment, as `vennel node` reads them) that serves
// the test recipes too, for tests that stop or kill a node.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

#include "test_recipes.h"
#include "vennelcore/init.h"
#include "vennelcore/init_logging.h"
#include "vennelcore/init_wiring.h"
#include "vennelcore/pools/launcher.h"
#include "vennelcore/pools/worker.h"
#include "vennelcore/system/interrupts.h"
#include "vennelcore/system/process_setup.h"
#include "vennelcore/worker/node_task.h"
#include "vennelcore/worker/processor.h"

int main(int argc, char** argv) {
  vennelcore::system::setup_process(argc, argv);
  vennelcore::install_engine_wiring();
  vennelcore::worker::testing::register_test_recipes();
  vennelcore::pools::set_worker_program("/proc/self/exe");
  if (argc >= 2 && (std::string_view(argv[1]) == vennelcore::pools::kWorkerCommand ||
                    std::string_view(argv[1]) == vennelcore::worker::kNodeTaskCommand)) {
    int fd = vennelcore::pools::kWorkerFd;
    if (argc >= 4 && std::string_view(argv[2]) == "--fd") fd = std::atoi(argv[3]);
    // As the program's own worker mode: the logging facility follows the
    // settings the node handed over.
    vennelcore::pools::WorkerOptions options;
    options.after_bootstrap = [](const vennelcore::pools::Bootstrap& b) {
      vennelcore::connect_logging(b.load_time);
    };
    return vennelcore::pools::worker_main(fd, options);
  }
  if (argc >= 3 && std::string_view(argv[1]) == "test-node") {
    vennelcore::init();
    vennelcore::system::install_interrupt_handlers();
    vennelcore::worker::TaskProcessor(argv[2], nullptr, 0).listen();
    return 0;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
