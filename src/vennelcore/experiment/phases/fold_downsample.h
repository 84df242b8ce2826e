#pragma once
// The cap on the rows of each side of a search split: a side above
// `max_rows_feature_evolution` rows keeps a stratified share of them for a
// classification (never below one row of its rarest class) or that many
// rows drawn at random for a regression. The final model is not capped.
#include <cstdint>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/experiment/driver/args.h"
#include "vennelcore/experiment/driver/state.h"

namespace vennelcore::experiment {

// The positions of one side that the feature evolution keeps: `side`
// itself when it holds no more than `max_rows` positions.
std::vector<std::int64_t> downsample_fold_side(const RundriverArgs& args, const RundriverState& st,
                                               const framekit::Frame& data, const std::vector<std::int64_t>& side,
                                               std::int64_t max_rows);

}  // namespace vennelcore::experiment
