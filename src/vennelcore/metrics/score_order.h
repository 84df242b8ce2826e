#pragma once
// The order in which the metrics walk scored cases: positions ordered by a
// score, highest (or lowest) first, NaN after every number, equal scores in
// position order - what a stable sort with `a > b` (or `a < b`) and NaN put
// last gives. -0.0 and 0.0 are equal scores. Made from the scores' bits in
// a few linear passes instead of comparisons.
#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

namespace vennelcore::metrics {

enum class ScoreDirection { highest_first, lowest_first };

std::vector<std::size_t> stable_score_order(std::span<const double> scores, ScoreDirection direction);

// `items` put in the order stable_score_order gives for `key(item)`.
template <class T, class Key>
void stable_sort_by_score(std::vector<T>& items, ScoreDirection direction, Key key) {
  std::vector<double> scores;
  scores.reserve(items.size());
  for (const T& item : items) scores.push_back(key(item));
  const std::vector<std::size_t> order = stable_score_order(scores, direction);
  std::vector<T> sorted;
  sorted.reserve(items.size());
  for (const std::size_t i : order) sorted.push_back(std::move(items[i]));
  items = std::move(sorted);
}

// Scored cases {key, pos, neg} (a case's weight on the positive and on the
// negative side) by key, highest first, as the areas and threshold scans
// walk them: they sum a tie's cases together. Where every case counts 0 or
// 1 on each side those sums are exact in any order, and the cases go through
// stable_score_order; weighted sums over a tie depend on the order of its
// cases, so weighted cases keep the comparison sort's order.
template <class Cell>
void sort_cells_highest_first(std::vector<Cell>& cells) {
  const bool unit = std::all_of(cells.begin(), cells.end(), [](const Cell& c) {
    return (c.pos == 0.0 || c.pos == 1.0) && (c.neg == 0.0 || c.neg == 1.0);
  });
  if (unit) {
    stable_sort_by_score(cells, ScoreDirection::highest_first, [](const Cell& c) { return c.key; });
    return;
  }
  std::sort(cells.begin(), cells.end(), [](const Cell& x, const Cell& y) { return x.key > y.key; });
}

}  // namespace vennelcore::metrics
