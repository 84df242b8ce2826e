#pragma once
// What the phases of one diagnostic share: the record, the predictions read,
// the experiment directory, and the prepared labels, actual values and
// predictions.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"
#include "vennelcore/experiment/diagnostics/diagnostic.h"

namespace vennelcore::experiment::diagnostics {

struct DiagnosticWork {
  records::RecordPtr diagnostic;
  framekit::Frame preds_dt;
  std::string tmp_dir;
  std::size_t num_labels = 0;
  // Classification: the labels as an array (for the scorers), their codes
  // among the sorted labels in the given order, and their texts.
  std::optional<framekit::NdArray> labels;
  framekit::NdArray enc_labels;
  std::vector<std::string> cm_labels;
  framekit::NdArray actuals, preds;
  std::shared_ptr<logging::TaskHandle> task;
  logging::LoggerArg logger;

  // One progress report, when there is a task.
  void report(std::string_view message, double progress) const;
};

// Classification: ROC with its confusion matrices, then gains and lift.
void classification_curves(DiagnosticWork& w);
// Regression: the actual-versus-predicted sample; sets `actuals` and `preds`.
void regression_curves(DiagnosticWork& w);
void residual_phase(DiagnosticWork& w, const LoessRegressionFn& vis_client);
void scores_phase(DiagnosticWork& w);

}  // namespace vennelcore::experiment::diagnostics
