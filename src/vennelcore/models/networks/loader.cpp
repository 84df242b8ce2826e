/*
 * Looks up the network library's exported factory symbol, calls it and hands out the backend
 * behind it, and prints the debug lines that frame the set-up. The once-per-process announcement
 * runs the callback lines first, since they load nothing, and then the step that may load the
 * library. The CPU session set-up uses the same lookup, so a missing backend fails there with the
 * same error.
 */
#include "vennelcore/models/networks/loader.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/models/networks/messages.h"
#include "vennelcore/pools/thread_budget.h"
#include "vennelcore/utils/model_libraries.h"

namespace vennelcore::models {

net::NetBackend& network_backend() {
  void* symbol = utils::network_library_symbol(net::kBackendSymbol);
  // A missing symbol and a factory that returns null give the same error text, so callers get a
  // reference and need no null check.
  if (symbol == nullptr) throw RuntimeError(network_messages::kNoFactory);
  auto factory = reinterpret_cast<net::BackendFactory>(symbol);
  net::NetBackend* backend = factory();
  if (backend == nullptr) throw RuntimeError(network_messages::kNoFactory);
  return *backend;
}

namespace {

// The loader's flag pair in the debug output, then `begin`; the library's
// own log level follows `debug_print`. True when debug output is on.
bool begin_library_setup(const char* begin) {
  const utils::LoaderFlags& f = utils::tfloader();
  logging::print_debug_items(logging::Items{Value(f.got_cpu), Value(f.got_gpu)});
  logging::print_debug(begin);
  const bool debug = config::config().get("debug_print").truthy();
  ::setenv("TF_CPP_MIN_LOG_LEVEL", debug ? "0" : "3", 1);
  return debug;
}

}  // namespace

void network_library_setup() {
  if (begin_library_setup(network_messages::kBeginImport))
    logging::print_debug(pyformat(network_messages::kImportedVersion, Value(network_backend().version())));
  logging::print_debug(network_messages::kEndImport);
}

void network_callbacks_setup() {
  begin_library_setup(network_messages::kBeginTfKeras);
  logging::print_debug(network_messages::kEndTfKeras);
  logging::print_debug(network_messages::kBeginKerasKeras);
  logging::print_debug(network_messages::kEndKerasKeras);
}

void announce_network_library() {
  static std::once_flag once;
  // call_once leaves the flag unset when the callable throws, so a failed load is tried again,
  // debug lines included, at the next call.
  std::call_once(once, [] {
    network_callbacks_setup();
    network_library_setup();
  });
}

void install_cpu_session() {
  utils::set_cpu_session_installer([] { (void)network_backend(); });
}

net::RuntimeConfig budgeted_runtime(std::int64_t useful) {
  net::RuntimeConfig c;
  // A budget of 6 with useful 4 gives 4, and a budget of 0 counts as 1. useful is not raised, so
  // callers pass at least 1.
  c.intra_op_parallelism_threads =
      std::min<std::int64_t>(std::max(1, pools::current_thread_budget()), useful);
  c.inter_op_parallelism_threads = c.intra_op_parallelism_threads;
  return c;
}

}  // namespace vennelcore::models
