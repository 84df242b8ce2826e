/*
 * Wraps the toolkit's scaler in a Value and gets it back out, with None standing for no scaler in
 * both directions. Going in, the scaler is copied, so later changes to the caller's one don't
 * reach the value. Coming out, scaler_of shares the stored scaler, so a change through its pointer
 * changes the value too, while scaler_fill returns a copy.
 */
#include "vennelcore/models/glm/scaler_value.h"

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/models/glm/messages.h"
#include "vennelcore/storage/serialization.h"

namespace vennelcore::models {

Value scaler_value(const std::shared_ptr<learnkit::StandardScaler>& scaler, std::vector<double> fill) {
  if (!scaler) return Value();
  return Value(
      std::static_pointer_cast<core::ValueObject>(std::make_shared<ScalerObject>(*scaler, std::move(fill))));
}

std::vector<double> scaler_fill(const Value& v) {
  // None has to leave here: scaler_of accepts it without throwing, and there would be no object to
  // read fills from below.
  if (v.is_null()) return {};
  scaler_of(v);  // the type check
  return v.as_object<ScalerObject>()->fill;
}

std::shared_ptr<learnkit::StandardScaler> scaler_of(const Value& v) {
  if (v.is_null()) return nullptr;
  // An object of another class gives a null pointer here and so ends in the same TypeError as a
  // plain value.
  const std::shared_ptr<ScalerObject> obj = v.is_object() ? v.as_object<ScalerObject>() : nullptr;
  if (!obj) throw TypeError(pyformat(glm_messages::kNotAScaler, Value(v.type_name())));
  // Shares the object's scaler: the value keeps it alive.
  return std::shared_ptr<learnkit::StandardScaler>(obj, &obj->scaler);
}

}  // namespace vennelcore::models

VZ_REGISTER_TYPE(vennelcore::models::ScalerObject, "StandardScaler")
