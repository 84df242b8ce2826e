#pragma once
// A thread that scores one block of a frame's rows beside other such
// threads, for a caller that keeps what belongs to the whole process.
//
//   const core::ProcessRngState start = core::process_rng().snapshot();
//   // on each thread:
//   pools::RowBlockThread block(start, pools::ThreadShare{share});
//   preds[k] = model.predict(rows_of_block(k));
//   if (block.refused()) ...  // score the rows on the caller's thread
//
// For the scope's life the thread has generators of its own, started in
// the state `start` (the caller's when the blocks began, so each block
// draws as it would alone), leaves descriptors 1 and 2 to one capture its
// caller holds for all the blocks, sets no process title, and runs under
// its share of the thread budget as a thread executor's worker does.
// Starting a pool of workers or running tasks on one (whose launch, task
// sandbox, descriptors and titles belong to the process; a pool made and
// not started starts nothing) is refused there, and so is work whose rows depend
// on the rows before them (a gene that keeps a history): it raises a
// RuntimeError and the scope remembers the refusal, whatever the code in
// between makes of the error, so that the caller can score the rows whole.
#include <string_view>

#include "vennelcore/core/thread_rng.h"
#include "vennelcore/logging/funnel_hold.h"
#include "vennelcore/pools/thread_budget.h"
#include "vennelcore/system/title_hold.h"

namespace vennelcore::pools {

class RowBlockThread {
 public:
  RowBlockThread(const core::ProcessRngState& start, ThreadShare share);
  ~RowBlockThread();
  RowBlockThread(const RowBlockThread&) = delete;
  RowBlockThread& operator=(const RowBlockThread&) = delete;

  // Whether work on this thread tried to start a pool during the scope.
  bool refused() const { return refused_; }

 private:
  friend void refuse_on_row_block_thread(std::string_view what);

  core::ThreadOwnRng rng_;
  system::TitleHeldByCaller title_;
  logging::FunnelsHeldByCaller funnels_;
  PoolThreadShare share_;
  RowBlockThread* outer_;
  bool refused_ = false;
};

// On a thread inside a RowBlockThread scope: marks the scope and raises a
// RuntimeError naming `what` (the pool, executor or work refused).
// Elsewhere nothing.
void refuse_on_row_block_thread(std::string_view what);

}  // namespace vennelcore::pools
