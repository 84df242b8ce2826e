#pragma once
// What a model needs of the objects it holds but does not define: the
// trained object of a machine-learning library, and the feature pipeline
// (the transformers' pipeline wrapper) that turns raw rows into the
// features the library sees. Each crosses processes as bytes; a loader
// rebuilds the live object in the process that uses it.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/value.h"
#include "vennelcore/vexo/base/exporter.h"

namespace vennelcore::models {

// The trained object of a library (a booster, a network, a linear model).
class LibraryModel {
 public:
  virtual ~LibraryModel() = default;
  // Predictions for the rows of X (columns in fitted order). `kwargs` holds
  // the prediction flags (output_margin, pred_contribs) and what callers
  // hand down.
  virtual framekit::NdArray predict(const framekit::Frame& X, const ValueMap& kwargs) = 0;
  // Class probabilities; models without them answer false to has_predict_proba.
  virtual bool has_predict_proba() const { return false; }
  virtual framekit::NdArray predict_proba(const framekit::Frame& X, const ValueMap& kwargs);
  // The bytes a loader rebuilds the model from.
  virtual std::string to_bytes() const = 0;
  // The name printed in messages ("func: %s").
  virtual std::string name() const = 0;
};

// The fitted or unfitted feature pipeline of one individual.
class FeaturePipeline {
 public:
  virtual ~FeaturePipeline() = default;
  // Fits on (X, y) and returns the transformed pair.
  virtual std::pair<framekit::Frame, framekit::NdArray> fit_transform(const framekit::Frame& X,
                                                                      const framekit::NdArray& y,
                                                                      ValueMap& kwargs) = 0;
  virtual framekit::Frame transform(const framekit::Frame& X, ValueMap& kwargs) = 0;
  // The original columns the pipeline reads, and the features it writes.
  virtual std::vector<std::string> original_features() const = 0;
  virtual std::vector<std::string> transformed_features() const = 0;
  virtual Value full_feature_desc() const { return Value(); }
  // The bare class name of the pipeline's target transform ("" without one).
  virtual std::string target_transformer_class() const { return ""; }
  // The target transform's inverse, applied to a regression's predictions.
  virtual framekit::NdArray inverse_transform_target(const framekit::NdArray& preds) const { return preds; }
  // The target transform itself: a regression's evaluation target in the
  // scale the model trains on.
  virtual framekit::NdArray transform_target(const framekit::NdArray& y) const { return y; }
  virtual std::string to_bytes() const = 0;
  // The fitted features written into the scoring pipeline; the result holds
  // one column per transformed feature. The default refuses.
  virtual vexo::VexoFrame write_to_vexo(vexo::VexoWriter&, const vexo::VexoFrame&) const {
    throw NotImplementedError("");
  }
  // Whether a regression's predictions go back through a target transform,
  // and that transform's inverse written into the pipeline.
  virtual bool has_target_transform() const { return false; }
  virtual vexo::VexoFrame write_target_inverse_to_vexo(vexo::VexoWriter&, const vexo::VexoFrame& iframe) const {
    return iframe;
  }
};

using PipelineLoader = std::function<std::shared_ptr<FeaturePipeline>(const std::string& bytes)>;
// The transformers layer installs the loader of its pipeline wrapper at
// start-up; until then, rebuilding a pipeline from bytes is a RuntimeError.
void set_pipeline_loader(PipelineLoader loader);
std::shared_ptr<FeaturePipeline> load_pipeline(const std::string& bytes);

}  // namespace vennelcore::models
