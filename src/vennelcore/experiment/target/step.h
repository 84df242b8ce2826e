#pragma once
// A target transform of the experiment layer as the pipeline's target step:
// the individual and its pipeline hold `transformers::TargetStep`s, and a
// regression's transform (identity, log, unit box, ...) reaches them through
// this wrapper.

#include <memory>

#include <cereal/types/memory.hpp>

#include "vennelcore/experiment/target/transform.h"
#include "vennelcore/transformers/base/target.h"

namespace vennelcore::experiment {

class TargetTransformerStep final : public transformers::TargetStep {
 public:
  TargetTransformerStep() = default;
  explicit TargetTransformerStep(TargetTransformerPtr tt) : tt_(std::move(tt)) {}

  framekit::Column transform(const framekit::Column& y) const override;
  framekit::Column fit_transform(const framekit::Column& y) override;
  framekit::Column inverse_transform(const framekit::Column& y) const override;
  // The transform's own inverse export.
  vexo::VexoFrame write_inverse_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override {
    return tt_->write_inverse_to_vexo(vexo, iframe);
  }

  const TargetTransformerPtr& transformer() const { return tt_; }

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<transformers::TargetStep>(this), tt_);
  }

 private:
  TargetTransformerPtr tt_;
};

// Names the transform kind inside a target step for the scoring's target
// files, so that individuals with different kinds never share them.
void install_target_step_names();

// The identity transform as a target step: what a regression's individual
// holds when no other transform was chosen.
std::shared_ptr<transformers::TargetStep> identity_target_step();

}  // namespace vennelcore::experiment
