#pragma once
// What population scoring needs of neighbours that are not merged into it
// yet, as one small seam with plain defaults: the fit of one fold model and
// the parameters text of a target transform (whose classes live in a
// higher layer). Start-up installs the real ones in every process that
// scores, workers included; the defaults serve tests and a bare engine.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framekit/frame.h"
#include "framekit/ndarray.h"
#include "vennelcore/core/value.h"
#include "vennelcore/evolution/individual.h"

namespace vennelcore::evolution {

// One feature's importance: its assembled name and its gain.
using Importance = std::vector<std::pair<std::string, double>>;

// The fit of one fold model.
struct FoldFitInput {
  framekit::Frame train_X;
  framekit::Frame valid_X;
  framekit::NdArray train_y;  // class index for classification
  framekit::NdArray valid_y;
  std::optional<framekit::NdArray> train_w;
  std::optional<framekit::NdArray> valid_w;
  core::Value params = core::Value::dict();
  std::int64_t num_classes = 1;  // 1: regression
  std::int64_t seed = 1234;
};
struct FoldFitResult {
  // Validation predictions: n values for regression, n x classes
  // probabilities for classification.
  framekit::NdArray preds;
  Importance importance;
  std::int64_t n_estimators = 0;
};

struct ScoringHooks {
  std::function<FoldFitResult(const FoldFitInput& in)> fit_predict;
  // The constructor parameters of a target transform as text (empty when
  // it has none): part of the names of the fold's target files.
  std::function<std::string(const transformers::TargetStep& tt)> target_params_text;
};

// The defaults: an XGBoost fit of the fold; no parameters text.
ScoringHooks default_scoring_hooks();
const ScoringHooks& scoring_hooks();
void set_scoring_hooks(ScoringHooks hooks);

// The name of the individual's target files in a regression: the
// transform's class name, plus a digest of its parameters when it has any
// (two transforms of one class with different parameters never share
// files); "None" for an individual without a transform.
std::string target_transformer_name(const Individual& ind);

// Array <-> Value (list of numbers or texts), for the target files.
core::Value array_to_value(const framekit::NdArray& a);
framekit::NdArray value_to_array(const core::Value& v);
framekit::NdArray column_array(const framekit::Column& c);
framekit::Column array_column(const framekit::NdArray& a);

}  // namespace vennelcore::evolution
