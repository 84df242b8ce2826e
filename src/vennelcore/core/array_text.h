#pragma once
// A flat vector of doubles in the text form NumPy prints it: "[0.25 0.75]",
// "[1. 0.]", "[0.25 0.5 ]" (every entry in fixed point with at most eight
// decimals, the shortest that tells it apart; fractions padded to one width).

#include <span>
#include <string>

namespace vennelcore::core {

std::string numpy_array_text(std::span<const double> values);

}  // namespace vennelcore::core
