#include "vennelcore/models/networks/loader.h"

#include <algorithm>

#include "vennelcore/core/errors.h"
#include "vennelcore/models/networks/messages.h"
#include "vennelcore/pools/thread_budget.h"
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

net::RuntimeConfig budgeted_runtime(std::int64_t useful) {
  net::RuntimeConfig c;
  c.intra_op_parallelism_threads = std::min<std::int64_t>(std::max(1, pools::current_thread_budget()), useful);
  c.inter_op_parallelism_threads = c.intra_op_parallelism_threads;
  return c;
}

}  // namespace vennelcore::models
