#include "vennelcore/models/networks/loader.h"

#include "vennelcore/core/errors.h"
#include "vennelcore/models/networks/messages.h"
#include "vennelcore/utils/model_libraries.h"

namespace vennelcore::models {

net::NetBackend& network_backend() {
  void* symbol = utils::network_library_symbol(net::kBackendSymbol);
  if (symbol == nullptr) throw RuntimeError(network_messages::kNoFactory);
  auto factory = reinterpret_cast<net::BackendFactory>(symbol);
  net::NetBackend* backend = factory();
  if (backend == nullptr) throw RuntimeError(network_messages::kNoFactory);
  return *backend;
}

}  // namespace vennelcore::models
