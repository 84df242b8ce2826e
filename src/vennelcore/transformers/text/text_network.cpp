/*
 * Keeps the process-wide pair of factories that build and restore text networks. A request gets
 * the installed pair, or loads the network library and has its entry point fill one in; the first
 * failure is stored and repeated to later callers. One mutex guards both the pair and the stored
 * reason. The remaining functions serve start-up, which sets the module up once per process, and
 * pick an epoch count from validation losses.
 */
#include "vennelcore/transformers/text/text_network.h"

#include <cmath>
#include <cstdlib>
#include <mutex>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/utils/model_libraries.h"

namespace vennelcore::transformers {
namespace {

std::mutex& library_mutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<TextNetworkLibrary>& library_slot() {
  static std::shared_ptr<TextNetworkLibrary> lib;
  return lib;
}
std::string& failure_slot() {
  static std::string reason;
  return reason;
}

}  // namespace

void set_text_network_library(TextNetworkLibrary library) {
  const std::lock_guard lock(library_mutex());
  // A library without `make` empties the slot; callers that already hold the shared pointer keep
  // their factories alive.
  library_slot() = library.make ? std::make_shared<TextNetworkLibrary>(std::move(library)) : nullptr;
}

std::shared_ptr<const TextNetworkLibrary> text_network_library() {
  const std::lock_guard lock(library_mutex());
  return library_slot();
}

std::shared_ptr<const TextNetworkLibrary> ensure_text_network_library() {
  {
    const std::lock_guard lock(library_mutex());
    if (library_slot()) return library_slot();
    if (!failure_slot().empty()) throw RuntimeError(pyformat(kTextNetLoadFailed, failure_slot()));
  }
  // The load runs with the mutex released: a library that installs itself through
  // set_text_network_library while loading takes the same non-recursive mutex and would deadlock.
  // Threads may therefore load at the same time, so the slots are checked again afterwards.
  std::string reason;
  TextNetworkLibrary lib;
  try {
    utils::load_network_library();
    void* entry = utils::network_library_symbol(kTextNetworkEntry);
    if (!entry) throw RuntimeError(pyformat(kTextNetNoEntry, std::string(kTextNetworkEntry)));
    reinterpret_cast<TextNetworkEntry>(entry)(lib);
    if (!lib.make || !lib.load) throw RuntimeError(pyformat(kTextNetNoEntry, std::string(kTextNetworkEntry)));
  } catch (const std::exception& e) {
    reason = e.what();
  }
  {
    const std::lock_guard lock(library_mutex());
    if (library_slot()) return library_slot();  // installed meanwhile
    if (reason.empty()) {
      library_slot() = std::make_shared<TextNetworkLibrary>(std::move(lib));
      return library_slot();
    }
    if (!failure_slot().empty()) throw RuntimeError(pyformat(kTextNetLoadFailed, failure_slot()));
    // Only the thread that records the reason reaches the warning below; one that finds a reason
    // already stored has thrown above.
    failure_slot() = reason;
  }
  logging::loggerwarning(nullptr, pyformat(kTextNetDisabled, reason));
  throw RuntimeError(pyformat(kTextNetLoadFailed, reason));
}

std::string text_network_load_failure() {
  const std::lock_guard lock(library_mutex());
  return failure_slot();
}

void reset_text_network_load_failure() {
  const std::lock_guard lock(library_mutex());
  failure_slot().clear();
}

std::pair<int, int> text_network_bounds(bool have_tf) { return have_tf ? std::pair{5, 0} : std::pair{12, 12}; }

bool text_network_family_at_load() {
  return config::config().get("enable_tensorflow_import").truthy() && utils::modelkit_flags().HAVE_TF;
}

void text_module_setup() {
  logging::print_debug(std::string(kTextModuleBegin));
  const utils::LoaderFlags& f = utils::tfloader();
  logging::print_debug(core::Value::tuple({core::Value(f.got_cpu), core::Value(f.got_gpu)}));
  ::setenv("TF_CPP_MIN_LOG_LEVEL", config::config().get("debug_print").truthy() ? "0" : "3", 1);
  utils::load_network_library();
  logging::print_debug(std::string(kTextModuleEnd));
}

void load_text_module(bool have_tf) {
  if (!have_tf) return;
  static std::once_flag once;
  // If the set-up throws, call_once leaves the flag unset and the next call runs it again.
  std::call_once(once, text_module_setup);
}

std::int64_t best_epoch_count(const std::vector<double>& val_loss, std::int64_t epochs) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < val_loss.size(); ++i) {
    if (std::isnan(val_loss[i])) continue;
    // The strict comparison keeps the first of equal losses: {NaN, 0.5, 0.4, 0.4} picks index 2,
    // so the count is 3.
    if (!best || val_loss[i] < val_loss[*best]) best = i;
  }
  return best ? static_cast<std::int64_t>(*best) + 1 : epochs;
}

}  // namespace vennelcore::transformers
