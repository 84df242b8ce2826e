/*
 * Holds one process-wide hook set that set_usage_hooks replaces whole, so a reference from
 * usage_hooks sees later installs.
 */
#include "vennelcore/experiment/driver/usage_hooks.h"

#include <utility>

namespace vennelcore::experiment {

namespace {
UsageHooks& hooks() {
  static UsageHooks h;
  return h;
}
}  // namespace

void set_usage_hooks(UsageHooks h) {
  hooks() = std::move(h);
}

const UsageHooks& usage_hooks() {
  return hooks();
}

}  // namespace vennelcore::experiment
