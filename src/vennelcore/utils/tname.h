#pragma once
// Names of the working columns the time-series code adds to frames:
// "_dummy_" + this process's random identifier + "_" + base + "_", so that no
// user column plausibly carries one. The identifier is the start-up
// snapshot's `secret_uuid` (one per start-up, handed to the workers with the
// snapshot); before any start-up one is drawn for the process.
#include <string>
#include <string_view>

namespace vennelcore::utils {

std::string tname(std::string_view base);

}  // namespace vennelcore::utils
