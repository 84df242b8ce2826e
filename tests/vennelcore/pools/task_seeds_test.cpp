#include "vennelcore/pools/task_seeds.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "vennelcore/core/process_rng.h"

namespace vennelcore::pools {
namespace {

// A runner that seeds its tasks itself draws their seeds from the state it
// started under: the same seeds a pool draws while that state holds.
TEST(TaskSeeds, HeldStateSeedsAreThePoolsUnderTheStateOfTheirStart) {
  auto& rng = core::process_rng();
  const core::ProcessRngGuard back;
  for (const char* description : {"pool a", "pool b"}) {
    SCOPED_TRACE(description);
    rng.seed(7);
    HeldStateTaskSeeds held(description);
    TaskSeeds drawn(description);
    std::vector<std::uint32_t> want;
    for (int i = 0; i < 3; ++i) want.push_back(drawn.next());
    EXPECT_NE(want[0], want[1]);
    // The generator moves on; the held seeds do not follow it.
    rng.seed(99);
    rng.numpy().random_sample();
    std::vector<std::uint32_t> got;
    for (int i = 0; i < 3; ++i) got.push_back(held.next());
    EXPECT_EQ(got, want);
    EXPECT_NE(TaskSeeds(description).next(), want[0]);
  }
}

}  // namespace
}  // namespace vennelcore::pools
