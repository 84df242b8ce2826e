#include "vennelcore/system/openmp_wait.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "vennelcore/system/reexec.h"

namespace vennelcore::system {

bool openmp_wait_chosen() {
  // The views are whole literals, so their data ends in NUL.
  return std::getenv(kOpenmpWaitPolicyVariable.data()) != nullptr ||
         std::getenv(kOpenmpSpinCountVariable.data()) != nullptr;
}

void restart_with_passive_openmp_wait(int argc, char** argv) {
  if (openmp_wait_chosen() || argc < 1) return;
  reexec_self_with(std::vector<std::string>(argv, argv + argc),
                   std::string(kOpenmpWaitPolicyVariable) + "=" + std::string(kOpenmpPassiveWait));
}

}  // namespace vennelcore::system
