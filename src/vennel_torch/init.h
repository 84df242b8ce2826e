#pragma once
// Our own seeded initialisers (libtorch 1.13's C++ init has no truncated
// normal).
#include <torch/torch.h>

#include <cmath>
#include <cstdint>
#include <random>

namespace vennel_torch {

// Truncated normal with the mean 0 and the standard deviation `stddev` of
// the untruncated distribution scaled as the variance-scaling initialisers
// do (draws beyond two standard deviations are redrawn), seeded per kernel.
inline void truncated_normal(torch::Tensor& t, double stddev, std::uint64_t seed) {
  std::mt19937_64 gen(seed);
  const auto uniform = [&gen] { return (static_cast<double>(gen() >> 11) + 0.5) * (1.0 / 9007199254740992.0); };
  auto acc = t.accessor<float, 2>();
  for (std::int64_t i = 0; i < t.size(0); ++i)
    for (std::int64_t j = 0; j < t.size(1); ++j) {
      double z;
      do {
        z = std::sqrt(-2.0 * std::log(uniform())) * std::cos(2.0 * M_PI * uniform());
      } while (std::abs(z) > 2.0);
      acc[i][j] = static_cast<float>(z * stddev);
    }
}

// The correction that makes a normal truncated at two deviations keep the
// asked variance.
constexpr double kTruncation = 0.87962566103423978;

}  // namespace vennel_torch
