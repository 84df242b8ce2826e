#include "vennelcore/experiment/target/choice.h"

#include "vennelcore/config/config.h"
#include "vennelcore/experiment/target/kinds.h"
#include "vennelcore/experiment/target/step.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/serialization.h"

namespace vennelcore::experiment {

TargetTransformerPtr choose_target_transform(const TargetTransformerPtr& given) {
  if (given)
    return storage::loads_envelope<TargetTransformerPtr>(
        storage::decode_envelope(storage::dumps_obj(given), "target transform"), "target transform");
  if (config::config().get_string("target_transformer") == "identity")
    return std::make_shared<TargetTransformer_identity>();
  return std::make_shared<TargetTransformer_unit_box>();
}

std::shared_ptr<transformers::TargetStep> regression_target_step(const TargetTransformerPtr& given) {
  return std::make_shared<TargetTransformerStep>(choose_target_transform(given));
}

}  // namespace vennelcore::experiment
