#pragma once
// One fold model's output on new rows and its place in the stitched matrix:
// the keywords its prediction gets, the prediction itself, its block
// (rows x width) and the block added into the fold sum. The worker task and
// the caller's own process predict through these same steps, so both give
// the same bits.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/value.h"
#include "vennelcore/models/base/main_model.h"

namespace vennelcore::ensemble {

// Whether a model class is XGBoost's or derives from it.
bool is_xgboost_family(std::string_view model_class);

// The call's keywords without those that steer the task, with the tree
// options the XGBoost family expects and the others must not get.
ValueMap fold_model_kwargs(ValueMap kw, std::string_view model_class);

// Class probabilities for a classifier (num_classes >= 2), values otherwise.
framekit::NdArray fold_model_output(models::MainModel& model, const framekit::Frame& X,
                                    std::int64_t num_classes, bool output_margin, bool pred_contribs,
                                    const ValueMap& kw);

// The fold model's own feature order, as stored (read before it predicts):
// the layout of its contributions.
std::vector<std::string> fold_model_features(const models::MainModel& model);

// Brings one fold model's output to the block's shape (rows x width).
// `all_features` and `have` (the fold model's own order) lay out
// contributions.
framekit::NdArray to_block(framekit::NdArray a, std::int64_t num_classes, bool pred_contribs,
                           std::size_t rows, std::int64_t width, const std::vector<std::string>& all_features,
                           const std::vector<std::string>& have);

// acc[r * stride + offset + c] += block[r, c], in that order.
void add_block(std::vector<double>& acc, const framekit::NdArray& block, std::size_t offset,
               std::size_t stride);

}  // namespace vennelcore::ensemble
