#pragma once
// The network library as the model family sees it: the backend that
// `vennel_torch` exports, loaded on first use.

#include "vennelcore/models/networks/backend.h"

namespace vennelcore::models {

// The loaded library's backend; RuntimeError with the loader's text when
// the library cannot be loaded or exports no backend.
net::NetBackend& network_backend();

}  // namespace vennelcore::models
