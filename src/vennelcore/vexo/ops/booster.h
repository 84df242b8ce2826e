#pragma once
// What the model ops need of a fitted tree booster: its feature names, which
// they set to the pipeline columns that feed it, and the model's bytes for
// the archive. The models layer gives its boosters this face
// (models/xgboost/vexo_booster.h), so the ops hold them without knowing the
// library.
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/core/value.h"

namespace vennelcore::vexo {

class VexoBooster : public core::ValueObject {
 public:
  // The names of the booster's input features, or none when it has none.
  virtual std::optional<std::vector<std::string>> feature_names() const = 0;
  // Changes the booster in place.
  virtual void set_feature_names(const std::vector<std::string>& names) = 0;
  // The whole model in the library's JSON format, as the runtime loads it.
  virtual std::string model_json() const = 0;
  // The same with `names` as its feature names, leaving this booster as it is.
  virtual std::string model_json_named(const std::vector<std::string>& names) const = 0;

  std::string type_name() const override { return "Booster"; }
  std::string repr() const override { return "<xgboost.core.Booster object>"; }
};

}  // namespace vennelcore::vexo
