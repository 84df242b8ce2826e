#pragma once
// The stacked ensemble: cross-validated base models (StackedBaseModels)
// whose out-of-fold predictions train a meta learner that blends them.
//
//   StackedEnsemble ens({.population = pop, .context = ctx, .meta_model = blender, .folds = folds,
//                        .num_classes = 2, .target = "y", .labels = labels, .param = param});
//   ens.fit(X, y, w, {.logger = logger});
//   NdArray p = ens.predict_proba(&X_test);
//   ens.save(fitted_model_path);   // self-contained: movable, loaded under the reader's context
//
// The fit trains the base models fold by fold, trains the meta learner on
// their out-of-fold predictions of the rows the folds held out, combines
// the base models' importance by the meta learner's weights and writes the
// meta learner's predictions of those rows to `holdout_preds_path`.
// Prediction narrows the rows to the training columns, has every fold model
// predict (fold_predict.h) and blends the fold means; it writes and removes
// only files of its own, so any number of processes may predict from one
// stored ensemble at once.
//
// Classes: one ClassOrder, the labels (or the target's values) sorted as a
// label encoder sorts them, numbers the classes for the base models, the
// meta learner and the labels predictions map back to; after the fit the
// ensemble's `labels` are that order.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/value.h"
#include "vennelcore/ensemble/base/stacked_base_models.h"
#include "vennelcore/ensemble/meta/model.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/models/importance/tables.h"
#include "vennelcore/system/runtime_context.h"
#include "vennelcore/vexo/base/exporter.h"

namespace vennelcore::ensemble {

struct StackedEnsembleArgs {
  // Exactly one of ready base models (copied) and a population (one base
  // model per individual, built from `param`).
  std::optional<std::vector<std::shared_ptr<models::MainModel>>> base_models{};
  std::optional<std::vector<std::optional<std::string>>> unfitted_pipeline_paths{};
  std::optional<std::vector<evolution::IndividualPtr>> population{};
  std::shared_ptr<system::RundriverRuntimeContext> context{};
  // Copied: fitting never changes the caller's learner.
  std::shared_ptr<const MetaModel> meta_model{};
  // At most one of given folds and a fold count.
  std::optional<FoldSets> folds{};
  std::optional<std::int64_t> num_folds{};
  std::int64_t seed = 1234;
  std::optional<std::int64_t> num_classes{};
  std::optional<std::string> target{};
  // Where the fit writes the meta learner's out-of-fold predictions.
  std::optional<std::string> holdout_preds_path{};
  std::optional<std::vector<std::string>> labels{};
  Value param{};
  logging::LoggerArg logger{};
  // Progress and abort of the fit.
  std::shared_ptr<experiment::RundriverTask> task{};
  // Further named values the base models' tasks receive.
  ValueMap kwargs{};
};

// The fit's own options.
struct EnsembleFitParams {
  logging::LoggerArg logger{};
  // The caller's worker count: the base models' pools divide the host by it.
  std::int64_t max_workers = 1;
  std::int64_t total_num_models_trained = 0;
  std::int64_t total_num_models_to_train = 1;
};

struct EnsemblePredictOptions {
  bool output_margin = false;
  bool pred_contribs = false;
  // False with a path: the stored frame is read as it is (no type
  // enforcement) and the fold models read the file itself.
  bool clean_up_X = true;
  // Only fold 0 of base model 0, without the meta learner.
  bool fast_approx = false;
};

using EnsembleInput = std::variant<const framekit::Frame*, std::string>;

class StackedEnsemble : public vexo::VexoExporter {
 public:
  // The base models' construction checks apply (StackedBaseModels).
  explicit StackedEnsemble(StackedEnsembleArgs args);
  ~StackedEnsemble();
  StackedEnsemble(const StackedEnsemble&) = delete;
  StackedEnsemble& operator=(const StackedEnsemble&) = delete;

  // Errors: AssertionError "y cannot contain missing values"; "Wrong number
  // of classes in y: expected %d, found %d: %s" for derived labels; the base
  // models' errors. A user abort seen by the base fit ends it with no value,
  // and this fit then fails with TypeError "cannot unpack non-iterable
  // NoneType object"; one seen before the meta learner's fit returns the
  // ensemble with the learner untrained. X gains the target and weight
  // columns of the base fit.
  StackedEnsemble& fit(framekit::Frame& X, const framekit::NdArray& y,
                       const std::optional<framekit::NdArray>& sample_weight = std::nullopt,
                       const EnsembleFitParams& params = {});

  // Regression: values. Classification: the labels of the classes (or the
  // class indices without labels).
  framekit::NdArray predict(const EnsembleInput& X, const EnsemblePredictOptions& o = {}) const;
  // Class probabilities (two classes: of the second), or margins or
  // contributions when asked.
  framekit::NdArray predict_proba(const EnsembleInput& X, const EnsemblePredictOptions& o = {}) const;
  framekit::NdArray predict_internal(const EnsembleInput& X, bool proba,
                                     const EnsemblePredictOptions& o) const;

  // The scoring pipeline: the columns of `iframe` named by `orig_cols` (in
  // that order) into the base models' export, whose columns go to the meta
  // learner's. AssertionError before a fit; KeyError for a training column
  // the frame lacks; NotImplementedError for a meta learner without export.
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override;

  // True when every base model can give contributions (margins), whatever
  // the meta learner (true with no base model).
  bool has_pred_contribs() const;
  bool has_output_margin() const;
  // The parameter map itself, or an empty map.
  Value get_params() const;
  // Removes the hand-off files the base models still own; never a stored file.
  void remove_models();
  // Keeps every fold model read and ready (booster and feature pipeline
  // built) from one prediction to the next, for a caller that predicts many
  // times (a scorer): a prediction of one row then costs that row, not the
  // reading of every fold model. Costs the memory of all fold models at
  // once; predictions do not change.
  void keep_fold_models();
  const std::vector<std::shared_ptr<models::MainModel>>& kept_fold_models() const {
    return kept_fold_models_;
  }
  // The feature names of all fold models, each once, in the order first met.
  const std::vector<std::string>& transformed_features() const;
  const std::vector<std::string>& feature_names() const { return transformed_features(); }
  // The ensemble has no single-model importance table: NotImplementedError.
  [[noreturn]] void get_df_imp(const std::string& model_path, const std::vector<std::string>& columns,
                               std::int64_t to_depth, std::int64_t n_trees) const;

  // The stored form: one file holding the whole fitted ensemble (fold
  // models as their exact bytes, the meta learner, the class order), written
  // through a temporary name. Loading checks the envelope and builds only
  // known classes; the context is the reader's own.
  void save(const std::string& path) const;
  static std::unique_ptr<StackedEnsemble> load(const std::string& path,
                                               std::shared_ptr<system::RundriverRuntimeContext> context);
  // The same from the stored record already read from `path`.
  static std::unique_ptr<StackedEnsemble> from_record(
      const Value& record, const std::string& path, std::shared_ptr<system::RundriverRuntimeContext> context);

  // Fields.
  std::optional<std::vector<std::string>> orig_cols;
  // Column name to the type prediction coerces it to (the training frame's).
  std::optional<std::map<std::string, std::string>> dtypes;
  std::optional<std::int64_t> num_classes;
  std::optional<std::vector<std::string>> labels;
  std::shared_ptr<MetaModel> meta_model;
  std::shared_ptr<system::RundriverRuntimeContext> context;
  std::optional<std::string> holdout_preds_path;
  ValueMap kwargs;
  logging::LoggerArg logger{};
  std::shared_ptr<experiment::RundriverTask> task;
  Value full_feature_desc = Value::dict();
  // The fit's importance table; a loaded ensemble keeps only its original
  // columns' gains (`origs`).
  std::optional<models::ExtendedImportance> ensemble_importance;
  Value params;
  std::unique_ptr<StackedBaseModels> base_models;
  std::optional<std::pair<std::int64_t, std::int64_t>> X_shape;
  // The training rows the meta learner was fitted on (and its holdout
  // predictions are of), in that order.
  std::vector<std::int64_t> holdout_rows;

 private:
  // The fold models keep_fold_models() keeps, in the order of the base
  // models' fold model bytes; empty when they are read at each prediction.
  std::vector<std::shared_ptr<models::MainModel>> kept_fold_models_;
  StackedEnsemble() = default;
  void fit_meta(const framekit::NdArray& XX, const framekit::NdArray& yy,
                const std::optional<framekit::NdArray>& w, const EnsembleFitParams& params,
                std::pair<std::size_t, std::size_t> train_shape);
  void ensemble_importance_and_holdout(const framekit::NdArray& XX);
};

// The class order the ensemble's base models and meta learner number the
// classes by: the given labels, or for a target that is not numeric its
// distinct values in natural order, checked against the class count.
std::optional<std::vector<std::string>> ensemble_labels(std::optional<std::vector<std::string>> labels,
                                                        std::optional<std::int64_t> num_classes,
                                                        const framekit::NdArray& y);

}  // namespace vennelcore::ensemble
