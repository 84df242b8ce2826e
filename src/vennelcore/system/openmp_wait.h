#pragma once
// How the engine's idle OpenMP threads wait. After a parallel region the
// runtime's default keeps every idle thread of the team spinning for
// milliseconds. The engine's processes each run their own team (the
// program's in-process fits and predictions, every worker's fits) on cores
// they share, and a team spinning between regions takes the cores the
// others' fits are waiting for. Idle threads therefore sleep at once
// (passive waiting) unless the user chose a policy or a spin count.
//
// The runtime reads its settings once, when it loads, before main and
// before any constructor of ours: the program applies the policy to itself
// by starting once more with it in its environment, and its workers inherit
// that environment (the pools add the policy to a worker's environment
// themselves when it is missing).

#include <optional>
#include <string>
#include <string_view>

namespace vennelcore::system {

inline constexpr std::string_view kOpenmpWaitPolicyVariable = "OMP_WAIT_POLICY";
inline constexpr std::string_view kOpenmpSpinCountVariable = "GOMP_SPINCOUNT";
inline constexpr std::string_view kOpenmpPassiveWait = "PASSIVE";

// Whether this process's environment sets a wait policy or a spin count (the
// runtime lets a spin count override any policy).
bool openmp_wait_chosen();

// The environment entry that asks for passive waiting ("OMP_WAIT_POLICY=
// PASSIVE"), or nothing when the user made a choice (openmp_wait_chosen).
// `setup_process` (process_setup.h) starts the program once more with it;
// the pools add it to a worker's environment.
std::optional<std::string> passive_openmp_wait_entry();

}  // namespace vennelcore::system
