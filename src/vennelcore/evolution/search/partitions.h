#pragma once
// Ways of dividing a whole number: its integer partitions, and the divisions
// of a count among a fixed number of places (a place may get nothing), with
// a pick from the middle or at random that prefers divisions without an
// empty place.

#include <cstdint>
#include <set>
#include <vector>

namespace vennelcore::evolution {

using Division = std::vector<std::int64_t>;

// Each partition as an ascending tuple; a number below 2 gives only itself.
std::set<Division> partition_full(std::int64_t number);
// Lists of d - depth places summing to at most n, the first choice last.
// ValueError for a depth above d.
std::vector<Division> partition(std::int64_t n, std::int64_t d, std::int64_t depth = 0);
// Every division of n among d places; ValueError for d below 1.
std::vector<Division> partition_list(std::int64_t n, std::int64_t d);
// IndexError when there is no division (a negative n with d >= 2).
Division middle_partition(std::int64_t n, std::int64_t d);
// One draw of the process-wide Python generator.
Division random_partition(std::int64_t n, std::int64_t d);

}  // namespace vennelcore::evolution
