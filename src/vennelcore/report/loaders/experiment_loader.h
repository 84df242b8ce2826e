#pragma once
// The records a report is built from, rebuilt from an experiment directory:
// the run arguments, the progress trace the console task wrote (progress
// records, warnings, the result), the timing file and the experiment's own
// copies of its data sets, as the run read them (the data files the run was
// given are never read). Every file is named in experiment/outputs/file_names.h.

#include <string>
#include <string_view>

#include "vennelcore/records/record.h"

namespace vennelcore::report {

struct LoadedExperiment {
  records::RecordPtr experiment;                         // the `Model` record
  records::RecordPtr train_data, valid_data, test_data;  // absent when not given
  std::string tmp_dir;           // the base that the record's summary path is relative to
  std::string scorer_direction;  // scorer_direction_of the record's scorer
};

// The direction in which a scorer gets better, from its name as the
// experiment record holds it: "least" for the nine scorers where lower is
// better ("MSE", "RMSE", "RMSLE", "RMSPE", "MAE", "MAPE", "SMAPE", "MER",
// "LOGLOSS", exact text), else "greatest" (none included). The run
// arguments' `maximize` is not read: it is the caller's flag before the
// scorer was resolved, False for an AUC experiment started without it.
std::string scorer_direction_of(const core::Value& scorer);

// ValueError for a path that is no directory, an experiment still running
// (STARTED without FINISHED or FAILED), a missing run-arguments file
// ("args_do_rundriver.json not found"), malformed JSON (naming the file and
// the position) and a missing copy of the training data, or of validation
// or test data the run recorded (naming the file that is missing).
LoadedExperiment load_experiment(const std::string& experiment_dir);

// A field of the experiment's parameters, held as a record or as a map; none
// when absent.
core::Value experiment_parameter(const records::Record& experiment, std::string_view name);

}  // namespace vennelcore::report
