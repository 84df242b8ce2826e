/*
 * Holds the program's one listener in a function-local static, empty until set; setting replaces
 * it, and callers must test for empty before calling.
 */
#include "vennelcore/experiment/driver/preview_listener.h"

#include <utility>

namespace vennelcore::experiment {

namespace {
PreviewListener& installed_preview_listener() {
  static PreviewListener l;
  return l;
}
}  // namespace

void set_preview_listener(PreviewListener listener) {
  installed_preview_listener() = std::move(listener);
}

const PreviewListener& preview_listener() {
  return installed_preview_listener();
}

}  // namespace vennelcore::experiment
