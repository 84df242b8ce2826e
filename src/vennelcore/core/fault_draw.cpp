#include "vennelcore/core/fault_draw.h"

#include <array>
#include <bit>

#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/rng_numpy.h"

namespace vennelcore::core {

double fault_injection_draw(std::int64_t tries) {
  const double u = process_rng().numpy().random_sample();
  if (tries <= 0) return u;
  const auto bits = std::bit_cast<std::uint64_t>(u);
  const std::array<std::int64_t, 3> key{static_cast<std::int64_t>(bits >> 32),
                                        static_cast<std::int64_t>(bits & 0xffffffffU), tries & 0xffffffff};
  return RandomState(key).random_sample();
}

}  // namespace vennelcore::core
