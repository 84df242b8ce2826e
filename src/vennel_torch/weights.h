#pragma once
// A network's weights as the backend interface carries them: its parameters,
// then its float buffers (the batch normalisations' running statistics), in
// registration order.
#include "vennelcore/models/networks/backend.h"

namespace torch::nn {
class Module;
}

namespace vennel_torch {

// Copies of the module's weights as shapes and row-major values.
vennelcore::models::net::WeightSet read_weights(const torch::nn::Module& m);

// Writes `w` into the module's weights; std::invalid_argument when the count
// or a shape differs.
void write_weights(torch::nn::Module& m, const vennelcore::models::net::WeightSet& w);

}  // namespace vennel_torch
