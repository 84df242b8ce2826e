#include "vennelcore/init_experiment.h"

#include "vennelcore/experiment/final/pipeline_adapter.h"
#include "vennelcore/experiment/final/single_model.h"
#include "vennelcore/experiment/prep/column_consistency.h"
#include "vennelcore/experiment/target/trace.h"
#include "vennelcore/report/writer/ensemble_report.h"
#include "vennelcore/storage/precision.h"

namespace vennelcore {

void install_experiment_hooks() {
  storage::set_int_col_can_be_date(experiment::int_col_can_be_date);
  experiment::install_target_tracer();
  // Final pipeline: its worker tasks, the pipelines models rebuild from
  // bytes, and the final model report.
  experiment::register_final_tasks();
  experiment::install_pipeline_loader();
  report::install_ensemble_report();
}

}  // namespace vennelcore
