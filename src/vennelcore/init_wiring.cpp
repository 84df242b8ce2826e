#include "vennelcore/init_wiring.h"

#include "vennelcore/ensemble/base/stacked_base_models.h"
#include "vennelcore/ensemble/stack/install.h"
#include "vennelcore/evolution/scoring/score_population.h"
#include "vennelcore/evolution/union/build.h"
#include "vennelcore/experiment/api/nested_sampling.h"
#include "vennelcore/experiment/driver/pool_runners.h"
#include "vennelcore/experiment/final/pipeline_adapter.h"
#include "vennelcore/experiment/final/single_model.h"
#include "vennelcore/experiment/target/step.h"
#include "vennelcore/experiment/timeseries/hooks.h"
#include "vennelcore/health/ping_process.h"
#include "vennelcore/host/openblas.h"
#include "vennelcore/learnkit/solvers/liblinear_library.h"
#include "vennelcore/models/base/device_probes.h"
#include "vennelcore/models/base/gpu_allocator.h"
#include "vennelcore/models/ftrl/model.h"
#include "vennelcore/models/glm/model.h"
#include "vennelcore/models/lightgbm/model.h"
#include "vennelcore/models/networks/feature_network.h"
#include "vennelcore/models/networks/loader.h"
#include "vennelcore/models/networks/model.h"
#include "vennelcore/models/networks/text_network.h"
#include "vennelcore/models/rulefit/model.h"
#include "vennelcore/models/training/feature_reduction.h"
#include "vennelcore/models/xgboost/arima_booster.h"
#include "vennelcore/models/xgboost/memory_estimate.h"
#include "vennelcore/models/xgboost/model.h"
#include "vennelcore/pools/onetask.h"
#include "vennelcore/pools/process_adapter.h"
#include "vennelcore/pools/thread_budget.h"
#include "vennelcore/report/plot/heatmap.h"
#include "vennelcore/report/writer/ensemble_report.h"
#include "vennelcore/scoring/install.h"
#include "vennelcore/usage/install.h"
#include "vennelcore/worker/recipes.h"

namespace vennelcore {

void install_engine_wiring() {
  // liblinear brings the system BLAS with it: open the BLAS first, through
  // the engine, so that it starts under the process's thread count.
  learnkit::set_before_liblinear_load([] {
    try {
      host::openblas();
    } catch (const std::exception&) {
      // No BLAS the engine can reach: liblinear loads its own as it is.
    }
  });
  pools::install_onetask_call();
  pools::install_probe_runner();
  pools::install_process_hooks();
  experiment::install_pool_runners();
  // The ping helper's forked mode runs its loop as a task of a worker.
  health::register_health_tasks();
  // The XGBoost family: its catalogue factory and worker tasks; its fits
  // take the thread budget of the task they run in.
  models::register_xgboost_model();
  // The ARIMA regressor's boosted trees.
  models::install_arima_booster();
  // The GLM family on the linear booster: its classes and worker task.
  models::register_glm_model();
  // The FTRL family, and the XGBoost memory estimate behind the gene limits.
  models::register_ftrl_model();
  models::register_tensorflow_model();
  models::register_text_networks();
  models::register_neural_feature_networks();
  // Workers apply networks on the CPU.
  models::install_cpu_session();
  models::install_memory_estimate();
  // The lightgbm family on the hist booster: its class and worker tasks.
  models::register_lightgbm_model();
  // The RuleFit family on the lightgbm trees: its class.
  models::register_rulefit_model();
  models::install_training_hooks();
  // GPU slots of fits and predictions from the usage tables; the device
  // probes through a one-task worker.
  models::install_gpu_allocator();
  models::install_device_probes();
  models::set_thread_budget_hook([] { return static_cast<std::int64_t>(pools::current_thread_budget()); });
  // The feature union runs its genes as worker tasks; population scoring
  // runs its gene, fold-model and individual tasks.
  evolution::install_feature_union();
  evolution::register_scoring_tasks();
  // The target files of a regression are named by the transform kind.
  experiment::install_target_step_names();
  // The final pipeline's one-model tasks, the pipelines models rebuild from
  // bytes, and the final model's report.
  experiment::register_final_tasks();
  experiment::install_pipeline_loader();
  report::install_ensemble_report();
  // The correlation report's heatmap, drawn by the report figures.
  report::install_corr_heatmap();
  // Smart sampling of an imbalanced target runs a nested quick experiment.
  experiment::install_nested_sampling();
  // The stacked ensemble: its base-learner and fold-model prediction tasks,
  // and the final pipeline's ensemble levels.
  ensemble::register_stacking_tasks();
  ensemble::install_stacked_ensemble();
  // The experiment's vexo pipeline build.
  scoring::install_vexo_builder();
  scoring::install_scoring_package_builder();
  // The time-series record's lag windows and its encoder as the pipelines' preprocessing step.
  experiment::install_time_series_hooks();
  // The experiment's usage events.
  usage::install_usage_hooks();
  // The worker node: its request task, its recipes and its queue log handler.
  worker::install_worker_node();
}

}  // namespace vennelcore
