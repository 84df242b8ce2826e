#pragma once
// The text networks of the library (one-dimensional convolution or
// bidirectional GRU per text feature, and the shared dense head).
#include <memory>

#include "vennelcore/models/networks/backend.h"

namespace vennel_torch {

// Checks the network's description (std::invalid_argument naming the setting and the text
// feature) and builds the network with its seeded initial weights.
std::unique_ptr<vennelcore::models::net::TextNet> build_text_net(const vennelcore::models::net::TextNetSpec& spec);

}  // namespace vennel_torch
