#pragma once
// Our own seeded initialisers (libtorch 1.13's C++ init has no truncated
// normal). Standard headers only: the callers copy the values into their
// tensors.
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace vennel_torch {

// rows x cols values, row-major, from a normal with the mean 0 and the
// standard deviation `stddev` of the untruncated distribution scaled as the
// variance-scaling initialisers do (draws beyond two standard deviations
// are redrawn), seeded per kernel.
inline std::vector<float> truncated_normal(std::int64_t rows, std::int64_t cols, double stddev, std::uint64_t seed) {
  std::mt19937_64 gen(seed);
  const auto uniform = [&gen] { return (static_cast<double>(gen() >> 11) + 0.5) * (1.0 / 9007199254740992.0); };
  std::vector<float> out(static_cast<std::size_t>(rows * cols));
  for (float& v : out) {
    double z;
    do {
      z = std::sqrt(-2.0 * std::log(uniform())) * std::cos(2.0 * M_PI * uniform());
    } while (std::abs(z) > 2.0);
    v = static_cast<float>(z * stddev);
  }
  return out;
}

// The correction that makes a normal truncated at two deviations keep the
// asked variance.
constexpr double kTruncation = 0.87962566103423978;

}  // namespace vennel_torch
