#pragma once
// Reaching the trained booster behind a model's library object, for the
// importance and interaction helpers: the XGBoost model's library object
// answers with its booster.

#include "vennelcore/models/xgboost/booster.h"

namespace vennelcore::models {

class XgbBoosterAccess {
 public:
  virtual ~XgbBoosterAccess() = default;
  virtual const XgbBooster& xgb_booster() const = 0;
};

}  // namespace vennelcore::models
