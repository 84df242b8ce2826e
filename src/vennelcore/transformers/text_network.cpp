#include "vennelcore/transformers/text_network.h"

#include <cmath>
#include <mutex>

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

}  // namespace

void set_text_network_library(TextNetworkLibrary library) {
  const std::lock_guard lock(library_mutex());
  library_slot() = library.make ? std::make_shared<TextNetworkLibrary>(std::move(library)) : nullptr;
}

std::shared_ptr<const TextNetworkLibrary> text_network_library() {
  const std::lock_guard lock(library_mutex());
  return library_slot();
}

std::int64_t best_epoch_count(const std::vector<double>& val_loss, std::int64_t epochs) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < val_loss.size(); ++i) {
    if (std::isnan(val_loss[i])) continue;
    if (!best || val_loss[i] < val_loss[*best]) best = i;
  }
  return best ? static_cast<std::int64_t>(*best) + 1 : epochs;
}

}  // namespace vennelcore::transformers
