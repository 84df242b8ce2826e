#pragma once
// The engine's version, as `vennel --version` and the experiment log show it.
#include <string_view>

namespace vennelcore::core {

inline constexpr std::string_view kEngineVersion = "0.1.0";

}  // namespace vennelcore::core
