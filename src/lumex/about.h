#pragma once
// The library's version and build record. Built-in defaults, overridden by
// the file "BUILD_INFO.txt" beside the installed library: one assignment a
// line, `name = "text"` (or single quotes); a later line for the same name
// wins, and further names are added. The version is base_version followed by
// suffix ("0.0.0+local" without the file).
#include <filesystem>
#include <string>

#include "vennelcore/core/value.h"

namespace lumex::about {

inline constexpr const char* kBuildInfoFileName = "BUILD_INFO.txt";

// The defaults with the file at `path` applied (none when nothing is there);
// a file that cannot be read or parsed is an error.
vennelcore::core::ValueMap read_build_info(const std::filesystem::path& path);
// base_version followed by suffix.
std::string version_of(const vennelcore::core::ValueMap& build_info);

// The installed library's own record and version, fixed at first use.
const std::filesystem::path& build_info_path();
const vennelcore::core::ValueMap& build_info();
const std::string& version();

}  // namespace lumex::about
