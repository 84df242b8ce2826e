#pragma once
// The GLM's input scaler as a value: the model base keeps its scaler in a
// Value field, which is saved with the model and crosses to workers, so the
// toolkit's StandardScaler travels inside this registered object. A scaler
// may carry one value per column that replaced a missing cell before
// scaling when its model was trained (scalers stored with such fills are
// read and applied as they were); a scaler without fills, as every fit now
// makes, turns a missing cell into 0.

#include <memory>
#include <string>

#include <cereal/types/base_class.hpp>
#include <cereal/types/vector.hpp>

#include "vennelcore/core/value.h"
#include "vennelcore/learnkit/estimators/standard_scaler.h"
#include "vennelcore/storage/value.h"

namespace vennelcore::models {

class ScalerObject final : public core::ValueObject {
 public:
  ScalerObject() = default;
  explicit ScalerObject(learnkit::StandardScaler s, std::vector<double> fill = {})
      : scaler(std::move(s)), fill(std::move(fill)) {}
  std::string type_name() const override { return "StandardScaler"; }
  std::string repr() const override { return "StandardScaler()"; }
  std::shared_ptr<core::ValueObject> clone() const override {
    return std::make_shared<ScalerObject>(scaler, fill);
  }

  template <class A>
  void serialize(A& ar, std::uint32_t version) {
    ar(cereal::base_class<core::ValueObject>(this), scaler);
    if (version >= 1) ar(fill);
  }

  learnkit::StandardScaler scaler;
  // One value per column, or none (missing cells become 0).
  std::vector<double> fill;
};

// None for no scaler.
Value scaler_value(const std::shared_ptr<learnkit::StandardScaler>& scaler, std::vector<double> fill = {});
// The missing-value fills a scaler value carries (empty for None or a
// scaler stored without them).
std::vector<double> scaler_fill(const Value& v);
// The scaler a value holds (sharing it), nullptr for None; TypeError for
// any other value.
std::shared_ptr<learnkit::StandardScaler> scaler_of(const Value& v);

}  // namespace vennelcore::models

// The object's own serialize, not the one every ValueObject matches.
CEREAL_SPECIALIZE_FOR_ALL_ARCHIVES(vennelcore::models::ScalerObject,
                                   cereal::specialization::member_serialize);
CEREAL_CLASS_VERSION(vennelcore::models::ScalerObject, 1);
