#pragma once
// Target transformers: invertible maps of a regression target. One is
// fitted on the training target, the models learn `transform(y)`, and their
// predictions come back through `inverse_transform`. Every array they return
// is new and of the engine's floating type (`dtype_global`); the caller's
// array is never changed.
//
// Lower clips are pure lower bounds that keep NaN (no upper bound taken from
// the data), so an input whose values all lie below the fitted minimum, or
// one that holds NaN, still gives settled results, and an empty input gives
// an empty result.

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "framekit/matrix/ndarray.h"
#include "vennelcore/storage/serialization.h"
#include "vennelcore/vexo/base/exporter.h"

namespace vennelcore::experiment {

// Every kind writes its inverse into the scoring pipeline
// (`write_inverse_to_vexo`); the kinds with `has_forward_export` also their
// forward map. The base's exports throw NotImplementedError.
class TargetTransformer : public vexo::VexoExporter {
 public:
  virtual ~TargetTransformer() = default;

  // The class name the rest of the system knows the kind by.
  virtual std::string_view name() const = 0;
  // The kind is a candidate at interpretability settings in
  // [interpretability_min, interpretability].
  virtual int interpretability() const { return 11; }
  virtual int interpretability_min() const { return 0; }
  // Whether the kind can be written into the scoring pipeline.
  virtual bool vexo() const { return false; }
  // Whether the kind has a forward pipeline form besides its inverse.
  virtual bool has_forward_export() const { return false; }

  // Stores the smallest and largest element of `y` (in the floating type;
  // NaN when `y` holds one). Returns the transformer.
  virtual TargetTransformer& fit(const framekit::NdArray& y);
  // `fit`, then `transform` of the same `y`, through the fit-transform tracer.
  framekit::NdArray fit_transform(const framekit::NdArray& y);
  // TypeError before `fit`.
  virtual framekit::NdArray transform(const framekit::NdArray& y) const = 0;
  virtual framekit::NdArray inverse_transform(const framekit::NdArray& y) const = 0;

  std::optional<double> min;
  std::optional<double> max;

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(min, max);
  }

 protected:
  // The fitted bounds; TypeError when the transformer is not fitted.
  double fitted_min() const;
  double fitted_max() const;
};

using TargetTransformerPtr = std::shared_ptr<TargetTransformer>;

// Wraps every `fit_transform` (process title and tracing of the call); the
// default calls it directly. Installed at start-up by the layer that traces
// transformer calls.
using FitTransformTracer =
    std::function<framekit::NdArray(TargetTransformer&, const std::function<framekit::NdArray()>& call)>;
void set_fit_transform_tracer(FitTransformTracer tracer);

}  // namespace vennelcore::experiment
