#pragma once
// One time-series interpretation of a finished experiment model on its
// training and test rows: `do_interpret_timeseries`.
//
//   InterpretTimeSeriesArgs a{.task = &task, .vaz_model = model_record, .experiment_id = "k1",
//                             .tmp_dir = dir, .train_bin_path = train, .test_bin_path = test};
//   do_interpret_timeseries(a);
//
// Files in the interpretation directory: "actual_v_predicted.bin",
// "r2_ts.bin", "groups_r2.bin", "top_bottom_grouped_r2s.json",
// "unique_groups.json", "shapley.bin" and "shapley_globalvarimp.json" (when
// the model gives contributions), the two log copies and
// "lumex_experiment_timeseries_logs_<id>.zip". Progress goes through the
// task: 0.01, 0.1, 0.2, 0.3 (when sampling), 0.4, 0.5, 0.6, the test window
// ("time_series_update"), 0.7, 0.8, 0.9 (with contributions), the archive
// ("log_write_update"), 0.99.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "vennelcore/logging/core.h"
#include "vennelcore/records/record.h"

namespace vennelcore::experiment {
class RundriverTask;
}

namespace vennelcore::interpretation {

struct InterpretTimeSeriesArgs {
  experiment::RundriverTask* task = nullptr;
  // The experiment's "Model" record: its parameters (target, time and group
  // columns, scorer, period and horizon), key, labels and fitted_model_path
  // (relative to the data directory).
  records::RecordPtr vaz_model;
  std::string experiment_id;
  std::string tmp_dir;
  std::string train_bin_path;
  std::optional<std::string> test_bin_path;
  // Rows to keep: 0 or less, or not below the row count, keeps all.
  std::int64_t sample_num_rows = 0;
  std::string config_overrides;
  std::shared_ptr<logging::Logger> logger;
};

void do_interpret_timeseries(InterpretTimeSeriesArgs a);

}  // namespace vennelcore::interpretation
