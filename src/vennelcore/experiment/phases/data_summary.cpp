// Data summary in the experiment log: the shapes and first rows of the
// training and validation data, the fold repetitions, the optional micro
// benchmarks, whether GPUs are usable and the early-stopping switch.
#include <algorithm>

#include "vennelcore/config/config.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/experiment/driver/phases.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/experiment/prep/speed_check.h"
#include "vennelcore/gpu/counts.h"
#include "vennelcore/host/gpu_checks.h"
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

// No visible GPU and no answer from the vendor's tool: the run goes without
// GPUs. A tool that answers although nothing is visible changes nothing.
void gpu_report(RundriverState& st) {
  const int visible = gpu::ngpus_vis();
  if (visible == 0) {
    const host::SmiStatus smi = host::nvidia_smi_working(st.logger, false, false);
    if (!smi.got_nvidia_smi) {
      std::string warning(kNoGpuVisible);
      if (smi.mismatch) {
        warning += kGpuDriverMismatch;
        logging::loggerwarning(st.logger, warning);
        send_warning(*st.task, st.setup.experiment_id, warning);
      } else {
        logging::loggerwarning(st.logger, warning);
      }
      st.setup.disable_gpus = true;
    }
  }
  if (st.setup.disable_gpus) return;
  logging::loggerinfo(st.logger, core::pyformat(kGpusEnabled, {Value(gpu::get_num_gpus_per_model("gbtree")),
                                                               Value(gpu::get_num_gpus_per_model()),
                                                               Value(gpu::get_gpu_id()),
                                                               Value(gpu::get_num_gpus_per_experiment()),
                                                               Value(visible), Value(visible)}));
}

}  // namespace

void phase_data_summary(const RundriverArgs& args, RundriverState& st) {
  // A stage of its own, not announced in the log nor to the task.
  set_stage(st, "rundriver:Processing data.");
  log_frame(st, *st.train_dt, "Training data", "training");
  if (st.valid_dt) log_frame(st, *st.valid_dt, "Validation data", "validation");
  const std::int64_t fold_reps = st.valid_dt ? 1 : args.fold_reps.value_or(1);
  logging::loggerinfo(st.logger, core::pyformat("Using fold_reps=%d", Value(fold_reps)));
  if (args.run_benchmarks || config::config().get_bool("enable_benchmark_each_experiment")) {
    SpeedCheckOptions o;
    o.tmp_dir = st.setup.tmp_dir;
    o.logger = st.logger;
    o.task = st.task;
    o.experiment_id = st.setup.experiment_id;
    micro_benchmarks(o);
  }
  gpu_report(st);
  logging::loggerinfo(st.logger, config::config().get_bool("early_stopping") ? "Early stopping enabled."
                                                                             : "Early stopping disabled.");
}

}  // namespace vennelcore::experiment
