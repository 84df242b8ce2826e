#pragma once
// Whatever an experiment's final pipeline stores as its fitted model: one
// model of any family, or a stacked ensemble of them. Everything that
// scores, exports or explains a stored final model (test scoring, the
// scoring packages, the interpretation, the report) loads it here and sees
// one interface, so a stacked ensemble is no stranger to any of them.
//
//   auto m = load_final_model(dir + "/fitted_model.pickle", context);
//   NdArray p = score_test_framekit_frame(*m, test, labels, true, false, false, logger);
//
// The stacked ensemble lives in a higher layer and installs its loader at
// start-up; without it, an ensemble's file is refused with a clear message.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/value.h"
#include "vennelcore/models/base/main_model.h"
#include "vennelcore/system/runtime_context.h"
#include "vennelcore/vexo/base/exporter.h"

namespace vennelcore::experiment {

class FinalModel {
 public:
  virtual ~FinalModel() = default;

  // The stored model's class name ("XGBoostModel", "StackedEnsemble", ...).
  virtual std::string class_name() const = 0;
  virtual bool has_pred_contribs() const = 0;
  virtual bool has_output_margin() const = 0;
  // The training columns the model reads, in training order.
  virtual std::optional<std::vector<std::string>> orig_cols() const = 0;
  // Column name to the type rows are brought to before prediction (the
  // training frame's), or none.
  virtual std::optional<std::map<std::string, std::string>> dtypes() const = 0;
  // The stored types field as it stands, in text ("None" when unset), for
  // the message that refuses types of another form.
  virtual std::string dtypes_text() const = 0;
  // The names of the contributions' columns before the bias, in order.
  virtual std::vector<std::string> transformed_features() const = 0;
  // The class labels in the order the model numbers the classes, when the
  // stored model records them.
  virtual std::optional<std::vector<std::string>> labels() const = 0;
  // The input columns with the gain the model's own importance table gives
  // each, in the table's order, for a model that keeps one over its input
  // columns (a stacked ensemble); none for the others.
  virtual std::optional<std::vector<std::pair<std::string, double>>> original_importance() const {
    return std::nullopt;
  }

  // Predictions of rows already in the training form (see
  // score_test_framekit_frame): class probabilities (of the second class
  // for two) with `proba`, else values or labels; margins or contributions
  // on request. With `fast_approx` the model's quick approximation: a
  // stacked ensemble scores only the first fold of its first base model,
  // without its meta model, and boosted trees use at most 200 trees and
  // approximate contributions.
  virtual framekit::NdArray predict(const framekit::Frame& X, bool proba, bool output_margin, bool pred_contribs,
                                    bool fast_approx) = 0;
  framekit::NdArray predict(const framekit::Frame& X, bool proba, bool output_margin, bool pred_contribs) {
    return predict(X, proba, output_margin, pred_contribs, false);
  }

  // Keeps what each prediction would otherwise read again (a stacked
  // ensemble's fold models, with their boosters and feature pipelines) from
  // one prediction to the next, for a caller that predicts many times; a
  // single model keeps its own anyway. Predictions do not change.
  virtual void keep_loaded() {}
  // The models whose libraries predict: the single model, or a stacked
  // ensemble's fold models kept by keep_loaded() (none before it).
  virtual std::vector<std::shared_ptr<models::MainModel>> member_models() const {
    if (auto m = single_model()) return {m};
    return {};
  }

  // The scoring-pipeline export of the whole model.
  virtual const vexo::VexoExporter& exporter() const = 0;
  // The single model itself; none for an ensemble. Code that needs what
  // only one model has (its fitted feature pipeline, its booster) asks here.
  virtual std::shared_ptr<models::MainModel> single_model() const { return nullptr; }
  bool is_ensemble() const { return single_model() == nullptr; }
};

// A single model as a final model.
std::shared_ptr<FinalModel> as_final_model(std::shared_ptr<models::MainModel> model);

// The stored model at `path`, whichever kind it is. Errors: the file's own
// (FileNotFoundError, a damaged file), a ValueError for a file that holds no
// model of this build.
std::shared_ptr<FinalModel> load_final_model(const std::string& path,
                                             std::shared_ptr<system::RundriverRuntimeContext> context);

// The ensemble's loader: the stored record (already read from `path`) and the
// reader's context to the model. Installed by the ensemble at start-up.
using EnsembleModelLoader = std::function<std::shared_ptr<FinalModel>(
    const Value& record, const std::string& path, std::shared_ptr<system::RundriverRuntimeContext> context)>;
// `class_name` is the value the record holds under "class".
void set_ensemble_model_loader(std::string class_name, EnsembleModelLoader loader);

}  // namespace vennelcore::experiment
