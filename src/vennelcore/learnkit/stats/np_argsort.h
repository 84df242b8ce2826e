#pragma once
// NumPy's default argsort (kind "quicksort": introsort with median-of-three
// partitions, insertion sort below 16 elements, heapsort past the depth
// limit). It is not stable, and the order it gives equal keys decides which
// group goes to which fold in the grouped splitter, so it is reproduced
// step for step rather than replaced by std::sort.

#include <cstdint>
#include <span>
#include <vector>

namespace vennelcore::learnkit {

std::vector<std::int64_t> np_argsort_quicksort(std::span<const std::int64_t> values);

}  // namespace vennelcore::learnkit
