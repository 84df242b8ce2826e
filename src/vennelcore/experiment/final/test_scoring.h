#pragma once
// Scoring a test data file with a stored fitted model, in a one-task worker
// so that the model and its libraries stay out of the caller's process: the
// worker imports the file, brings it into the form the model saw in
// training, predicts and writes the predictions as CSV.

#include <optional>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"
#include "vennelcore/experiment/final/final_model.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/pools/task_registry.h"

namespace vennelcore::experiment {

// Predictions of `model` on `test` (prepared as in training): class
// probabilities for a classification (two columns 1 - p, p for two labels
// and plain probabilities), else predictions; margins or contributions on
// request; with `fast_approx` the model's quick approximation
// (FinalModel::predict). NotImplementedError when the model cannot give
// what is asked.
framekit::NdArray score_test_framekit_frame(FinalModel& model, framekit::Frame test,
                                            const std::optional<std::vector<std::string>>& labels,
                                            bool classification, bool output_margin, bool pred_contribs,
                                            const logging::LoggerArg& logger, bool fast_approx = false);

struct ScoreTestSetArgs {
  std::pair<std::int64_t, std::int64_t> test_shape{0, 0};
  std::string test_csv_path, fitted_model_path, preds_path, target;
  std::optional<std::vector<std::string>> labels;
  bool classification = false;
  bool output_margin = false, pred_contribs = false;
  // Rows whose target the test file gives keep that value in place of the
  // prediction (plain predictions and probabilities only).
  bool keep_non_missing_actuals = false;
  // Appends the complete target column as "Actual".
  bool include_actuals = false;
};

// Runs the worker task "score_test_set_subprocess"; the CSV at preds_path
// is its only product. `include_actuals` is not passed on: the worker is
// always asked for the predictions alone.
void score_test_set(const ScoreTestSetArgs& a);

// The worker's part (the task registered by register_final_tasks).
void score_test_set_subprocess(const ScoreTestSetArgs& a, const logging::LoggerArg& logger = nullptr);
// Its task entry: the request travels under "request".
Value score_test_set_task(const pools::TaskCall& call);

}  // namespace vennelcore::experiment
