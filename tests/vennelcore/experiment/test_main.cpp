// The experiment tests' binary is also its own workers' program: started
// with "worker" it runs worker mode with the experiment tasks registered.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

#include "vennelcore/evolution/scoring/score_population.h"
#include "vennelcore/evolution/union/build.h"
#include "vennelcore/experiment/driver/pool_runners.h"
#include "vennelcore/experiment/final/pipeline_adapter.h"
#include "vennelcore/experiment/final/single_model.h"
#include "vennelcore/experiment/final_test_util.h"
#include "vennelcore/experiment/target/step.h"
#include "vennelcore/models/glm/model.h"
#include "vennelcore/models/xgboost/model.h"
#include "vennelcore/pools/launcher.h"
#include "vennelcore/pools/onetask.h"
#include "vennelcore/pools/process_adapter.h"
#include "vennelcore/pools/worker.h"
#include "vennelcore/system/process_setup.h"

int main(int argc, char** argv) {
  vennelcore::system::setup_process(argc, argv);
  vennelcore::experiment::register_experiment_tasks();
  // The final pipeline's one-model tasks, the pipelines models rebuild and
  // the tests' model family, in the workers too.
  vennelcore::experiment::register_final_tasks();
  vennelcore::experiment::install_pipeline_loader();
  vennelcore::experiment::testing::register_line_glm();
  vennelcore::models::register_xgboost_model();
  vennelcore::models::register_glm_model();
  // The engine's own search: the feature union's and the scoring passes' tasks.
  vennelcore::evolution::install_feature_union();
  vennelcore::evolution::register_scoring_tasks();
  vennelcore::experiment::install_target_step_names();
  vennelcore::pools::set_worker_program("/proc/self/exe");
  vennelcore::pools::install_onetask_call();
  vennelcore::pools::install_process_hooks();
  if (argc >= 2 && std::string_view(argv[1]) == vennelcore::pools::kWorkerCommand) {
    int fd = vennelcore::pools::kWorkerFd;
    if (argc >= 4 && std::string_view(argv[2]) == "--fd") fd = std::atoi(argv[3]);
    return vennelcore::pools::worker_main(fd);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
