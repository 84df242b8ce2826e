#pragma once
// Steps both booster families' fits take inside their routines: the
// developer-only fault injections before the library fit, and taking an
// in-process fit's result into the model.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/models/base/main_model.h"
#include "vennelcore/models/xgboost/fit_route.h"

namespace vennelcore::models {

// Three draws of the process generator, in this order, each against its
// setting: a stall of four stall references, a stall of four kill
// references, and a segmentation fault (`segfault_setting`). A warning of
// `warning` (the setting and its value) whenever one is set. A rerun after
// a failure (`reduce_count` above 0) draws afresh (core/fault_draw.h), so
// a crash does not come back at every try.
void inject_fit_faults(const char* warning, std::string_view segfault_setting, std::int64_t reduce_count);

// Names as a list value.
Value names_list(const std::vector<std::string>& names);
// The setting "strict_gpu_non_overlap" (off when unset): an in-process fit
// then keeps a copy of its estimator read back through a file of its own.
bool strict_gpu_non_overlap();

// The fit routine's inputs for data in memory.
inline BoosterFitInputs in_memory_fit_inputs(const framekit::Frame& X, const framekit::NdArray& y,
                                             const FitArgs& args) {
  return {.X = X,
          .y = y,
          .sample_weight = args.sample_weight,
          .eval_set = args.eval_set,
          .sample_weight_eval_set = args.sample_weight_eval_set};
}

// The start of a fit routine: takes the "fit_model" keyword (with it the
// caller keeps the GPU slots of an in-process fit) and reads the feature
// names from the model's bytes.
inline bool begin_fit_routine(MainModel& model, ValueMap& kwargs) {
  const bool fit_model = kwargs.contains("fit_model");
  kwargs.erase("fit_model");
  model.get_features_from_bytes();
  return fit_model;
}

// Takes the fitted state every family's result holds into the model; the
// bytes only when the result has them.
template <class Result>
void adopt_fit_state(MainModel& model, Result& r) {
  model.best_ntree_limit = r.best_ntree_limit;
  model.best_iterations = r.best_iterations;
  model.output_features_to_drop_more = r.output_features_to_drop_more;
  model.feature_names_fitted = r.feature_names_fitted;
  if (r.model_bytes) model.model_bytes = std::move(r.model_bytes);
}

// Takes an in-process fit's result into the model: its fitted state through
// `adopt`, then the estimator, the GPU slots the fit kept and its bytes.
template <class Result, class Adopt>
void take_in_process_fit(MainModel& model, std::optional<Result> res, Adopt adopt) {
  VZ_ASSERT(res.has_value(), "");
  auto fitted = res->model;
  std::unique_ptr<GpuSlots> slots = std::move(res->acquired_gpus);
  adopt(std::move(*res));
  model.model = fitted;
  model.acquired_gpus = std::move(slots);
  model.model_bytes = fitted->to_bytes();
}

}  // namespace vennelcore::models
