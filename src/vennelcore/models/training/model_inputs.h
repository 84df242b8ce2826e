#pragma once
// Finite, optionally standard-scaled inputs for the linear and network
// models: missing values become 0 (or a value given per column) and
// infinities the extreme finite values,
// a scaler is fitted on the training features alone and applied to them and
// to every evaluation set; under `hard_asserts` non-finite scaled data stop
// the fit with a file of the input left for inspection.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"
#include "vennelcore/learnkit/estimators/standard_scaler.h"
#include "vennelcore/models/base/main_model.h"

namespace vennelcore::models {

struct ImputedInputs {
  // The processed values under X's names.
  framekit::Frame X;
  // The scaler given, a newly fitted one (scaling asked for, none given), or none.
  std::shared_ptr<learnkit::StandardScaler> scaler;
  // New evaluation pairs under the training names, when sets were given.
  std::optional<std::vector<EvalPair>> eval_set;
};

// The caller's frames and evaluation sets are not changed. AssertionError
// "col names mismatch: ..." when an evaluation set's names differ from X's as
// a set, or ValueError when they are X's names in another order (the scaler
// works by position). `fill`, when not empty, holds one value per column
// that replaces its missing cells (in X and every evaluation set) before
// anything else; ValueError when its length is not X's width.
ImputedInputs data_impute(const MainModel& model, const framekit::Frame& X,
                          std::shared_ptr<learnkit::StandardScaler> scaler, bool do_scaling,
                          const std::optional<std::vector<EvalPair>>& eval_set,
                          std::span<const double> fill = {});

// With `hard_asserts` on: RuntimeError "Bad data in scaler due to columns: ..."
// when the scaled data or the scaler's statistics are not all finite, after
// the unscaled input has been saved to "baddata_<uuid>" in the model
// context's working directory.
void check_impute(const MainModel& model, const std::vector<std::string>& col_names, const framekit::Frame& X,
                  const framekit::NdArray& Xscaled, const learnkit::StandardScaler& scaler);

// The frame's cells as a matrix (float32 when every column is float32).
framekit::NdArray frame_matrix(const framekit::Frame& X);

}  // namespace vennelcore::models
