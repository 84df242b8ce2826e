#pragma once
// The feature network of the neural-network feature transformer.
#include <memory>

#include "vennelcore/models/networks/backend.h"

namespace vennel_torch {

// std::invalid_argument for a description without inputs or with sizes below 1.
std::unique_ptr<vennelcore::models::net::FeatureNet> build_feature_net(
    const vennelcore::models::net::FeatureNetSpec& spec);

}  // namespace vennel_torch
