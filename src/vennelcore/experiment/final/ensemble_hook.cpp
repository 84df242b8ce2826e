/*
 * Holds one process-wide fit function behind a mutex. `fit_ensemble` copies it out and calls the
 * copy, or throws NotImplementedError naming the requested level when none is installed.
 */
#include "vennelcore/experiment/final/ensemble_hook.h"

#include <mutex>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/experiment/final/messages.h"

namespace vennelcore::experiment {

namespace {

std::mutex& hook_mutex() {
  static std::mutex m;
  return m;
}
FitEnsembleFn& hook() {
  static FitEnsembleFn f;
  return f;
}

}  // namespace

void set_fit_ensemble(FitEnsembleFn fn) {
  const std::lock_guard lock(hook_mutex());
  hook() = std::move(fn);
}

bool has_fit_ensemble() {
  const std::lock_guard lock(hook_mutex());
  return static_cast<bool>(hook());
}

std::unique_ptr<FinalEnsemble> fit_ensemble(const EnsembleFitRequest& r) {
  FitEnsembleFn fn;
  {
    // The lock covers only the copy, since a fit that calls `has_fit_ensemble` while this
    // non-recursive mutex was held would deadlock.
    const std::lock_guard lock(hook_mutex());
    fn = hook();
  }
  const std::int64_t level = r.args ? r.args->ensemble_level : 0;
  if (!fn) throw NotImplementedError(pyformat(final_msg::kEnsembleNotBuilt, Value(level)));
  return fn(r);
}

}  // namespace vennelcore::experiment
