#include "vennelcore/worker/scoring_jobs.h"

#include "vennelcore/scoring/package_job.h"
#include "vennelcore/worker/task.h"

namespace vennelcore::worker {

void do_build_scoring_pipeline(const std::shared_ptr<Task>& task, ValueMap kwargs) {
  scoring::do_build_scoring_pipeline(scoring::scoring_package_job_from(*task, kwargs));
}

void do_build_vexo_pipeline(const std::shared_ptr<Task>& task, ValueMap kwargs) {
  scoring::do_build_vexo_pipeline(scoring::vexo_pipeline_job_from(*task, kwargs));
}

}  // namespace vennelcore::worker
