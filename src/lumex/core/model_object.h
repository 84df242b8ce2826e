#pragma once
// A model object under interpretation. Backend estimators are models; a
// caller's own model derives from this class and gives its predict, which
// the model under interpretation binds into its predict method.
#include "framekit/frame/frame.h"
#include "lumex/core/table.h"

namespace lumex::core {

class ModelObject {
 public:
  virtual ~ModelObject() = default;
  virtual PredTable predict(const framekit::Frame& data) const;
};

}  // namespace lumex::core
