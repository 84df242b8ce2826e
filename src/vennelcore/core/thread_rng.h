#pragma once
// A thread's own process generators.
//
//   const core::ThreadOwnRng own(core::process_rng().snapshot());
//   core::process_rng().seed(3);   // this thread's generators only
//
// For the scope's life the calling thread has generators of its own,
// started in the state `start`: every seed, draw, snapshot and restore of
// the process generators (core::process_rng()) made on this thread goes to
// them, and the process's and other threads' are not touched. Threads that
// each run what would otherwise run one after another on the process
// generators (blocks of rows scored side by side) draw as each would alone.
#include "vennelcore/core/process_rng.h"

namespace vennelcore::core {

class ThreadOwnRng {
 public:
  explicit ThreadOwnRng(const ProcessRngState& start);
  ~ThreadOwnRng();
  ThreadOwnRng(const ThreadOwnRng&) = delete;
  ThreadOwnRng& operator=(const ThreadOwnRng&) = delete;

 private:
  ProcessRng own_;
  ProcessRng* outer_;
};

}  // namespace vennelcore::core
