#pragma once
// framekit's process-wide options come from the settings: at start-up and
// again whenever the settings they come from change.

#include "vennelcore/config/config.h"

namespace vennelcore {

// Sets framekit's options from `settings` (start-up): reader messages
// anonymised; the CPUs the process may run on as framekit's CPU count; the
// thread count from `max_cores` when it is at least 0 (0: that CPU count;
// more than it: lowered to it, with one warning; a negative count leaves
// framekit's own, and OpenBLAS gets the CPU count); the core logger (the root logger)
// when `framekit_verbose_log` is on; warnings raised as errors when
// `hard_asserts` is on; automatic column names "C" numbered from 1.
void apply_framekit_options(const config::Config& settings);

// From now on, a change of `max_cores`, `framekit_verbose_log` or
// `hard_asserts` in the process-wide settings sets the option it governs
// again (switching the core logger or the strict warnings off when its
// setting goes off); other changes leave framekit alone. Installed once; a
// second call changes nothing.
void follow_framekit_options();

}  // namespace vennelcore
