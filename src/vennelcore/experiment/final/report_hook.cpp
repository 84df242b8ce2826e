/*
 * Holds one process-wide report writer behind a mutex; each installation replaces the last.
 */
#include "vennelcore/experiment/final/report_hook.h"

#include <mutex>

namespace vennelcore::experiment {

namespace {
std::mutex& report_mutex() {
  static std::mutex m;
  return m;
}
EnsembleReportFn& report_fn() {
  static EnsembleReportFn f;
  return f;
}
}  // namespace

void set_ensemble_report(EnsembleReportFn fn) {
  const std::lock_guard lock(report_mutex());
  report_fn() = std::move(fn);
}

void output_ensemble_info(EnsembleReportInputs& inputs) {
  EnsembleReportFn fn;
  {
    // Copied under the lock but called after its release, so a writer that itself calls
    // set_ensemble_report does not deadlock.
    const std::lock_guard lock(report_mutex());
    fn = report_fn();
  }
  if (fn) fn(inputs);
}

}  // namespace vennelcore::experiment
