// Stable multi-key sort; NA last in either direction.
#include "framekit/ops/sort.h"

#include "framekit/base/thread_pool.h"
#include "framekit/ops/keys.h"

namespace framekit {

std::vector<int64_t> sort_order(const Frame& frame, const std::vector<SortKey>& keys) {
    std::vector<keys::Codes> parts;
    parts.reserve(keys.size());
    // The order of parts is the order of keys, since order_by treats the first part as the most
    // significant.
    for (const auto& k : keys) parts.push_back(keys::encode(frame.column(k.column), k.descending));
    auto order = keys::order_by(parts, frame.nrows());
    // Positions come back as 32-bit RowIdx and are widened to the int64_t that callers get.
    return std::vector<int64_t>(order.begin(), order.end());
}

Frame sort(const Frame& frame, const std::vector<SortKey>& keys) {
    std::vector<keys::Codes> parts;
    parts.reserve(keys.size());
    for (const auto& k : keys) parts.push_back(keys::encode(frame.column(k.column), k.descending));
    auto order = keys::order_by(parts, frame.nrows());
    // Drops the codes, 8 bytes per row and key, before take_all builds the sorted columns.
    parts.clear();
    std::vector<Column> cols = keys::take_all(frame.columns(), order.span());
    return Frame(std::move(cols), frame.names());
}

Frame sort(const Frame& frame, const std::vector<std::string>& ascending_keys) {
    std::vector<SortKey> keys;
    // False makes each key ascending.
    for (const auto& k : ascending_keys) keys.push_back({k, false});
    return sort(frame, keys);
}

}  // namespace framekit
