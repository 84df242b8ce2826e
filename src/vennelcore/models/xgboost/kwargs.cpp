/*
 * Lifts the engine's entries out of a caller's keyword map and later writes them back, pairing key
 * and value by their index in `kEngineKwargs`.
 */
#include "vennelcore/models/xgboost/kwargs.h"

#include <string>

#include "vennelcore/core/errors.h"

namespace vennelcore::models {

KwargsPreXgboost& KwargsPreXgboost::pop() {
  for (std::size_t i = 0; i < kEngineKwargs.size(); ++i) {
    const Value key(kEngineKwargs[i]);
    if (const Value* v = kwargs_->find(key)) {
      // Copied before the erase, which may invalidate `v`. A second pop without a push between
      // finds the keys gone and overwrites the held values with defaults.
      values_[i] = *v;
      kwargs_->erase(key);
    } else {
      values_[i] = kEngineKwargs[i] == "output_features_to_drop_more" ? Value::list() : Value();
    }
  }
  popped_ = true;
  return *this;
}

KwargsPreXgboost& KwargsPreXgboost::push() {
  if (!popped_) throw RuntimeError(std::string(kEngineKwargs[0]));
  for (std::size_t i = 0; i < kEngineKwargs.size(); ++i) kwargs_->set(Value(kEngineKwargs[i]), values_[i]);
  return *this;
}

const Value& KwargsPreXgboost::held(std::string_view key) const {
  for (std::size_t i = 0; i < kEngineKwargs.size(); ++i)
    if (kEngineKwargs[i] == key) return values_[i];
  throw KeyError(std::string(key));
}

}  // namespace vennelcore::models
