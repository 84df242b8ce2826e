#pragma once
// One library prediction of a model in a one-task worker process, so that
// the process holding the model never runs the prediction library itself.
// The caller writes the input frame, the library model, the model bytes and
// the fitted pipeline bytes to files in the context's tmp_dir, empties the
// model's large state, and the worker rebuilds the model from those files,
// runs the named prediction operation and writes the predictions to a fifth
// file. The prediction operations are a table the families register.

#include <span>
#include <string_view>

#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/value.h"
#include "vennelcore/models/base/main_model.h"
#include "vennelcore/pools/task_registry.h"

namespace vennelcore::models {

using BoosterPredictOp = framekit::NdArray (*)(MainModel& model, const framekit::Frame& X, bool proba,
                                               ValueMap kwargs);
struct BoosterPredictOpEntry {
  std::string_view name{};
  BoosterPredictOp fn = nullptr;
};
// Adds the rows of `table` (a name already taken by another function is a ValueError).
void register_booster_predict_ops(std::span<const BoosterPredictOpEntry> table);

// Whether the worker task counts as a GPU user: GPUs for the experiment and
// for a model, then `use_gpu_for_prediction`.
bool booster_sub_uses_gpus();

// The predictions `func` (a registered operation) gives for X in a worker.
// The model's state is back when this returns or raises; the five files are
// removed once the predictions are read, and stay after a failure.
framekit::NdArray predict_internal_booster_sub(MainModel& model, std::string_view func,
                                               const framekit::Frame& X, bool proba, const ValueMap& kwargs);

// The worker side (task "MainModel._predict_internal_booster_sub_call"):
// args (model, func, X_path, proba, preds_path, model_path,
// model_bytes_path, fitted_pipeline_bytes_path); returns preds_path.
Value predict_internal_booster_sub_call(const pools::TaskCall& call);

}  // namespace vennelcore::models
