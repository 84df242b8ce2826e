#pragma once
// framekit's process-wide options come from the settings at start-up and
// keep those values for the life of the process: a later change of the
// settings (an experiment's overrides included) does not reach them.

#include "vennelcore/config/config.h"

namespace vennelcore {

// Sets framekit's options from `settings` (start-up): reader messages
// anonymised; the CPUs the process may run on as framekit's CPU count; the
// thread count from `max_cores` when it is at least 0 (0: that CPU count;
// more than it: lowered to it, with one warning), and OpenBLAS the count
// framekit reports back; a negative or missing count leaves both counts
// alone; the core logger (the root logger) when `framekit_verbose_log` is on; warnings raised as errors when
// `hard_asserts` is on; automatic column names "C" numbered from 1.
void apply_framekit_options(const config::Config& settings);

}  // namespace vennelcore
