#pragma once
// The target transform of a regression experiment: the caller's transform
// when one is given (the driver passes the one target-transform tuning
// chose when "auto" tuning ran), else the one the setting
// `target_transformer` names ("identity": the identity; any other value the
// unit box with its default scale, which is also what "auto" gives when the
// knobs leave tuning off).

#include <cstdint>
#include <memory>

#include "vennelcore/experiment/target/transform.h"
#include "vennelcore/transformers/base/target.h"

namespace vennelcore::experiment {

// An unfitted transform (a fresh object, never the caller's own).
TargetTransformerPtr choose_target_transform(const TargetTransformerPtr& given);

// The same as the pipeline's target step.
std::shared_ptr<transformers::TargetStep> regression_target_step(const TargetTransformerPtr& given);

// The target step an individual of the search holds: for a classification a
// label encoder that knows the `num_classes` class codes 0..n-1 the driver's
// frames hold (so that feature-brain matching can compare the classes, and
// the final pipeline's encoding leaves the codes as they are); for a
// regression the one above.
std::shared_ptr<transformers::TargetStep> individual_target_step(bool classification, std::int64_t num_classes,
                                                                 const TargetTransformerPtr& given);

}  // namespace vennelcore::experiment
