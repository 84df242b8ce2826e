#include "vennelcore/metrics/score_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "vennelcore/core/rng_numpy.h"

namespace vennelcore::metrics {
namespace {

constexpr double kOrderNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kOrderInf = std::numeric_limits<double>::infinity();

// What the metrics sorted with before: a stable sort, NaN after every number.
std::vector<std::size_t> comparison_sorted_order(const std::vector<double>& s, ScoreDirection d) {
  std::vector<std::size_t> order(s.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) {
    const bool ni = std::isnan(s[i]), nj = std::isnan(s[j]);
    if (ni || nj) return !ni && nj;
    return d == ScoreDirection::highest_first ? s[i] > s[j] : s[i] < s[j];
  });
  return order;
}

struct ScoreOrderCase {
  std::string name;
  std::vector<double> scores;
};

std::vector<double> drawn_scores(std::size_t n, std::int64_t distinct, std::uint32_t seed) {
  core::RandomState r(seed);
  std::vector<double> out;
  for (const std::int64_t v : r.randint(0, distinct, static_cast<std::int64_t>(n)))
    out.push_back(static_cast<double>(v) / static_cast<double>(distinct) - 0.5);
  return out;
}

std::vector<ScoreOrderCase> score_order_cases() {
  std::vector<ScoreOrderCase> cases{
      {.name = "empty", .scores = {}},
      {.name = "short with ties", .scores = {0.3, 0.1, 0.3, 0.2, 0.1}},
      {.name = "many ties", .scores = drawn_scores(5000, 7, 1)},
      {.name = "few ties", .scores = drawn_scores(3000, 1 << 30, 2)},
      {.name = "all equal", .scores = std::vector<double>(200, 0.25)},
  };
  // Signs, zeros of both signs, infinities, tiny and huge numbers and NaN
  // among many ordinary scores.
  std::vector<double> mixed = drawn_scores(1000, 50, 3);
  const double specials[] = {0.0, -0.0, kOrderInf, -kOrderInf, kOrderNaN, 1e-300, -1e-300, 1e300, -1e300,
                             std::numeric_limits<double>::denorm_min(), kOrderNaN, -0.0, 0.0};
  for (std::size_t k = 0; k < mixed.size(); k += 37) mixed[k] = specials[(k / 37) % std::size(specials)];
  cases.push_back({.name = "special values", .scores = mixed});
  return cases;
}

// The order equals the stable comparison sort's, both ways, for every case:
// ties in position order, -0.0 tied with 0.0, NaN last.
TEST(ScoreOrder, EqualsTheStableComparisonSort) {
  for (const ScoreOrderCase& c : score_order_cases()) {
    for (const ScoreDirection d : {ScoreDirection::highest_first, ScoreDirection::lowest_first}) {
      EXPECT_EQ(stable_score_order(c.scores, d), comparison_sorted_order(c.scores, d))
          << c.name << (d == ScoreDirection::highest_first ? " highest first" : " lowest first");
    }
  }
}

struct OrderCell {
  double key, pos, neg;
};

// Cases of unit weight go through the score order; weighted ones keep the
// comparison sort's order, whose tie order the weighted sums depend on.
TEST(ScoreOrder, SortsCellsByScoreWhateverTheirWeights) {
  const std::vector<double> keys = drawn_scores(500, 5, 4);
  for (const double weight : {1.0, 0.37}) {
    std::vector<OrderCell> cells, expected;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const bool positive = i % 3 == 0;
      cells.push_back({.key = keys[i], .pos = positive ? weight : 0.0, .neg = positive ? 0.0 : weight});
    }
    expected = cells;
    if (weight == 1.0) {
      std::stable_sort(expected.begin(), expected.end(), [](const OrderCell& x, const OrderCell& y) { return x.key > y.key; });
    } else {
      std::sort(expected.begin(), expected.end(), [](const OrderCell& x, const OrderCell& y) { return x.key > y.key; });
    }
    sort_cells_highest_first(cells);
    ASSERT_EQ(cells.size(), expected.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
      EXPECT_EQ(cells[i].key, expected[i].key) << "weight " << weight << " at " << i;
      EXPECT_EQ(cells[i].pos, expected[i].pos) << "weight " << weight << " at " << i;
    }
  }
}

}  // namespace
}  // namespace vennelcore::metrics
