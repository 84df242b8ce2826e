#pragma once
// The network library as the model family sees it: the backend that
// `vennel_torch` exports, loaded on first use.

#include <cstdint>

#include "vennelcore/models/networks/backend.h"

namespace vennelcore::models {

// The loaded library's backend; RuntimeError with the loader's text when
// the library cannot be loaded or exports no backend.
net::NetBackend& network_backend();

// Intra- and inter-op threads for a network: the caller's thread budget (at
// least one), but no more than `useful`.
net::RuntimeConfig budgeted_runtime(std::int64_t useful);

}  // namespace vennelcore::models
