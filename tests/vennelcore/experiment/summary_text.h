/*
 * Gives tests the text of one entry in an experiment's summary zip; a missing archive and a
 * missing entry both come back as an empty string.
 */
#pragma once
// A text an experiment packed into its summary archive ("summary.txt",
// "preview.txt", ...).

#include <filesystem>
#include <string>

#include "framekit/input/compressed_input.h"

namespace vennelcore::experiment {

inline std::string archived_text(const std::filesystem::path& dir, const std::string& id,
                                 const std::string& name) {
  const auto zip = dir / ("vennel_experiment_summary_" + id + ".zip");
  if (!std::filesystem::exists(zip)) return {};
  for (const auto& s : framekit::open_input(zip.string()))
    if (s.name.ends_with("/" + name)) return std::string(s.bytes);
  return {};
}

inline std::string summary_text(const std::filesystem::path& dir, const std::string& id) {
  return archived_text(dir, id, "summary.txt");
}

}  // namespace vennelcore::experiment
