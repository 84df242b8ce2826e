// Threads that score blocks of rows side by side: each draws from generators
// of its own started as the caller's were, sets no title, runs on its share
// of the budget, and a pool it tries to start is refused and remembered.
#include "vennelcore/pools/row_block_thread.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/pools/executor.h"
#include "vennelcore/pools/ordered_threads.h"
#include "vennelcore/pools/pool_test_util.h"
#include "vennelcore/system/proctitle.h"

namespace vennelcore::pools {
namespace {

class RowBlockThreadTest : public testing::PoolTest {};

// What a block draws: first from the state it starts in, then after a seed.
std::vector<double> block_draws() {
  std::vector<double> out;
  for (int i = 0; i < 3; ++i) out.push_back(core::process_rng().numpy().random_sample());
  core::process_rng().seed(11);
  out.push_back(core::process_rng().numpy().random_sample());
  out.push_back(core::process_rng().python().random());
  return out;
}

TEST_F(RowBlockThreadTest, BlocksDrawAsEachWouldAloneAndLeaveTheProcessAsItWas) {
  core::process_rng().seed(7);
  const core::ProcessRngState start = core::process_rng().snapshot();
  const std::vector<double> alone = block_draws();
  core::process_rng().restore(start);
  system::set_proctitle("row-block-caller");
  const int budget = current_thread_budget();

  std::vector<std::vector<double>> got(4);
  std::vector<int> budgets(4);
  std::vector<std::thread> threads;
  for (std::size_t k = 0; k < got.size(); ++k)
    threads.emplace_back([&, k] {
      const RowBlockThread block(start, ThreadShare{1});
      system::set_proctitle("block-" + std::to_string(k));
      budgets[k] = current_thread_budget();
      got[k] = block_draws();
    });
  {
    // The caller's thread runs a block too.
    const RowBlockThread block(start, ThreadShare{1});
    EXPECT_EQ(block_draws(), alone);
  }
  for (auto& t : threads) t.join();
  for (std::size_t k = 0; k < got.size(); ++k) {
    EXPECT_EQ(got[k], alone) << k;
    EXPECT_EQ(budgets[k], 1) << k;
  }
  EXPECT_TRUE(core::process_rng().snapshot() == start);
  EXPECT_EQ(system::get_proctitle(), "row-block-caller");
  EXPECT_EQ(current_thread_budget(), budget);
}

TEST_F(RowBlockThreadTest, APoolStartedOnABlockIsRefusedAndTheRefusalKept) {
  const core::ProcessRngState start = core::process_rng().snapshot();
  {
    const RowBlockThread block(start, ThreadShare{2});
    EXPECT_FALSE(block.refused());
    // Code in between that swallows the error does not hide the refusal.
    try {
      run_calls_in_order(2, {[] {}, [] {}});
      ADD_FAILURE() << "no error";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(std::string(e.what()),
                "a thread executor cannot run on a thread that scores a block of rows beside others");
    }
    EXPECT_TRUE(block.refused());
    EXPECT_THROW(make_process_executor({}), RuntimeError);
  }
  // Outside a block the same pool runs.
  int ran = 0;
  run_calls_in_order(2, {[&] { ++ran; }});
  EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace vennelcore::pools
