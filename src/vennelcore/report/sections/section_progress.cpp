/*
 * Keeps one process-wide listener and passes each progress report to it; setting a new one
 * replaces the old, and an empty one turns reporting off, which is checked before the call.
 */
#include "vennelcore/report/sections/section_progress.h"

#include <exception>
#include <utility>

namespace vennelcore::report {

namespace {
SectionProgressListener& installed_section_listener() {
  static SectionProgressListener l;
  return l;
}
}  // namespace

void set_section_progress_listener(SectionProgressListener listener) {
  installed_section_listener() = std::move(listener);
}

void tell_section_progress(const SectionProgress& progress) {
  const auto& listener = installed_section_listener();
  if (!listener) return;
  try {
    listener(progress);
  } catch (const std::exception&) {
    // The console's trouble is not the report's.
  }
}

}  // namespace vennelcore::report
