#pragma once
// The resource-limit identifiers and their names, in the engine's table
// order; entry 0 is the operating system's value for "no limit".

#include <array>
#include <string_view>

namespace vennelcore::host {

inline constexpr std::size_t kRlimCount = 17;
const std::array<long long, kRlimCount>& rlims();
const std::array<std::string_view, kRlimCount>& rlims_str();

}  // namespace vennelcore::host
