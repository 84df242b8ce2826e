#pragma once
// File tests shared across the engine. (The console writers of this group,
// printflush_unsafe and print_function, are in system/console.h.)

#include <exception>
#include <filesystem>
#include <optional>

namespace vennelcore::system {

// Whether `filename` names an existing regular file, links followed; false
// for none, a missing path, a directory, a dangling link, or a path whose
// status the system refuses.
bool isfile(const std::optional<std::filesystem::path>& filename);

// Whether `error` reports a full disk or an exhausted quota (ENOSPC,
// EDQUOT), by its error code or, for the engine's own errors, its text.
bool is_disk_full(const std::exception& error);

}  // namespace vennelcore::system
