// Stable multi-key sort; NA last in either direction.
#include "framekit/sort.h"

#include "framekit/keys.h"
#include "framekit/thread_pool.h"

namespace framekit {

std::vector<int64_t> sort_order(const Frame& frame, const std::vector<SortKey>& keys) {
    std::vector<keys::Codes> parts;
    parts.reserve(keys.size());
    // The direction goes into the codes themselves, so order_by needs no flag for it and ascending
    // and descending keys can be mixed.
    for (const auto& k : keys) parts.push_back(keys::encode(frame.column(k.column), k.descending));
    auto order = keys::order_by(parts, frame.nrows());
    return std::vector<int64_t>(order.begin(), order.end());
}

Frame sort(const Frame& frame, const std::vector<SortKey>& keys) {
    std::vector<keys::Codes> parts;
    parts.reserve(keys.size());
    for (const auto& k : keys) parts.push_back(keys::encode(frame.column(k.column), k.descending));
    auto order = keys::order_by(parts, frame.nrows());
    // The codes are no longer needed once the order is known; dropping them frees their memory
    // before the columns are copied.
    parts.clear();
    std::vector<int32_t> rows(order.size());
    // Row counts are below 2^32 but take() wants signed positions; frames
    // of 2^31 rows or more go through 64-bit positions.
    std::vector<Column> cols(frame.ncols());
    // Below this limit the largest row position still fits int32_t, so the smaller index vector
    // serves.
    if (order.size() < (size_t(1) << 31)) {
        for (size_t i = 0; i < order.size(); ++i) rows[i] = static_cast<int32_t>(order[i]);
        // Each task writes only its own slot of cols, which was sized beforehand, and reads the
        // shared rows, so no lock is needed. All tasks must have finished before cols is moved
        // into the result.
        parallel_tasks(frame.ncols(), [&](size_t j) { cols[j] = frame.columns()[j].take(std::span<const int32_t>(rows)); });
    } else {
        std::vector<int64_t> rows64(order.begin(), order.end());
        parallel_tasks(frame.ncols(), [&](size_t j) { cols[j] = frame.columns()[j].take(std::span<const int64_t>(rows64)); });
    }
    return Frame(std::move(cols), frame.names());
}

Frame sort(const Frame& frame, const std::vector<std::string>& ascending_keys) {
    std::vector<SortKey> keys;
    for (const auto& k : ascending_keys) keys.push_back({k, false});
    return sort(frame, keys);
}

}  // namespace framekit
