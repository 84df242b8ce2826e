#pragma once
// framekit's process-wide options come from the settings: at start-up and
// again whenever the settings they come from change.

#include "vennelcore/config/config.h"

namespace vennelcore {

// Sets framekit's options from `settings`: reader messages anonymised; the
// thread count from `max_cores` when it is at least 0 (a negative count
// leaves framekit's own); the core logger (the root logger) while
// `framekit_verbose_log` is on and warnings raised as errors while
// `hard_asserts` is on, each withdrawn again when its setting goes off;
// automatic column names "C" numbered from 1.
void apply_framekit_options(const config::Config& settings);

// Keeps framekit's options following the process-wide settings from now on
// (installed once; a second call changes nothing).
void follow_framekit_options();

}  // namespace vennelcore
