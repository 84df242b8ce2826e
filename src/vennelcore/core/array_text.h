#pragma once
// A flat vector of doubles in the text form NumPy prints it: "[0.25 0.75]",
// "[1. 0.]", "[0.25 0.5 ]" (every entry in fixed point with at most eight
// decimals, the shortest that tells it apart; fractions padded to one width).

#include <cstddef>
#include <span>
#include <string>

namespace vennelcore::core {

std::string numpy_array_text(std::span<const double> values);

// How the elements of an array are written: floats by the shortest digits of
// their own width, integers as whole numbers.
enum class ArrayElements { float64, float32, integer };

// An array of any number of dimensions (`values` in row-major order) in the
// text form NumPy's str gives it: nested brackets, rows on their own lines,
// a line wrapped before 75 characters, all elements in one format (fixed
// point with at most eight decimals, or scientific when the nonzero
// magnitudes reach 1e8, fall below 1e-4 or span more than a factor 1000),
// and above 1000 elements only the first and last three along each longer
// axis, with "..." between them.
std::string numpy_ndarray_text(std::span<const double> values, std::span<const std::size_t> shape,
                               ArrayElements elements);

}  // namespace vennelcore::core
