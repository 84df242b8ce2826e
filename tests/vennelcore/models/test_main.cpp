// The models' test binary is also its own workers' program: started with
// "worker" it runs worker mode with the model tasks registered, so that fits
// and predictions in workers run the code under test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

#include "vennelcore/models/base/device_probes.h"
#include "vennelcore/models/glm/model.h"
#include "vennelcore/models/xgboost/model.h"
#include "vennelcore/pools/launcher.h"
#include "vennelcore/pools/onetask.h"
#include "vennelcore/pools/process_adapter.h"
#include "vennelcore/pools/worker.h"
#include "vennelcore/system/process_setup.h"

int main(int argc, char** argv) {
  vennelcore::system::setup_process(argc, argv);
  vennelcore::pools::set_worker_program("/proc/self/exe");
  vennelcore::pools::install_onetask_call();
  vennelcore::pools::install_process_hooks();
  vennelcore::models::register_xgboost_model();
  vennelcore::models::register_glm_model();
  vennelcore::models::install_device_probes();
  if (argc >= 2 && std::string_view(argv[1]) == vennelcore::pools::kWorkerCommand) {
    int fd = vennelcore::pools::kWorkerFd;
    if (argc >= 4 && std::string_view(argv[2]) == "--fd") fd = std::atoi(argv[3]);
    return vennelcore::pools::worker_main(fd);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
