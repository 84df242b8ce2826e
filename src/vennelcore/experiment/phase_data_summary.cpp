// Data summary in the experiment log: the shapes and first rows of the
// training and validation data, the fold repetitions, the optional micro
// benchmarks and the early-stopping switch.
#include <algorithm>

#include "vennelcore/config/config.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/experiment/driver_task.h"
#include "vennelcore/experiment/rundriver_phases.h"
#include "vennelcore/experiment/speed_check.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/storage/frame_helpers.h"

namespace vennelcore::experiment {

namespace {

std::string shape_text(const framekit::Frame& f) {
  return "(" + std::to_string(f.nrows()) + ", " + std::to_string(f.ncols()) + ")";
}

void log_frame(RundriverState& st, const framekit::Frame& f, const std::string& title,
               const std::string& what) {
  logging::loggerinfo(st.logger, title + " (with target): " + shape_text(f));
  const framekit::Frame head =
      f.rows(framekit::Slice{0, static_cast<std::int64_t>(std::min<std::size_t>(5, f.nrows()))});
  logging::loggerdata(st.logger,
                      "First 5 rows of " + what + " data:\n" + storage::write_datacsv(head, std::nullopt));
}

}  // namespace

void phase_data_summary(const RundriverArgs& args, RundriverState& st) {
  set_stage(st, "rundriver:Processing data.");
  log_frame(st, *st.train_dt, "Training data", "training");
  if (st.valid_dt) log_frame(st, *st.valid_dt, "Validation data", "validation");
  const std::int64_t fold_reps = st.valid_dt ? 1 : args.fold_reps.value_or(1);
  logging::loggerinfo(st.logger, core::pyformat("Using fold_reps=%d", Value(fold_reps)));
  if (args.run_benchmarks) {
    SpeedCheckOptions o;
    o.tmp_dir = st.setup.tmp_dir;
    o.logger = st.logger;
    o.task = st.task;
    o.experiment_id = st.setup.experiment_id;
    micro_benchmarks(o);
  }
  logging::loggerinfo(st.logger, config::config().get_bool("early_stopping") ? "Early stopping enabled."
                                                                             : "Early stopping disabled.");
}

}  // namespace vennelcore::experiment
