#pragma once
// Stable multi-key sort. NA sorts last in either direction.
#include <cstdint>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"

namespace framekit {

struct SortKey {
    std::string column;
    bool descending = false;
};

// Row order of a stable sort by the keys (first key first); equal rows keep
// their original order.
std::vector<int64_t> sort_order(const Frame& frame, const std::vector<SortKey>& keys);
Frame sort(const Frame& frame, const std::vector<SortKey>& keys);
Frame sort(const Frame& frame, const std::vector<std::string>& ascending_keys);

}  // namespace framekit
