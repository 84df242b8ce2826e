/*
 * Holds one process-wide DriverHooks; installing replaces the whole set, so to change one hook,
 * copy the current set first.
 */
#include "vennelcore/experiment/driver/hooks.h"

#include <mutex>

namespace vennelcore::experiment {

namespace {
DriverHooks& hooks_store() {
  static DriverHooks hooks;
  return hooks;
}
}  // namespace

void set_driver_hooks(DriverHooks hooks) {
  hooks_store() = std::move(hooks);
}

const DriverHooks& driver_hooks() {
  return hooks_store();
}

}  // namespace vennelcore::experiment
