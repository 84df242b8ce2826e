#pragma once
// How the engine's idle OpenMP threads wait. Between two parallel regions
// of a fit the threads of its team wait for the next one; how they wait
// decides much of the fit's speed:
// - the runtime's default keeps every idle thread spinning for
//   milliseconds, which on shared cores takes the cores other processes'
//   fits are waiting for (the engine runs a team per worker beside the
//   program's own);
// - sleeping at once (passive waiting) makes every wait a futex sleep and
//   wake: a boosted-tree fit runs thousands of short regions, and one
//   5-thread fit on 66,666 rows took 27.7 s that way, 2/3 of it in the
//   kernel, against 4.9 s with a short spin on the same idle host;
// - a short spin (a thousand rounds, tens of microseconds, which is also
//   the runtime's own count for a process with more threads than cores)
//   catches the next region of a running fit and sleeps through anything
//   longer. Only on a host crowded well past its cores (other programs'
//   work beside the engine's) does passive waiting win again; a user there
//   sets OMP_WAIT_POLICY=PASSIVE.
// So the engine's processes spin briefly, unless the user chose a policy
// or a spin count.
//
// The runtime reads its settings once, when it loads, before main and
// before any constructor of ours: the program applies the spin count to
// itself by starting once more with it in its environment, and its workers
// inherit that environment (the pools add it to a worker's environment
// themselves when it is missing).

#include <optional>
#include <string>
#include <string_view>

namespace vennelcore::system {

inline constexpr std::string_view kOpenmpWaitPolicyVariable = "OMP_WAIT_POLICY";
inline constexpr std::string_view kOpenmpSpinCountVariable = "GOMP_SPINCOUNT";
inline constexpr std::string_view kOpenmpShortSpinCount = "1000";

// Whether this process's environment sets a wait policy or a spin count (the
// runtime lets a spin count override any policy).
bool openmp_wait_chosen();

// The environment entry that asks for the short spin ("GOMP_SPINCOUNT=
// 1000"), or nothing when the user made a choice (openmp_wait_chosen).
// `setup_process` (process_setup.h) starts the program once more with it;
// the pools add it to a worker's environment.
std::optional<std::string> openmp_wait_entry();

}  // namespace vennelcore::system
