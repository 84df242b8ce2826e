/*
 * Holds one process-wide training library behind a mutex and hands it out by shared pointer, so a
 * caller's copy outlives a replacement.
 */
#include "vennelcore/transformers/calendar/arima_booster.h"

#include <mutex>

namespace vennelcore::transformers {
namespace {

std::mutex& library_mutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<const ArimaBoosterLibrary>& library_slot() {
  static std::shared_ptr<const ArimaBoosterLibrary> slot;
  return slot;
}

}  // namespace

void set_arima_booster_library(ArimaBoosterLibrary library) {
  const std::lock_guard lock(library_mutex());
  // A library without a train function empties the slot, so a non-null slot has one to call.
  library_slot() = library.train ? std::make_shared<const ArimaBoosterLibrary>(std::move(library)) : nullptr;
}

std::shared_ptr<const ArimaBoosterLibrary> arima_booster_library() {
  const std::lock_guard lock(library_mutex());
  return library_slot();
}

}  // namespace vennelcore::transformers
