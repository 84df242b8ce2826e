#pragma once
// Which of the repeated searches wins: among the results of one blend
// function that hold weights, the lowest objective, the earliest (lowest
// seed) on ties. A NaN objective ranks last, so a broken search never wins
// over a sound one, and a result without weights never mixes with those
// that have them.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "vennelcore/ensemble/blend/blender_ex.h"

namespace vennelcore::ensemble {

// Position in `results` (submission order) of the winner; none when no
// result of `blender` holds weights.
std::optional<std::size_t> winning_search(const std::vector<SearchResult>& results, std::string_view blender);

}  // namespace vennelcore::ensemble
