#pragma once
// The "summary.txt" an experiment packed into its summary archive.

#include <filesystem>
#include <string>

#include "framekit/compressed_input.h"

namespace vennelcore::experiment {

inline std::string summary_text(const std::filesystem::path& dir, const std::string& id) {
  const auto zip = dir / ("vennel_experiment_summary_" + id + ".zip");
  if (!std::filesystem::exists(zip)) return {};
  for (const auto& s : framekit::open_input(zip.string()))
    if (s.name.ends_with("/summary.txt")) return std::string(s.bytes);
  return {};
}

}  // namespace vennelcore::experiment
