#pragma once
// What the report's tuning, feature and model sections read of the console
// task's progress trace besides the progress records: the traced steps of
// the run (`TraceEvent` records, in the order recorded), and the final
// model's actual and predicted values on the validation and test data.

#include <string>
#include <vector>

#include "vennelcore/records/record.h"

namespace vennelcore::report {

struct RunTrace {
  std::vector<records::RecordPtr> trace_events;
  // `ActVsPred` records; empty lists when the run recorded none.
  records::RecordPtr valid_act_vs_pred, test_act_vs_pred;
};

// The trace of `experiment_dir` (an empty trace when there is no file);
// ValueError naming the line that does not parse.
RunTrace read_run_trace(const std::string& experiment_dir);

// Sets the experiment record's `valid_act_vs_pred` and `test_act_vs_pred`.
void add_final_predictions(records::Record& experiment, const RunTrace& trace);

}  // namespace vennelcore::report
