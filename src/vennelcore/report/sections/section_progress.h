#pragma once
// Who hears of a report's long steps as they go: the program writing the
// report, for its console. The partial dependence and ICE of the
// interpretability section score the final model once per feature, which
// takes minutes on a large experiment; each feature computed is told here.
// With no listener set nothing is told; a listener that fails never fails
// the report.

#include <cstddef>
#include <functional>
#include <string>

namespace vennelcore::report {

struct SectionProgress {
  std::string step;       // "partial dependence"
  std::string item;       // the feature just computed
  std::size_t done = 0;   // items computed so far, this one included
  std::size_t total = 0;  // items this step computes
};

using SectionProgressListener = std::function<void(const SectionProgress&)>;

void set_section_progress_listener(SectionProgressListener listener);
// Tells the listener, if any; its failures are swallowed.
void tell_section_progress(const SectionProgress& progress);

}  // namespace vennelcore::report
