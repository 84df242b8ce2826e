/*
 * Decides which target transform a regression uses and wraps it as a pipeline step, or builds a
 * label encoder for a classification. A given transform takes precedence over the configuration
 * setting.
 */
#include "vennelcore/experiment/target/choice.h"

#include "vennelcore/config/config.h"
#include "vennelcore/experiment/target/kinds.h"
#include "vennelcore/experiment/target/step.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/serialization.h"

#include <vector>

namespace vennelcore::experiment {

TargetTransformerPtr choose_target_transform(const TargetTransformerPtr& given) {
  // Writing the object out and reading it back yields an independent copy of the same kind, so
  // fitting the result leaves the caller's object untouched.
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

std::shared_ptr<transformers::TargetStep> individual_target_step(bool classification, std::int64_t num_classes,
                                                                 const TargetTransformerPtr& given) {
  if (!classification) return regression_target_step(given);
  // The encoder is fitted here on the codes alone, without any data: 3 classes give 0, 1, 2. A
  // given transform is ignored on this path.
  std::vector<std::int64_t> codes;
  for (std::int64_t i = 0; i < num_classes; ++i) codes.push_back(i);
  auto encoder = std::make_shared<transformers::LabelEncoder>();
  encoder->fit(framekit::Column::from_vector(codes));
  return encoder;
}

}  // namespace vennelcore::experiment
