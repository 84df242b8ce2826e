#include "vennelcore/pools/task_seeds.h"

#include <xxhash.h>

#include "vennelcore/core/process_rng.h"

namespace vennelcore::pools {

std::uint64_t task_seed_base(std::string_view description) {
  return XXH3_64bits(description.data(), description.size());
}

std::uint32_t task_seed(std::uint64_t base, std::uint64_t drawn) {
  const core::ProcessRngState state = core::process_rng().snapshot();
  XXH3_state_t* h = XXH3_createState();
  XXH3_64bits_reset_withSeed(h, base);
  XXH3_64bits_update(h, state.numpy.key.data(), sizeof(state.numpy.key));
  XXH3_64bits_update(h, &state.numpy.pos, sizeof(state.numpy.pos));
  XXH3_64bits_update(h, &drawn, sizeof(drawn));
  const std::uint64_t v = XXH3_64bits_digest(h);
  XXH3_freeState(h);
  return static_cast<std::uint32_t>(v ^ (v >> 32));
}

}  // namespace vennelcore::pools
