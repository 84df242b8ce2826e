#pragma once
// One candidate of the feature search on one fold: build its model from its
// parameter map, fit it on the fold's training frame, predict the validation
// frame, rate its features and report the features to drop.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/value.h"
#include "vennelcore/models/importance/tables.h"
#include "vennelcore/system/runtime_context.h"

namespace vennelcore::models {

struct FitPredictImpResult {
  // Predictions on `valid`; none without a validation frame.
  std::optional<framekit::NdArray> preds;
  // The full importance table; none without a context.
  std::optional<FullImportance> imp_features;
  std::int64_t return_ntrees = 0;
  // The model's drop list, extended by the random-column control.
  std::vector<std::string> model_output_features_to_drop_more;
};

// The name of the noise column of the random-column control ("-99:random").
std::string random_col_name();

// `param` must hold "booster"; its entries, `labels` and `kwargs` become the
// model's named parameters (a name given twice is a TypeError). `kwargs`
// "reduce_count" above 0 marks a rerun after a failure: the model goes to the
// CPU. `train` and `valid` are changed in place: the fit removes the target
// column and moves the weight column to the end; the random control adds
// its column.
FitPredictImpResult fit_predict_imp(const std::shared_ptr<system::RundriverRuntimeContext>& context,
                                    Value& param, framekit::Frame& train,
                                    std::optional<framekit::Frame>& valid, const std::string& target,
                                    const std::optional<std::string>& weight_column, const Value& labels,
                                    ValueMap kwargs = {});

}  // namespace vennelcore::models
