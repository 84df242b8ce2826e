#pragma once
// The fit route both booster families take (the XGBoost trees and the
// "lightgbm" family on the same booster): the route rule, a text target
// coded by its labels' positions, the fit routine's inputs read from the
// data or from hand-off files, and the hand-off of a fit to a one-task
// worker pool, which answers through the model file. What a family fits
// with those inputs, and what its answer holds, is its own.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/value.h"
#include "vennelcore/models/base/main_model.h"

namespace vennelcore::models {

// The fit routine's inputs: file paths on the worker path, the data
// themselves in process. A path given for the validation features needs
// one for the target too; in process the validation pairs come in `eval_set`.
struct BoosterFitInputs {
  std::optional<std::string> model_path{};
  std::optional<std::string> XX_path{};
  std::optional<std::string> y_path{};
  std::optional<std::string> w_path{};
  std::optional<framekit::Frame> X{};
  std::optional<framekit::NdArray> y{};
  std::optional<framekit::NdArray> sample_weight{};
  std::optional<std::string> valid_X_path{};
  std::optional<std::string> valid_y_path{};
  std::optional<std::string> valid_w_path{};
  std::optional<std::vector<EvalPair>> eval_set{};
  std::optional<std::vector<framekit::NdArray>> sample_weight_eval_set{};
};

// The data a fit routine works on, read from its inputs.
struct BoosterFitData {
  framekit::Frame X;
  framekit::NdArray y;
  std::optional<framekit::NdArray> sample_weight;
  std::optional<std::vector<EvalPair>> eval_set;
  std::optional<std::vector<framekit::NdArray>> sample_weight_eval_set;
};

// The debug lines of a family's input reading (its routine's name in each).
struct FitDataTexts {
  const char* before_read_dataframe;
  const char* before_load_obj;
  const char* before_load_obj_w;
  // Printed before the validation pair is read; nullptr: none.
  const char* before_eval_set_assign = nullptr;
  // A validation pair in files without "early_stopping_rounds" fails as an
  // AssertionError (the family's check is an assertion), else as a plain Exception.
  bool missing_rounds_asserts = false;
};

// True when the booster work runs in this process: the library is already
// loaded here in a process other than the run's, or `xgb_in_subprocess` is off.
bool booster_work_in_process(const MainModel& model);

// A text target as the positions of the model's labels; other targets
// unchanged. ValueError for a text target without labels or with a label
// the model does not know.
framekit::NdArray label_positions(const MainModel& model, const framekit::NdArray& y);
// `args` with every evaluation target coded as label_positions does.
FitArgs label_positions(const MainModel& model, const FitArgs& args);

// The hand-off paths and the fit routine's inputs of a worker fit task's
// keywords (taken out of `kw`); ValueError `missing_paths` without the model,
// feature and target paths.
BoosterFitInputs take_fit_paths(ValueMap& kw, const char* missing_paths);

// AssertionError "fit col names mismatch" (both lists, and the names only
// one of them has) unless the validation features are the fitted ones in
// some order.
void check_eval_columns(const std::vector<std::string>& valid_names,
                        const std::vector<std::string>& fitted_names);

// The memory-driven feature reduction's count among a fit's keywords
// ("reduce_count"; 0 without one).
std::int64_t reduce_count_of(const ValueMap& kwargs);

// Reads the inputs' data (files where paths are given). A validation pair
// in files next to one in `eval_set` is a RuntimeError; a validation pair
// in files needs "early_stopping_rounds" among `kwargs`.
BoosterFitData read_fit_data(BoosterFitInputs in, const ValueMap& kwargs, const FitDataTexts& texts);

// The sizes a worker fit of `cells` (rows times columns of its features)
// takes from the settings: the trigger size of the task wrapper's subprocess
// protection (cells per `trigger_subprocess_catch_rows_times_columns`), the
// stall limit the wrapper gives its own subprocess (cells times
// `stalled_time_nrowscols_ref` per `stalled_time_ref`) and the stall limit
// of the fit's pool (cells per `stalled_time_nrowscols_ref` times
// `stalled_time_ref`); no rounding and no bound, the pools keep their
// minimum. ZeroDivisionError when either cell reference is 0, or, when the
// wrapper's limit is asked for, the reference time (without it the wrapper
// limit reads 0): "division by zero" where a whole count is divided by a
// whole 0, "float division by zero" where a real takes part.
struct WorkerFitLimits {
  double trigger_size = 0;
  double wrapper_stall = 0;
  double pool_stall = 0;
};
WorkerFitLimits worker_fit_limits(double cells, bool wrapper_stall = true);

// What tells one family's worker fit from another's.
struct WorkerFit {
  // The worker task that runs the family's fit routine from hand-off files.
  std::string_view task;
  // The setting that puts the fit on a pool in this process (for debugging).
  std::string_view dummy_pool_setting;
  // The "description" keyword of the task.
  std::string description;
  // What the model file holds until the worker writes its answer there.
  Value model_file_seed;
  // Printed before the hand-off, and set as the title after it; nullptr: none.
  const char* going_into_subprocess = nullptr;
  const char* fit_sub_done_title = nullptr;
  // Takes the worker's answer (the model file's value) into the model.
  std::function<void(const Value& answer)> adopt;
  // The check that this process does not hold the family's library, run
  // once the title shows the fit; empty: none.
  std::function<void()> check_library{};
  // The task's "stalled_time_ref": the pool's stall time (true) or the
  // wrapper's own limit (false).
  bool task_stall_is_pool_stall = false;
};

// Fits `model` in a one-task worker: writes the data to hand-off files, sends
// the model in its cleared state with `kw` and the paths, restores the state
// (also when the fit fails), adopts the answer and removes the files. The
// process title shows the fit from the start and comes back to
// `title_at_entry` when the fit succeeded; a failure leaves it showing the
// fit. A restore that fails in the clean-up goes on in place of the error
// being handled, and the files stay.
void fit_in_worker(MainModel& model, const framekit::Frame& X, const framekit::NdArray& y,
                   const FitArgs& args, ValueMap kw, const std::string& title_at_entry,
                   const WorkerFit& family);

}  // namespace vennelcore::models
