#include "vennelcore/experiment/outputs/scoring_package_builder.h"

namespace vennelcore::experiment {

namespace {
ScoringPackageBuilder& slot() {
  static ScoringPackageBuilder b;
  return b;
}
}  // namespace

void set_scoring_package_builder(ScoringPackageBuilder builder) {
  slot() = std::move(builder);
}

const ScoringPackageBuilder& scoring_package_builder() {
  return slot();
}

}  // namespace vennelcore::experiment
