#pragma once
// GLMModelDefaultsQuick: a GLM built from the quick defaults of the
// parameter policy for its class count and knobs (seed 1234, knobs 5), the
// creator's entries taking precedence; the model is always "gblinear".

#include <cereal/types/base_class.hpp>

#include "vennelcore/models/glm/model.h"
#include "vennelcore/models/xgboost/variants.h"

namespace vennelcore::models {

class GLMModelDefaultsQuick final : public GLMModel {
 public:
  // TypeError without `quick.num_classes`: a class count decides between
  // the regression and the classification defaults.
  GLMModelDefaultsQuick(std::shared_ptr<system::RundriverRuntimeContext> context,
                        const std::optional<std::string>& unfitted_pipeline_path = std::nullopt,
                        Names transformed_features = std::nullopt, const QuickDefaults& quick = {},
                        const ValueMap& kwargs = {});
  std::string class_name() const override { return "GLMModelDefaultsQuick"; }

  template <class Archive>
  void save(Archive& ar) const {
    ar(cereal::base_class<GLMModel>(this));
  }
  template <class Archive>
  void load(Archive& ar) {
    ar(cereal::base_class<GLMModel>(this));
  }

 private:
  GLMModelDefaultsQuick() = default;
  friend class cereal::access;
};

}  // namespace vennelcore::models

CEREAL_SPECIALIZE_FOR_ALL_ARCHIVES(vennelcore::models::GLMModelDefaultsQuick,
                                   cereal::specialization::member_load_save);
