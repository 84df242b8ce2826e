#include "vennelcore/system/openmp_wait.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace vennelcore::system {

bool openmp_wait_chosen() {
  // The views are whole literals, so their data ends in NUL.
  return std::getenv(kOpenmpWaitPolicyVariable.data()) != nullptr ||
         std::getenv(kOpenmpSpinCountVariable.data()) != nullptr;
}

std::optional<std::string> openmp_wait_entry() {
  if (openmp_wait_chosen()) return std::nullopt;
  return std::string(kOpenmpSpinCountVariable) + "=" + std::string(kOpenmpShortSpinCount);
}

}  // namespace vennelcore::system
