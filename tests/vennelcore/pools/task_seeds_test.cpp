#include "vennelcore/pools/task_seeds.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <cstdint>
#include <vector>

#include "vennelcore/core/process_rng.h"

namespace vennelcore::pools {
namespace {

// A task's seed is the pool's description hash run on through the
// generator's key and position and the count drawn, read at the draw: the
// seeds a run gives its tasks do not change from one build to another.
TEST(TaskSeeds, HashTheGeneratorStateAndTheCount) {
  const core::ProcessRngGuard back;
  const auto streamed = [](std::uint64_t base, std::uint64_t drawn) {
    const core::ProcessRngState state = core::process_rng().snapshot();
    XXH3_state_t* h = XXH3_createState();
    XXH3_64bits_reset_withSeed(h, base);
    XXH3_64bits_update(h, state.numpy.key.data(), sizeof(state.numpy.key));
    XXH3_64bits_update(h, &state.numpy.pos, sizeof(state.numpy.pos));
    XXH3_64bits_update(h, &drawn, sizeof(drawn));
    const std::uint64_t v = XXH3_64bits_digest(h);
    XXH3_freeState(h);
    return static_cast<std::uint32_t>(v ^ (v >> 32));
  };
  const std::uint64_t base = task_seed_base("stage");
  for (const std::int64_t seed : {0, 1234}) {
    core::process_rng().seed(seed);
    TaskSeeds seeds("stage");
    EXPECT_EQ(seeds.next(), streamed(base, 0));
    const std::uint32_t second = seeds.next();
    EXPECT_EQ(second, streamed(base, 1));
    core::process_rng().numpy().random_sample();  // the position moves on
    EXPECT_EQ(task_seed(base, 1), streamed(base, 1));
    EXPECT_NE(task_seed(base, 1), second);
  }
}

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
