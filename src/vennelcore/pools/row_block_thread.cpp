/*
 * Tracks, for each thread, the innermost open row-block scope. Scopes nest, so they must close in
 * reverse order on the thread that opened them.
 */
#include "vennelcore/pools/row_block_thread.h"

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/pools/messages.h"

namespace vennelcore::pools {

namespace {

thread_local RowBlockThread* t_row_block = nullptr;

}  // namespace

RowBlockThread::RowBlockThread(const core::ProcessRngState& start, ThreadShare share)
    : rng_(start), share_(share), outer_(t_row_block) {
  t_row_block = this;
}

RowBlockThread::~RowBlockThread() {
  t_row_block = outer_;
}

void refuse_on_row_block_thread(std::string_view what) {
  if (!t_row_block) return;
  // Set before the raise, which leaves the function; only the innermost scope is marked.
  t_row_block->refused_ = true;
  raise<RuntimeError>(core::pyformat(messages::kPoolOnRowBlockThread, Value(std::string(what))));
}

}  // namespace vennelcore::pools
