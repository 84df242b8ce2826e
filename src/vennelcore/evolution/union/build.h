#pragma once
// Start-up wiring of the feature union: the pool task of its genes and the
// factory through which an individual's pipeline builders make their union.
#include <memory>

#include "vennelcore/evolution/individual/individual.h"
#include "vennelcore/evolution/union/feature_union.h"

namespace vennelcore::evolution {

// The union of one pipeline build.
std::shared_ptr<MyFeatureUnion> make_feature_union(UnionBuild build);

// Registers the gene task and installs make_feature_union as the
// individuals' union factory. Every program whose pools run unions (and
// whose workers run their genes) calls it once at start.
void install_feature_union();

}  // namespace vennelcore::evolution
