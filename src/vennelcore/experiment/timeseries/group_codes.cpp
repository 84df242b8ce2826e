#include "vennelcore/experiment/timeseries/group_codes.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace vennelcore::experiment {

namespace {

// Ranks of the present values among their distinct values; -1 for missing.
template <class T, class Get>
std::vector<std::int64_t> ranks(std::size_t n, Get get, std::int64_t& distinct) {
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
  for (std::size_t r = 0; r < order.size(); ++r) rank[static_cast<std::size_t>(order[r])] = static_cast<std::int64_t>(r);
  for (auto& c : first)
    if (c >= 0) c = rank[static_cast<std::size_t>(c)];
  distinct = static_cast<std::int64_t>(values.size());
  return first;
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
            return c.is_na(i) || std::isnan(v) ? std::optional<double>() : std::optional<double>(v + 0.0);
          },
          distinct);
    default:
      return ranks<std::int64_t>(
          n, [&](std::size_t i) { return c.is_na(i) ? std::optional<std::int64_t>() : c.get(i).as_int(); },
          distinct);
  }
}

}  // namespace

GroupCodes group_codes(const framekit::Frame& X, const std::vector<std::string>& columns) {
  GroupCodes g;
  g.code.assign(X.nrows(), 0);
  g.groups = 1;
  for (const std::string& name : columns) {
    std::int64_t distinct = 0;
    const std::vector<std::int64_t> r = column_ranks(X.column(name), distinct);
    // Combined codes stay below rows x distinct values; ranked again to stay dense.
    std::vector<std::int64_t> combined(g.code.size(), -1);
    for (std::size_t i = 0; i < combined.size(); ++i)
      if (g.code[i] >= 0 && r[i] >= 0) combined[i] = g.code[i] * std::max<std::int64_t>(distinct, 1) + r[i];
    g.code = ranks<std::int64_t>(
        combined.size(),
        [&](std::size_t i) { return combined[i] < 0 ? std::optional<std::int64_t>() : combined[i]; }, g.groups);
  }
  if (columns.empty() && X.nrows() == 0) g.groups = 0;
  return g;
}

}  // namespace vennelcore::experiment
