#pragma once
// How the training helpers reach the XGBoost booster inside a model's library
// model: the library model of the XGBoost family also derives from this.

#include "vennelcore/models/xgb_booster.h"

namespace vennelcore::models {

class XgbBoosterAccess {
 public:
  virtual ~XgbBoosterAccess() = default;
  // The trained booster, with the feature names it was trained with.
  virtual const XgbBooster& xgb_booster() const = 0;
};

}  // namespace vennelcore::models
