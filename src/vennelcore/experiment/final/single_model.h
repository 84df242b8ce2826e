#pragma once
// One model fitted, or predicting, in a one-task worker, so that the model
// and its library never load into the caller's process (unless the setting
// `use_dummy_pool_onetask` runs the task in process). Everything crosses as
// files in the context's working directory, each named by a fixed prefix
// and a fresh UUID; the call removes the files it made, on success or
// failure, and never a file the caller gave it.

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/value.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/models/base/main_model.h"
#include "vennelcore/system/runtime_context.h"

namespace vennelcore::experiment {

struct FitOneRequest {
  std::shared_ptr<system::RundriverRuntimeContext> context;
  logging::LoggerArg logger{};
  // The unfitted model: it is stored first and fitted by the worker.
  models::MainModel* model = nullptr;
  const framekit::Frame* X = nullptr;
  framekit::NdArray y;
  std::optional<framekit::NdArray> w{};
  // The evaluation set: at most one pair, its weights or none.
  const framekit::Frame* valid_X = nullptr;
  std::optional<framekit::NdArray> valid_y{}, valid_w{};
  // Where the fitted model is stored; none: a "fone_model_" file in the
  // working directory that the caller removes.
  std::optional<std::string> fitted_model_path{};
  ValueMap kwargs{};
};

struct FitOneResult {
  std::string model_path;
  // The fitted model without its live library model: it keeps only what
  // its family keeps of that as bytes; the model file holds it whole.
  std::shared_ptr<models::MainModel> model_wrap;
};

FitOneResult fit_one(const FitOneRequest& r);

// X: a frame (written to a "pone_X_" file) or the path of a frame file the
// caller keeps. Returns the model's predict (proba false) or predict_proba.
framekit::NdArray predict_one(const std::shared_ptr<system::RundriverRuntimeContext>& context,
                              const logging::LoggerArg& logger, bool proba, const std::string& model_type,
                              const std::string& model_path,
                              const std::variant<const framekit::Frame*, std::string>& X,
                              ValueMap kwargs = {});

// The worker tasks "fit_one_subprocess" and "predict_one_subprocess"; every
// program whose workers fit final models calls it once at start-up.
void register_final_tasks();

}  // namespace vennelcore::experiment
