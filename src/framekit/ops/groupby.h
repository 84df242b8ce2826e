#pragma once
// Group-by, unique and value counts. Groups come out with their keys in
// ascending order (NA last); NA forms its own group unless `dropna`.
#include <string>
#include <vector>

#include "framekit/frame/frame.h"

namespace framekit {

enum class AggOp : uint8_t { count, sum, mean, sd, min, max, first, nunique };

// One output column: op over `column` (count with an empty column counts
// rows; count of a column counts its non-NA values), named `name` (default:
// the source column's name, or "count").
struct Agg {
    AggOp op;
    std::string column;
    std::string name;
};

struct GroupByOptions {
    bool dropna = false;  // rows with an NA key belong to no group
};

// One row per distinct key combination: the key columns, then one column per
// aggregation. sum of bool/int gives int64, of real float64; mean and sd give
// float64 (sd with n - 1, NA for one value); min/max/first keep the type.
Frame groupby(const Frame& frame, const std::vector<std::string>& keys, const std::vector<Agg>& aggs,
              GroupByOptions options = {});
// Group-by with a row count named `count_name`.
Frame groupby_count(const Frame& frame, const std::vector<std::string>& keys,
                    const std::string& count_name = "count", GroupByOptions options = {});

// Distinct rows of the frame, sorted ascending (NA last).
Frame unique(const Frame& frame);
// Distinct values of the named column with their counts ("count", int64),
// sorted by value ascending (NA last).
Frame value_counts(const Frame& frame, const std::string& column, bool dropna = false);

}  // namespace framekit
