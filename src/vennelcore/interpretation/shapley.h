#pragma once
// The experiment model's side of an interpretation: its predictions on the
// interpretation frame ("model_pred") and, when it gives per-feature
// contributions, the Shapley files: "shapley.bin" / "shapley.csv" (one
// column per transformed feature, then "bias"), the global importance
// "shapley_globalvarimp.json" and the per-row reason codes
// "shapley_formatted.csv"; for more than two classes one block of columns per
// label in "shapley.multiclass.bin" / ".csv", one importance file per label
// and "multinomial_predactuals.bin".

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/value.h"
#include "vennelcore/logging/core.h"

namespace vennelcore::experiment {
class FinalModel;
class RundriverTask;
}  // namespace vennelcore::experiment

namespace vennelcore::interpretation {

struct ShapleyRequest {
  experiment::FinalModel* model = nullptr;
  std::int64_t classes = 1;
  std::vector<std::string> labels;  // the class labels as text, in the model's class order
  std::string target;               // the response column, when the data hold it
  std::string tmp_dir;
  std::string experiment_id;
  experiment::RundriverTask* task = nullptr;
  std::shared_ptr<logging::Logger> logger;
  std::vector<std::string> id_columns;
  // The id columns themselves, when the rows scored carry other names.
  std::optional<framekit::Frame> ids;
  // The experiment's unfitted pipeline (absolute), looked at for text
  // transformers; "" when the experiment left none.
  std::string unfitted_pipeline_path;
  // The class labels as given, shown in debug output for more than two classes.
  Value label_list;
  // Runs once the predictions (and contributions) are made and before any
  // Shapley file is written: the caller's transformed training frame.
  std::function<void()> after_scoring;
};

// Adds "model_pred" to `df` (the model's class label for more than two
// classes, the second class's probability for two, the prediction
// otherwise) and writes the Shapley files. The setting `lumex_fast_approx`
// asks the model for its quick approximation, for the predictions and the
// contributions alike. Whether the pipeline holds text transformers is
// logged (a warning when it does); the check changes nothing. The rows are scored as the
// experiment scores its test data, so the predictions are the experiment's
// own; the contributions' columns are the model's transformed features (for
// a stacked ensemble, those of all its models). `after_scoring` runs between
// the scoring and the files, also when the model gives no contributions.
// Returns whether contributions were written.
bool run_preds_and_shapley(const ShapleyRequest& r, framekit::Frame& df);

// "shapley_globalvarimp.json" of the block of columns `first` .. `first` +
// names.size() - 1 of C (the last one the bias): the column means (missing
// values skipped), largest first and missing last, then the bias, as the
// data-frame library writes a series.
std::string global_importance(const framekit::NdArray& C, std::size_t first, const std::vector<std::string>& names);

// Per row: pairs "name_<k>" / "contrib_<k>" of the feature columns (all but
// the last, "bias"), largest contribution first, missing last; then "bias".
framekit::Frame format_rc_shapley(const framekit::Frame& orig);

}  // namespace vennelcore::interpretation
