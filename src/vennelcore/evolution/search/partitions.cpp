/*
 * Lists the ways to split a whole number, either as unordered sums or over a fixed number of
 * places, and picks one of the latter. The unordered form stands alone, while the picks go through
 * candidates, partition_list and partition. The lists are built in full before a pick, so cost
 * grows quickly with the number and the places.
 */
#include "vennelcore/evolution/search/partitions.h"

#include <algorithm>
#include <numeric>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pyformat.h"

namespace vennelcore::evolution {
namespace {

// For n = 3 and d = 2 this keeps {2,1} and {1,2}. With n below d each division has an empty place,
// so the unfiltered list is returned instead of nothing.
std::vector<Division> candidates(std::int64_t n, std::int64_t d) {
  const std::vector<Division> all = partition_list(n, d);
  std::vector<Division> out;
  for (const auto& p : all) {
    if (std::find(p.begin(), p.end(), 0) == p.end()) out.push_back(p);
  }
  return out.empty() ? all : out;
}

}  // namespace

std::set<Division> partition_full(std::int64_t number) {
  std::set<Division> answer{{number}};
  for (std::int64_t x = 1; x < number; ++x) {
    for (const Division& y : partition_full(number - x)) {
      Division t{x};
      t.insert(t.end(), y.begin(), y.end());
      // Sorting lets the set merge 1+2 with 2+1, so 3 gives {3}, {1,2} and {1,1,1}.
      std::sort(t.begin(), t.end());
      answer.insert(std::move(t));
    }
  }
  return answer;
}

std::vector<Division> partition(std::int64_t n, std::int64_t d, std::int64_t depth) {
  // Past `d` the enumeration would never end.
  if (depth > d) throw ValueError(core::pyformat("depth must not be above d, got depth=%d and d=%d", depth, d));
  // One empty division, not an empty list: the callers' loops need an item to extend.
  if (d == depth) return {Division{}};
  std::vector<Division> out;
  for (std::int64_t i = 0; i <= n; ++i) {
    for (Division item : partition(n - i, d, depth + 1)) {
      item.push_back(i);
      out.push_back(std::move(item));
    }
  }
  return out;
}

std::vector<Division> partition_list(std::int64_t n, std::int64_t d) {
  if (d < 1) throw ValueError(core::pyformat("d must be at least 1, got %d", d));
  std::vector<Division> out;
  for (const Division& p : partition(n, d - 1)) {
    // The first place takes what the others leave, which makes the sum exactly n: for n = 2 and d
    // = 2 the items {0}, {1}, {2} become {2,0}, {1,1}, {0,2}.
    Division div{n - std::accumulate(p.begin(), p.end(), std::int64_t{0})};
    div.insert(div.end(), p.begin(), p.end());
    out.push_back(std::move(div));
  }
  return out;
}

Division middle_partition(std::int64_t n, std::int64_t d) {
  const auto c = candidates(n, d);
  if (c.empty()) throw IndexError("list index out of range");
  // An even count takes the lower middle: 4 candidates give 1.5, cut to index 1.
  return c[static_cast<std::size_t>((static_cast<double>(c.size()) - 1) / 2)];
}

Division random_partition(std::int64_t n, std::int64_t d) {
  const auto c = candidates(n, d);
  return core::process_rng().python().choice(c);
}

}  // namespace vennelcore::evolution
