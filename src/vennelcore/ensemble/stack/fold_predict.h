#pragma once
// The base models' outputs on new rows: every fitted fold model (one per
// fold and base model, kept as the exact bytes of its model file) predicts
// all rows, and the outputs are stitched into one matrix, one block per base
// model, and averaged over the folds (summed in fold order, so the bits do
// not depend on where or in which order the fold models ran).
//
// XGBoost's boosters predict in the caller's process: nothing is handed off
// (every family does so under the setting "use_dummy_pool_final_predict").
// With the feature pipelines' gene tasks in workers, all fold models but the
// last predict side by side on threads of the caller's, each under its share
// of the thread budget, and the last one after them; else they predict one
// after another on the whole budget and on one float32 conversion of the
// rows. The other families predict in a worker pool,
// one task per fold model on one shared data file, as many workers side by
// side as the thread budget has threads.
//
// Each call works under the caller's context with file names of its own
// ("tX_path_", "smodel_", "cvpreds_" and a fresh UUID in the working
// directory) and removes exactly the files it created, on success and on
// failure; a data file the caller names is read, never removed. Two calls
// (two threads, two processes predicting from one stored model) therefore
// share nothing.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/value.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/system/runtime_context.h"

namespace vennelcore::models {
class MainModel;
}

namespace vennelcore::ensemble {

// One fitted fold model, in fit order: fold 0 with base models 0, 1, ...,
// then fold 1, and so on.
struct FoldModelRef {
  std::int64_t fold = 0;
  std::int64_t model = 0;
  // The fold model's stored file, byte for byte.
  const std::string* bytes = nullptr;
  // Its family's booster name, "UnknownModel" when none.
  std::string model_type = "UnknownModel";
  // The fold model already read and made ready, kept by its owner from one
  // prediction to the next (see ready_fold_models); none: each call reads
  // it from `bytes`.
  std::shared_ptr<models::MainModel> kept;
};

// What the dispatch reads of the fitted base models.
struct FoldModels {
  std::string id;
  std::int64_t num_folds = 0;
  std::int64_t num_classes = 1;
  std::int64_t num_models = 0;
  std::vector<FoldModelRef> fold_models;
  // The feature names of all fold models, each once: the layout of
  // contributions.
  std::vector<std::string> all_transformed_features;
  std::optional<std::string> target;
  std::optional<std::string> weight_column;
  // The container's own keywords (never a task handle), copied into every task.
  ValueMap kwargs;
  logging::LoggerArg logger{};
};

struct FoldPredictOptions {
  bool output_margin = false;
  bool pred_contribs = false;
  // True: the rows are written to a data file of the call's own (the target
  // must be absent, the weight column is left out). False with a path: the
  // tasks read the caller's file as it is.
  bool clean_up_X = true;
  // Only fold 0 of base model 0 predicts, undivided.
  bool fast_approx = false;
};

// The caller's frame is not changed (a weight column is dropped from a
// shallow copy). Returns rows x (blocks x width) float64.
framekit::NdArray predict_fold_models(const FoldModels& m,
                                      const std::shared_ptr<system::RundriverRuntimeContext>& context,
                                      const std::variant<const framekit::Frame*, std::string>& X,
                                      const FoldPredictOptions& o);

// Every fold model of `m` read from its bytes and made ready to predict
// (its booster and feature pipeline built), in the order of
// m.fold_models, each under a context of its own in the working directory
// of `context`: what a caller that predicts many times keeps in
// FoldModelRef::kept, so that a prediction of a few rows costs their rows,
// not the reading of every fold model.
std::vector<std::shared_ptr<models::MainModel>> ready_fold_models(
    const FoldModels& m, const std::shared_ptr<system::RundriverRuntimeContext>& context);

// The width of one base model's block.
std::int64_t block_width(std::int64_t num_classes, bool pred_contribs, std::size_t num_features);

// The worker task "make_holdout_preds_subprocess"; every program whose
// workers predict with stacked ensembles calls it once at start-up.
void register_fold_predict_tasks();

}  // namespace vennelcore::ensemble
