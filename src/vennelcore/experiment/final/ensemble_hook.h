#pragma once
// The final pipeline's seam for ensemble levels above 0: the stacked
// ensemble lives in a higher layer and installs its fit here at start-up.
// Without one installed, a level above 0 is refused.
//
// The fit writes the meta learner's out-of-fold predictions of the training
// rows it names to the holdout path and hands back the model to predict the
// test rows with; the final pipeline logs that it exports the ensemble and
// then stores it, whole and self-contained, at the model path (`save`).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/value.h"
#include "vennelcore/experiment/final/pipeline.h"
#include "vennelcore/experiment/final/stacked_report.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/models/base/main_model.h"

namespace vennelcore::experiment {

struct EnsembleFitRequest {
  const FinalPipelineArgs* args = nullptr;
  // The training rows (input features only), their original target and weights.
  framekit::Frame* X = nullptr;
  const framekit::NdArray* y = nullptr;
  const framekit::NdArray* w = nullptr;
  std::string holdout_preds_path;
};

class FinalEnsemble {
 public:
  virtual ~FinalEnsemble() = default;
  // Probabilities (classification) or values (regression) of the rows of a
  // frame, or of a stored frame file read as it is.
  virtual framekit::NdArray predict(const std::variant<const framekit::Frame*, std::string>& X) = 0;
  // Removes whatever hand-off file of the fit is left; never a stored one.
  virtual void remove_models() = 0;
  // Stores the fitted ensemble at `path`.
  virtual void save(const std::string& path) const = 0;
  // Writes the rule files of its RuleFit base models into `dir`; a failure
  // reaches the caller. An ensemble without such models writes nothing.
  virtual void write_rule_files(const std::string& /*dir*/, const logging::LoggerArg& /*logger*/) const {}

  // The training rows (positions in the training frame) the holdout file
  // predicts, in its row order.
  std::vector<std::int64_t> holdout_rows;
  evolution::ImportancePtr importance;
  Value full_feature_desc = Value::dict();
  // What the final model report describes: a fitted base model, and the
  // ensemble's class name.
  std::shared_ptr<models::MainModel> report_model;
  std::string model_type = "StackedEnsemble";
  // Its base models, one description row each.
  std::optional<StackedReport> stacked_report;
};

using FitEnsembleFn = std::function<std::unique_ptr<FinalEnsemble>(const EnsembleFitRequest&)>;
void set_fit_ensemble(FitEnsembleFn fn);  // empty: levels above 0 are refused
bool has_fit_ensemble();
std::unique_ptr<FinalEnsemble> fit_ensemble(const EnsembleFitRequest& r);

}  // namespace vennelcore::experiment
