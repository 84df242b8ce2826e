#pragma once
// The per-family model settings (`params_lightgbm`, `params_gblinear`,
// `params_tensorflow`): each family's own checks run on the setting's map
// before any backend is tried, so a bad value fails the experiment with
// "<setting>: <what is wrong>" instead of hiding among the failures of every
// backend.

#include <string>
#include <vector>

namespace vennelcore::experiment {

// ValueError "<setting>: <key> ..." for the first bad entry of the settings
// of the given boosters (each checked once; boosters without checks pass).
void check_family_settings(const std::vector<std::string>& boosters);

}  // namespace vennelcore::experiment
