#pragma once
// Start-up checks that stop the engine on a host that cannot carry it.

#include "vennelcore/logging/helpers.h"

namespace vennelcore::host {

// RuntimeError when the total memory (the smaller of the host's and the
// memory cgroup's) is below `memory_limit_gb`, or the kernel's overcommit
// mode is other than 0 or 1 (or cannot be read).
void check_memory();

// Creates the data directory when missing, then measures its file system.
// With a logger: "Size of ..." and "Available space ..." at info. RuntimeError
// when the available space is below `disk_limit_gb`, or when the file system
// cannot be measured.
void check_disk(const logging::LoggerArg& logger = nullptr);

// A Java runtime must start from the search path and be 1.7 or 1.8: an
// ERROR line and ExitRequest(-1) otherwise; TimeoutError when "java" runs
// longer than 30 seconds.
void check_java(const logging::LoggerArg& logger);

}  // namespace vennelcore::host
