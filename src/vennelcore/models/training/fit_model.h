#pragma once
// One model's fit on a training frame (and an optional validation frame)
// with one retry and the CPU fall-back on the two known library failures,
// and its prediction on a frame.

#include <optional>
#include <string>

#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/value.h"
#include "vennelcore/models/base/main_model.h"

namespace vennelcore::models {

// Cuts the target (and the weights) out of the frames, in place, and fits
// `model` with the early-stopping entries of `param` and the validation
// data; at most two attempts. On return `train` and `valid` have lost their
// target columns and hold the weight column again as their last column (as
// float32). `param` must be a dict (None makes every attempt fail).
MainModel& fit_model(MainModel& model, Value& param, const std::string& target,
                     const std::optional<std::string>& weight_column, framekit::Frame& train,
                     std::optional<framekit::Frame>& valid, ValueMap kwargs = {});

// `predict` for a regression model (num_classes 1), else `predict_proba`.
framekit::NdArray make_preds(MainModel& model, const framekit::Frame& test, const ValueMap& kwargs = {});

// The column as a flat float32 array.
framekit::NdArray column_as_float32(const framekit::Frame& frame, const std::string& name);

}  // namespace vennelcore::models
