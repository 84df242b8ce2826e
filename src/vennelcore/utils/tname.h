#pragma once
// Names of the working columns the time-series code adds to frames:
// "_dummy_" + this process's random identifier + "_" + base + "_", so that no
// user column plausibly carries one. The identifier is the start-up
// snapshot's `secret_uuid`, drawn by each process for itself (a worker draws
// its own, so a name made in one process means nothing in another); before
// any start-up one is drawn for the process.
#include <string>
#include <string_view>

namespace vennelcore::utils {

std::string tname(std::string_view base);

}  // namespace vennelcore::utils
