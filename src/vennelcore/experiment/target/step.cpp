/*
 * Runs an array-based target transform as a pipeline step that works on columns: the input column
 * becomes a float64 array, the wrapped transformer does the work, and its flattened result becomes
 * a column again. The wrapped pointer must be set before data passes through, since the calls go
 * straight to it. A hook installed here lets the scoring code read the kind's name through the
 * base class.
 */
#include "vennelcore/experiment/target/step.h"

#include "framekit/matrix/ndarray.h"
#include "vennelcore/evolution/scoring/seams.h"
#include "vennelcore/experiment/target/kinds.h"

namespace vennelcore::experiment {

namespace {

framekit::Column column_of(const framekit::NdArray& a) {
  return framekit::to_frame(a.ravel()).column(0);
}
framekit::NdArray array_of(const framekit::Column& c) {
  return framekit::column_to_ndarray(c).astype(framekit::DType::float64);
}

}  // namespace

framekit::Column TargetTransformerStep::transform(const framekit::Column& y) const {
  return column_of(tt_->transform(array_of(y)));
}

framekit::Column TargetTransformerStep::fit_transform(const framekit::Column& y) {
  return column_of(tt_->fit_transform(array_of(y)));
}

framekit::Column TargetTransformerStep::inverse_transform(const framekit::Column& y) const {
  return column_of(tt_->inverse_transform(array_of(y)));
}

void install_target_step_names() {
  // Starts from the current hooks, so setting them back replaces just the name lookup.
  auto hooks = evolution::scoring_hooks();
  hooks.target_class_name = [](const transformers::TargetStep& tt) {
    const auto* step = dynamic_cast<const TargetTransformerStep*>(&tt);
    // Another step type, or a step holding no transformer, yields an empty name.
    return step && step->transformer() ? std::string(step->transformer()->name()) : std::string();
  };
  evolution::set_scoring_hooks(std::move(hooks));
}

std::shared_ptr<transformers::TargetStep> identity_target_step() {
  return std::make_shared<TargetTransformerStep>(std::make_shared<TargetTransformer_identity>());
}

}  // namespace vennelcore::experiment

VZ_REGISTER_TYPE(vennelcore::experiment::TargetTransformerStep, "TargetTransformerStep")
VZ_CLASS_VERSION(vennelcore::experiment::TargetTransformerStep, 1)
