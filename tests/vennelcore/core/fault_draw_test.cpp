// The fault injections' draw: a first try takes the task's own draw; a
// rerun, whose generator starts again from the task's seed, draws afresh,
// the same for the same try, another for the next, and leaves the task's
// generator where a first try leaves it.
#include "vennelcore/core/fault_draw.h"

#include <gtest/gtest.h>

#include "vennelcore/core/process_rng.h"

namespace fault_draw_test {

using namespace vennelcore::core;

TEST(FaultDraw, ARerunDrawsAfreshAndRepeatably) {
  ProcessRngGuard guard;
  const auto draw = [](std::int64_t tries) {
    process_rng().seed(7);
    const double u = fault_injection_draw(tries);
    return std::make_pair(u, process_rng().numpy().random_sample());
  };
  process_rng().seed(7);
  const double own = process_rng().numpy().random_sample();
  const double after_own = process_rng().numpy().random_sample();
  EXPECT_EQ(draw(0), std::make_pair(own, after_own));
  const auto first_retry = draw(1);
  EXPECT_NE(first_retry.first, own);
  EXPECT_EQ(first_retry.second, after_own);
  EXPECT_EQ(draw(1), first_retry);
  EXPECT_NE(draw(2).first, first_retry.first);
  for (std::int64_t t : {1, 2, 3, 1000}) {
    const double u = draw(t).first;
    EXPECT_GE(u, 0.0);
    EXPECT_LT(u, 1.0);
  }
}

// The try of the task a thread runs counts as the caller's try count.
TEST(FaultDraw, TheTasksTryCountsAsATryCount) {
  ProcessRngGuard guard;
  const auto draw = [](std::int64_t tries) {
    process_rng().seed(7);
    return fault_injection_draw(tries);
  };
  const double second_try = draw(1);
  {
    const TaskAttemptScope attempt(1);
    EXPECT_EQ(draw(0), second_try);
    EXPECT_EQ(draw(2), [] {
      const TaskAttemptScope none(0);
      process_rng().seed(7);
      return fault_injection_draw(2);
    }());
  }
  EXPECT_NE(draw(0), second_try);
}

}  // namespace fault_draw_test
