#pragma once
// With model debugging on (`debug_tvnmodel_level` 2 or more, or
// `hard_asserts`), an XGBoost fit or prediction leaves an object file of
// exactly what it was given, so that a developer can replay it; a successful
// call removes the file again at levels up to 2.

#include <optional>
#include <string>

#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/value.h"

namespace vennelcore::models {

struct ReproducerInputs {
  // "before", "after", "predict" or "predict_nan".
  std::string which;
  // The directory of the file (the current one when none). The file is
  // readable by its owner only.
  std::optional<std::string> tmp_dir;
  // The library estimator in its bytes, when there is one.
  std::optional<std::string> model_bytes;
  std::optional<framekit::NdArray> sample_weight;
  // The weights as a keyword map holds them (a prediction's
  // `sample_weight_eval_set`), recorded when `sample_weight` is none.
  Value sample_weight_value{};
  // Must hold "booster" when the gate is open.
  Value params;
  Value scaler;
  const framekit::Frame* X = nullptr;
  std::optional<framekit::NdArray> y;
  Value proba;
};

// True when pickle_model writes a record (the gate above), so that a caller
// prepares the record's inputs only then.
bool reproducers_on();

// The forms the record keeps a frame in (column name to the list of its
// cells, None for a missing cell) and an array in (a flat list); none for
// no frame or array. For callers that put frames among the keyword arguments.
Value reproducer_frame_value(const framekit::Frame* X);
Value reproducer_array_value(const std::optional<framekit::NdArray>& a);

// Returns the object file's path ("<tmp_dir>/<uuid>_<which>xgbobj.dat"), or
// none when the gate is closed. For "before" and "after", `kwargs` "verbose"
// is true while the record is taken and gets its value back once it is
// written (KeyError when it is missing; a failure leaves it true). An
// unknown `which` is a ValueError ("1 No such which=%s" for the linear
// booster, "2 No such which=%s" for the others), raised after the file is
// written.
std::optional<std::string> pickle_model(const ReproducerInputs& inputs, ValueMap& kwargs);

// Removes the file at levels up to 2; a missing file is no error.
void remove_path_pickle(const std::optional<std::string>& path_pickle);

}  // namespace vennelcore::models
