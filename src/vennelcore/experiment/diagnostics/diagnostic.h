#pragma once
// Model diagnostics of a predictions file: the server hands over the
// diagnostic record as a map and a file of a model's predictions for a
// further dataset (prediction columns, then "Actual" last); the call fills
// the record with the classification curves, or actual versus predicted and
// the residual plot, loess and histogram of a regression, and bootstrapped
// scores of every applicable scorer, reporting progress through the task.
#include <functional>
#include <memory>
#include <string>

#include "vennelcore/core/value.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/records/record.h"

namespace vennelcore::experiment {

// The loess fit of the visualisation data server: the aggregated frame's
// name (the server reads that name + ".agg"), then the x and y column names.
// Given by the caller that holds a client (the start-up wiring, the program).
using LoessRegressionFn = std::function<records::RecordPtr(const std::string& frame_name,
                                                           const std::string& x, const std::string& y)>;

// The map of a ModelDiagnostic with nothing measured yet: empty curves,
// plot, loess and histogram, no scores.
Value empty_model_diagnostic(const std::string& key, const std::string& model_key,
                             const std::string& dataset_path = "", const std::string& dataset_key = "");

// `diagnostic_init`: the ModelDiagnostic record's map (left unchanged);
// `preds_csv_path`: absolute or relative to the data directory, and inside it;
// `labels`: the class labels (a list; for a regression of length 0 or 1).
// Returns the filled record. Errors name what is wrong with the input.
records::RecordPtr diagnostic_api(const std::shared_ptr<logging::TaskHandle>& task,
                                  const Value& diagnostic_init, const std::string& preds_csv_path,
                                  const Value& labels, bool is_classification,
                                  const LoessRegressionFn& vis_client = {},
                                  const logging::LoggerArg& logger = nullptr);

}  // namespace vennelcore::experiment
