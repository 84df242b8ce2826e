#include "vennelcore/init_experiment.h"

#include "vennelcore/experiment/column_consistency.h"
#include "vennelcore/experiment/target_trace.h"
#include "vennelcore/storage/precision.h"

namespace vennelcore {

void install_experiment_hooks() {
  storage::set_int_col_can_be_date(experiment::int_col_can_be_date);
  experiment::install_target_tracer();
}

}  // namespace vennelcore
