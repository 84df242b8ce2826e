#pragma once
// What population scoring needs of neighbours that are not merged into it
// yet, as one small seam with plain defaults: the fit of one fold model and
// the parameters text of a target transform (whose classes live in a
// higher layer). Start-up installs the real ones in every process that
// scores, workers included; the defaults serve tests and a bare engine.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/value.h"
#include "vennelcore/evolution/individual/individual.h"
#include "vennelcore/models/importance/tables.h"
#include "vennelcore/system/runtime_context.h"

namespace vennelcore::evolution {

// One feature's importance: its name and its gain.
using Importance = std::vector<std::pair<std::string, double>>;

// The fit of one fold model: the search's fit-predict-importance step.
struct FoldFitInput {
  // The experiment's run-time context; none: no importance table.
  std::shared_ptr<system::RundriverRuntimeContext> context;
  // The individual's model parameters (the stage set "n_jobs").
  core::Value params = core::Value::dict();
  // The assembled features with the target (and weight) column; the fit
  // removes the target and may append columns.
  framekit::Frame train;
  std::optional<framekit::Frame> valid;
  std::string target;
  std::optional<std::string> weight_column;
  // The class labels of a classification target, none for regression.
  core::Value labels = core::Value::none();
  // Further keywords of the fit ("reduce_count" of a retried task).
  core::ValueMap kwargs{};
};
struct FoldFitResult {
  // Validation predictions: n values for regression, n x classes
  // probabilities for classification.
  framekit::NdArray preds;
  // The model's full importance table; none without a context.
  std::optional<models::FullImportance> importance;
  std::int64_t n_estimators = 0;
  // Features the fit dropped (memory reduction, the random-column control).
  std::vector<std::string> output_features_to_drop_more;
};

struct ScoringHooks {
  std::function<FoldFitResult(FoldFitInput& in)> fit_predict;
  // The class name of the transform a target step carries (empty when it
  // carries none): the name of the fold's target files.
  std::function<std::string(const transformers::TargetStep& tt)> target_class_name;
};

// The defaults: models::fit_predict_imp; no parameters text.
ScoringHooks default_scoring_hooks();
const ScoringHooks& scoring_hooks();
void set_scoring_hooks(ScoringHooks hooks);

// The name of the individual's target files in a regression: the class
// name of its target transform; "None" for an individual without one.
std::string target_transformer_name(const Individual& ind);

// A fold model's importance table <-> Value, for its model-results file:
// none, or (short list, long list) of (name, depth, gain, unnormalised gain).
core::Value importance_to_value(const std::optional<models::FullImportance>& imp);
std::optional<models::FullImportance> importance_from_value(const core::Value& v);

// Array <-> Value (list of numbers or texts), for the target files.
core::Value array_to_value(const framekit::NdArray& a);
framekit::NdArray value_to_array(const core::Value& v);
framekit::NdArray column_array(const framekit::Column& c);
framekit::Column array_column(const framekit::NdArray& a);

}  // namespace vennelcore::evolution
