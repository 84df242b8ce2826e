// A stage's tasks are queued on its worker pool at once and collected only
// when the pool finishes: collecting between submissions made the workers
// take the stage's tasks one after another.

#include <gtest/gtest.h>

#include "vennelcore/evolution/evolution_test_util.h"
#include "vennelcore/evolution/scoring/stage_pool.h"
#include "vennelcore/pools/task_registry.h"

namespace vennelcore::evolution {
namespace {

using core::Value;

class StagePoolTest : public testing::EvolutionTest {};

TEST_F(StagePoolTest, QueuedTasksAreCollectedWhenThePoolFinishes) {
  constexpr int kTasks = 6;
  int collected = 0;
  auto pool =
      make_stage_pool("use_dummy_pool_training", true,
                      {.max_workers = 2,
                       .processor = {.name = "count", .fn = [&](Value, const Value&) { ++collected; }},
                       .description = std::string("stage pool test")});
  const std::string function(pools::kDummyFunction);
  for (int k = 0; k < kTasks; ++k) submit_queued(*pool, {.function = function, .justcount = true});
  for (int k = 0; k < kTasks; ++k)
    submit_queued(*pool, {.function = function, .kwargs = Value::dict({{"tmp_dir", path("")}})});
  // The workers answer these at once; still nothing is taken before the end.
  EXPECT_EQ(collected, 0);
  EXPECT_EQ(pool->future.size(), static_cast<std::size_t>(kTasks));
  pool->finish(std::nullopt, kStageCollectPoll);
  EXPECT_EQ(collected, kTasks);
  EXPECT_TRUE(pool->future.empty());
}

}  // namespace
}  // namespace vennelcore::evolution
