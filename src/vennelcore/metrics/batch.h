#pragma once
// Scoring group by group: one score per distinct batch id, ascending.
#include <vector>

#include "framekit/matrix/ndarray.h"
#include "vennelcore/metrics/scorer.h"

namespace vennelcore::metrics {

// Scores the rows of each distinct batch id (ascending; rows keep their
// order within a group). Without weights each group is scored with unit
// weights. No rows give no group scores.
std::vector<double> batch_scores(ScorerFn scorer_f, const framekit::NdArray& actual,
                                 const framekit::NdArray& predicted, const framekit::NdArray& batch_ids,
                                 const framekit::NdArray* sample_weight = nullptr);

// Weighted mean of the group scores. `batch_weight` holds one weight per
// group, in ascending batch-id order (AssertionError when its length is not
// the number of groups).
double weighted_batch_score(ScorerFn scorer_f, const framekit::NdArray& actual,
                            const framekit::NdArray& predicted, const framekit::NdArray& batch_ids,
                            const std::vector<double>& batch_weight,
                            const framekit::NdArray* sample_weight = nullptr);

}  // namespace vennelcore::metrics
