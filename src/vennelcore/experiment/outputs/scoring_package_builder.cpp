/*
 * Holds one process-wide builder function that a setter replaces and a getter reads; until it is
 * set, the getter returns an empty std::function.
 */
#include "vennelcore/experiment/outputs/scoring_package_builder.h"

namespace vennelcore::experiment {

namespace {
ScoringPackageBuilder& builder_slot() {
  // Built on first use, so a call during static initialisation finds it ready.
  static ScoringPackageBuilder b;
  return b;
}
}  // namespace

void set_scoring_package_builder(ScoringPackageBuilder builder) {
  builder_slot() = std::move(builder);
}

const ScoringPackageBuilder& scoring_package_builder() {
  return builder_slot();
}

}  // namespace vennelcore::experiment
