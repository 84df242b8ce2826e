#pragma once
// The target transform of a regression experiment: the caller's transform
// when one is given (the driver passes the one target-transform tuning
// chose when "auto" tuning ran), else the one the setting
// `target_transformer` names ("identity": the identity; any other value the
// unit box with its default scale, which is also what "auto" gives when the
// knobs leave tuning off).

#include <memory>

#include "vennelcore/experiment/target/transform.h"
#include "vennelcore/transformers/base/target.h"

namespace vennelcore::experiment {

// An unfitted transform (a fresh object, never the caller's own).
TargetTransformerPtr choose_target_transform(const TargetTransformerPtr& given);

// The same as the pipeline's target step.
std::shared_ptr<transformers::TargetStep> regression_target_step(const TargetTransformerPtr& given);

}  // namespace vennelcore::experiment
