#include "vennelcore/metrics/score_order.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numeric>

namespace vennelcore::metrics {

namespace {

// Below this many cases the comparison sort is as quick.
constexpr std::size_t kRadixFrom = 64;
constexpr std::uint64_t kNaNKey = UINT64_MAX;

// A score's key: unsigned order of keys is the wanted order of scores. No
// number maps to kNaNKey (the largest number maps below it either way).
std::uint64_t key_of(double x, ScoreDirection direction) {
  if (std::isnan(x)) return kNaNKey;
  std::uint64_t u = std::bit_cast<std::uint64_t>(x + 0.0);  // -0.0 becomes 0.0
  u = (u >> 63) != 0 ? ~u : u | (std::uint64_t{1} << 63);
  return direction == ScoreDirection::lowest_first ? u : ~u;
}

std::vector<std::size_t> comparison_order(std::span<const double> scores, ScoreDirection direction) {
  std::vector<std::size_t> order(scores.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) {
    const bool ni = std::isnan(scores[i]), nj = std::isnan(scores[j]);
    if (ni || nj) return !ni && nj;
    return direction == ScoreDirection::highest_first ? scores[i] > scores[j] : scores[i] < scores[j];
  });
  return order;
}

struct Entry {
  std::uint64_t key;
  std::size_t position;
};

}  // namespace

std::vector<std::size_t> stable_score_order(std::span<const double> scores, ScoreDirection direction) {
  const std::size_t n = scores.size();
  if (n < kRadixFrom) return comparison_order(scores, direction);
  std::vector<Entry> a(n), b(n);
  // One count per byte of the key, gathered in one pass.
  std::array<std::array<std::size_t, 256>, 8> counts{};
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t k = key_of(scores[i], direction);
    a[i] = {.key = k, .position = i};
    for (int d = 0; d < 8; ++d) ++counts[d][(k >> (8 * d)) & 0xff];
  }
  // Least significant byte first; each pass is stable, so equal keys keep
  // their positions' order. A byte all keys share moves nothing.
  for (int d = 0; d < 8; ++d) {
    auto& c = counts[d];
    if (std::any_of(c.begin(), c.end(), [n](std::size_t x) { return x == n; })) continue;
    std::size_t at = 0;
    for (std::size_t& x : c) {
      const std::size_t here = x;
      x = at;
      at += here;
    }
    for (const Entry& e : a) b[c[(e.key >> (8 * d)) & 0xff]++] = e;
    a.swap(b);
  }
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = a[i].position;
  return order;
}

}  // namespace vennelcore::metrics
