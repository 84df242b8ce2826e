#include "vennelcore/experiment/outputs/vexo_builder.h"

namespace vennelcore::experiment {

namespace {
VexoBuilder& slot() {
  static VexoBuilder b;
  return b;
}
}  // namespace

void set_vexo_builder(VexoBuilder builder) {
  slot() = std::move(builder);
}

const VexoBuilder& vexo_builder() {
  return slot();
}

}  // namespace vennelcore::experiment
