/*
 * Builds a GLM from a small set of quick settings: they are turned into a parameter map together
 * with the creator's entries, and the GLMModel base gets that map. The class count is checked
 * while the base's arguments are being made, so a missing one throws before GLMModel's constructor
 * runs.
 */
#include "vennelcore/models/glm/quick.h"

#include "vennelcore/core/errors.h"
#include "vennelcore/models/glm/messages.h"
#include "vennelcore/storage/serialization.h"

namespace vennelcore::models {

namespace {

const QuickDefaults& with_class_count(const QuickDefaults& quick) {
  if (!quick.num_classes) throw TypeError(glm_messages::kQuickNeedsClasses);
  return quick;
}

}  // namespace

GLMModelDefaultsQuick::GLMModelDefaultsQuick(std::shared_ptr<system::RundriverRuntimeContext> context,
                                             const std::optional<std::string>& unfitted_pipeline_path,
                                             Names transformed_features, const QuickDefaults& quick,
                                             const ValueMap& kwargs)
    : GLMModel(std::move(context), unfitted_pipeline_path, std::move(transformed_features),
               quick_defaults_params(with_class_count(quick), kwargs)) {}

}  // namespace vennelcore::models

VZ_REGISTER_TYPE(vennelcore::models::GLMModelDefaultsQuick, "GLMModelDefaultsQuick")
