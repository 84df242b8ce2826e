/*
 * Gives rows integer codes by ranking one column at a time and folding each new column into the
 * codes so far. After each fold the codes are ranked again, which keeps them dense and in
 * ascending order. A missing value is carried as -1 through every step. Integer columns without
 * gaps may take a table-based shortcut with the same result as the general ranking.
 */
#include "vennelcore/experiment/timeseries/group_codes.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>

namespace vennelcore::experiment {

namespace {

// Ranks of the present values among their distinct values; -1 for missing.
template <class T, class Get>
std::vector<std::int64_t> ranks(std::size_t n, Get get, std::int64_t& distinct) {
  // Works in two passes: values are numbered by first appearance, then those numbers are replaced
  // by sorted positions. Text keys are views, so the column's storage must stay alive during the
  // call.
  std::unordered_map<T, std::int64_t> index;
  std::vector<std::int64_t> first(n, -1);
  std::vector<T> values;
  for (std::size_t i = 0; i < n; ++i) {
    std::optional<T> v = get(i);
    if (!v) continue;
    auto [it, added] = index.try_emplace(*v, static_cast<std::int64_t>(values.size()));
    if (added) values.push_back(*v);
    first[i] = it->second;
  }
  std::vector<std::int64_t> order(values.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = static_cast<std::int64_t>(k);
  std::sort(order.begin(), order.end(), [&](std::int64_t a, std::int64_t b) {
    return values[static_cast<std::size_t>(a)] < values[static_cast<std::size_t>(b)];
  });
  std::vector<std::int64_t> rank(values.size());
  // Inverts the sort order. Values first seen as 30, 10, 20 give the order {1, 2, 0} and so the
  // ranks {2, 0, 1}.
  for (std::size_t r = 0; r < order.size(); ++r) rank[static_cast<std::size_t>(order[r])] = static_cast<std::int64_t>(r);
  for (auto& c : first)
    if (c >= 0) c = rank[static_cast<std::size_t>(c)];
  distinct = static_cast<std::int64_t>(values.size());
  return first;
}

// The same ranks for integers of a narrow range (at most a few times the
// row count apart): a table over the range in place of hashing.
std::optional<std::vector<std::int64_t>> dense_ranks(std::span<const std::int64_t> v, std::int64_t& distinct) {
  if (v.empty()) return std::nullopt;
  const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  // The difference of two int64 values can overflow int64, so the range is computed in 128 bits.
  const __int128 range = static_cast<__int128>(*hi) - *lo + 1;
  // Caps the table's memory: 100 rows may span 65536 values, 100000 rows may span 400000. Beyond
  // that the caller falls back to hashing.
  if (range > static_cast<__int128>(std::max<std::size_t>(4 * v.size(), 1 << 16))) return std::nullopt;
  std::vector<std::int64_t> rank(static_cast<std::size_t>(range), -1);
  // Marks the values that occur; the next loop numbers the marks in ascending order. For {7, 5, 7}
  // the table becomes {0, -1, 1} and the codes {1, 0, 1}.
  for (const std::int64_t x : v) rank[static_cast<std::size_t>(x - *lo)] = 0;
  std::int64_t next = 0;
  for (auto& r : rank)
    if (r == 0) r = next++;
  distinct = next;
  std::vector<std::int64_t> out(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) out[i] = rank[static_cast<std::size_t>(v[i] - *lo)];
  return out;
}

std::vector<std::int64_t> column_ranks(const framekit::Column& c, std::int64_t& distinct) {
  const std::size_t n = c.nrows();
  switch (c.ltype()) {
    case framekit::LType::str:
      return ranks<std::string_view>(
          n, [&](std::size_t i) { return c.is_na(i) ? std::optional<std::string_view>() : c.str(i); }, distinct);
    case framekit::LType::real:
      return ranks<double>(
          n,
          [&](std::size_t i) {
            const double v = c.get(i).as_double();
            // NaN counts as missing, since it equals nothing in the hash index and would break the
            // sort's ordering. Adding 0.0 turns -0.0 into plain zero.
            return c.is_na(i) || std::isnan(v) ? std::optional<double>() : std::optional<double>(v + 0.0);
          },
          distinct);
    default:
      // The raw span carries no missing marks, so it is used only when the column has none.
      if (c.stype() == framekit::SType::int64 && c.count_na() == 0) {
        const auto v = c.span<std::int64_t>();
        if (auto r = dense_ranks(v, distinct)) return std::move(*r);
        return ranks<std::int64_t>(n, [&](std::size_t i) { return std::optional<std::int64_t>(v[i]); }, distinct);
      }
      return ranks<std::int64_t>(
          n, [&](std::size_t i) { return c.is_na(i) ? std::optional<std::int64_t>() : c.get(i).as_int(); },
          distinct);
  }
}

}  // namespace

GroupCodes group_codes(const framekit::Frame& X, const std::vector<std::string>& columns) {
  GroupCodes g;
  g.groups = 1;
  bool first = true;
  for (const std::string& name : columns) {
    std::int64_t distinct = 0;
    std::vector<std::int64_t> r = column_ranks(X.column(name), distinct);
    if (first) {
      // One column: its ranks are already the dense codes in value order.
      g.code = std::move(r);
      g.groups = distinct;
      first = false;
      continue;
    }
    // Combined codes stay below rows x distinct values; ranked again to stay dense.
    std::vector<std::int64_t> combined(g.code.size(), -1);
    // The earlier columns weigh more than the new one, so order is compared column by column.
    // Since r is below distinct, different pairs cannot collide: code 2 and rank 1 with 3 distinct
    // values give 2 * 3 + 1 = 7.
    for (std::size_t i = 0; i < combined.size(); ++i)
      if (g.code[i] >= 0 && r[i] >= 0) combined[i] = g.code[i] * std::max<std::int64_t>(distinct, 1) + r[i];
    // This also overwrites the group count with the number of combinations that occur, which is 0
    // when no row is complete.
    g.code = ranks<std::int64_t>(
        combined.size(),
        [&](std::size_t i) { return combined[i] < 0 ? std::optional<std::int64_t>() : combined[i]; }, g.groups);
  }
  if (columns.empty()) {
    // With no columns to tell rows apart, they all form one group; a frame without rows has none.
    g.code.assign(X.nrows(), 0);
    if (X.nrows() == 0) g.groups = 0;
  }
  return g;
}

}  // namespace vennelcore::experiment
