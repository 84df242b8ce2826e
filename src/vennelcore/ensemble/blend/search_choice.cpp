/*
 * Picks one blend function's best search in a single pass, returning its position rather than a
 * copy.
 */
#include "vennelcore/ensemble/blend/search_choice.h"

#include <cmath>
#include <limits>

namespace vennelcore::ensemble {

std::optional<std::size_t> winning_search(const std::vector<SearchResult>& results,
                                          std::string_view blender) {
  // NaN compares false with every number, so without this mapping an early NaN could never be
  // displaced.
  auto rank = [](double fun) { return std::isnan(fun) ? std::numeric_limits<double>::infinity() : fun; };
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (results[i].blender != blender || !results[i].x) continue;
    if (!best || rank(results[i].fun) < rank(results[*best].fun)) best = i;
  }
  return best;
}

}  // namespace vennelcore::ensemble
