#include "vennelcore/pools/task_seeds.h"

#include <xxhash.h>

#include "vennelcore/core/process_rng.h"

namespace vennelcore::pools {

std::uint64_t task_seed_base(std::string_view description) {
  return XXH3_64bits(description.data(), description.size());
}

namespace {

// The hash of the description's base and the generator's state, before the
// count drawn is added.
// The NumPy generator's key and position are read in place.
void hash_state(XXH3_state_t* h, std::uint64_t base) {
  XXH3_64bits_reset_withSeed(h, base);
  core::process_rng().look_at_numpy([&](const core::RandomState& numpy) {
    const core::Mt19937& mt = numpy.bit_generator();
    const int pos = mt.pos();
    XXH3_64bits_update(h, mt.key().data(), sizeof(core::Mt19937::Key));
    XXH3_64bits_update(h, &pos, sizeof(pos));
  });
}

std::uint32_t seed_of(XXH3_state_t* h, std::uint64_t drawn) {
  XXH3_64bits_update(h, &drawn, sizeof(drawn));
  const std::uint64_t v = XXH3_64bits_digest(h);
  return static_cast<std::uint32_t>(v ^ (v >> 32));
}

}  // namespace

std::uint32_t task_seed(std::uint64_t base, std::uint64_t drawn) {
  XXH3_state_t* h = XXH3_createState();
  hash_state(h, base);
  const std::uint32_t seed = seed_of(h, drawn);
  XXH3_freeState(h);
  return seed;
}

// The library allocates its states (they need their own alignment).
struct HeldStateTaskSeeds::Prefix {
  XXH3_state_t* state = XXH3_createState();
  XXH3_state_t* scratch = XXH3_createState();
  ~Prefix() {
    XXH3_freeState(scratch);
    XXH3_freeState(state);
  }
};

HeldStateTaskSeeds::HeldStateTaskSeeds(std::string_view description) : prefix_(std::make_unique<Prefix>()) {
  hash_state(prefix_->state, task_seed_base(description));
}

HeldStateTaskSeeds::~HeldStateTaskSeeds() = default;

std::uint32_t HeldStateTaskSeeds::next() {
  XXH3_copyState(prefix_->scratch, prefix_->state);
  return seed_of(prefix_->scratch, drawn_++);
}

}  // namespace vennelcore::pools
