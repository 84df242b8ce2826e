#include "vennelcore/pools/task_seeds.h"

#include <xxhash.h>

#include <cstring>

#include "vennelcore/core/process_rng.h"

namespace vennelcore::pools {

std::uint64_t task_seed_base(std::string_view description) {
  return XXH3_64bits(description.data(), description.size());
}

std::uint32_t task_seed(std::uint64_t base, std::uint64_t drawn) {
  // One hash, seeded with the base, of the NumPy generator's key and
  // position and the count drawn, read in place.
  using Key = core::Mt19937::Key;
  unsigned char bytes[sizeof(Key) + sizeof(int) + sizeof(drawn)];
  core::process_rng().look_at_numpy([&](const core::RandomState& numpy) {
    const core::Mt19937& mt = numpy.bit_generator();
    const int pos = mt.pos();
    std::memcpy(bytes, mt.key().data(), sizeof(Key));
    std::memcpy(bytes + sizeof(Key), &pos, sizeof(pos));
  });
  std::memcpy(bytes + sizeof(Key) + sizeof(int), &drawn, sizeof(drawn));
  const std::uint64_t v = XXH3_64bits_withSeed(bytes, sizeof(bytes), base);
  return static_cast<std::uint32_t>(v ^ (v >> 32));
}

}  // namespace vennelcore::pools
