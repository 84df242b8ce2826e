#pragma once
// Start-up checks that stop the engine on a host that cannot carry it.

#include <filesystem>

#include "vennelcore/logging/helpers.h"

namespace vennelcore::host {

// RuntimeError when the total memory (the smaller of the host's and the
// memory cgroup's) is below `memory_limit_gb`, or the kernel's overcommit
// mode is other than 0 or 1 (or cannot be read).
void check_memory();

// Measures the file system of the data directory (where it will be made
// when it is missing; nothing is created).
// With a logger: "Size of ..." and "Available space ..." at info. RuntimeError
// when the available space is below `disk_limit_gb`, or when the file system
// cannot be measured.
void check_disk(const logging::LoggerArg& logger = nullptr);

// The Java version-check program: "versionCheck.jar" in the "resources"
// folder of the installed data (P/share/vennel), else beside the program (a
// build tree). FileNotFoundError naming the installed path when neither has it.
inline constexpr const char* kVersionCheckJar = "versionCheck.jar";
std::filesystem::path version_check_program();

// A Java runtime must start from the search path ("java -version") and
// accept the version check ("java -jar" it, which passes Java 1.7 and 1.8
// only): an ERROR line and ExitRequest(-1) otherwise, the message showing the
// first run's banner; TimeoutError when a run of "java" lasts longer than 30
// seconds.
void check_java(const logging::LoggerArg& logger);

}  // namespace vennelcore::host
