#pragma once
// The time-out poll(2) takes for a wait that ends at a deadline.

#include <chrono>

namespace vennelcore::pools {

// Whole milliseconds from `now` to `until`, rounded up: a wait with less
// than a millisecond left sleeps that millisecond rather than spinning on
// zero-length polls until the deadline passes. 0 once `until` is reached;
// at most 2^30.
int poll_timeout_ms(std::chrono::steady_clock::time_point until,
                    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

}  // namespace vennelcore::pools
