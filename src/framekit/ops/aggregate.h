#pragma once
// Aggregation of a frame for plotting: its rows reduced to exemplars, each
// with the number of rows it stands for, and a mapping of every row to its
// exemplar.
//
// One column: a numeric column falls into `n_bins` equal-width bins, any
// other column into one group per value; a missing value is a group of its
// own. Two columns: an `nx_bins` × `ny_bins` grid (a non-numeric axis has one
// cell per value). More columns: numeric values are scaled to [0, 1] and each
// row, in a seeded order, joins the nearest exemplar within a radius that
// grows until at most `nd_max_bins` exemplars remain (a non-numeric column
// counts 1 toward the squared distance when its values differ).
#include <cstddef>
#include <cstdint>
#include <functional>

#include "framekit/frame/frame.h"

namespace framekit {

struct AggregateOptions {
    size_t n_bins = 500;
    size_t nx_bins = 50;
    size_t ny_bins = 50;
    size_t nd_max_bins = 500;
    uint64_t seed = 0;
    // Called with the fraction done, from 0 to 1.
    std::function<void(double)> progress_fn{};
};

// Turns `frame` into its exemplar rows (in the order of their first row)
// with an int32 column "members_count" appended; returns the mapping frame,
// one int32 column "exemplar_id" with a row per input row.
Frame aggregate(Frame& frame, const AggregateOptions& options = {});

}  // namespace framekit
