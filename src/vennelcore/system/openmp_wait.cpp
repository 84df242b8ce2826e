#include "vennelcore/system/openmp_wait.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/system/reexec.h"

namespace vennelcore::system {

bool openmp_wait_chosen() {
  // The views are whole literals, so their data ends in NUL.
  return std::getenv(kOpenmpWaitPolicyVariable.data()) != nullptr ||
         std::getenv(kOpenmpSpinCountVariable.data()) != nullptr;
}

std::optional<std::string> passive_openmp_wait_entry() {
  if (openmp_wait_chosen()) return std::nullopt;
  return std::string(kOpenmpWaitPolicyVariable) + "=" + std::string(kOpenmpPassiveWait);
}

void restart_with_passive_openmp_wait(int argc, char** argv) {
  const std::optional<std::string> entry = passive_openmp_wait_entry();
  if (!entry || argc < 1) return;
  reexec_self_with(std::vector<std::string>(argv, argv + argc), {*entry});
}

}  // namespace vennelcore::system
