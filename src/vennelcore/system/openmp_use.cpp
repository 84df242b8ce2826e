/*
 * Keeps one atomic flag per library, set at its first noted use and never cleared, so an answer of
 * true stays true for the life of the process.
 */
#include "vennelcore/system/openmp_use.h"

#include <atomic>

namespace vennelcore::system {

namespace {
std::atomic<bool> g_xgboost{false};
std::atomic<bool> g_torch{false};

std::atomic<bool>& flag_of(OpenmpUser user) {
  return user == OpenmpUser::xgboost ? g_xgboost : g_torch;
}
}  // namespace

void note_openmp_used(OpenmpUser user) {
  auto& flag = flag_of(user);
  // The cheap relaxed look spares repeated calls a write to the shared flag.
  if (!flag.load(std::memory_order_relaxed)) flag.store(true);
}

bool openmp_used(OpenmpUser user) {
  return flag_of(user).load();
}

bool any_openmp_used() {
  return openmp_used(OpenmpUser::xgboost) || openmp_used(OpenmpUser::torch);
}

}  // namespace vennelcore::system
