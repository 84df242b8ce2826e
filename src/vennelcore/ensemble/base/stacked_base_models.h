#pragma once
// The first level of the stacked ensemble: the base models (one per model
// configuration of the final population) and the cross-validation plan.
// `fit_transform` fits every model on every fold as a base-learner task in
// worker pools split by model kind and device, and gathers each model's
// predictions on the rows its fold held out into the holdout matrix the meta
// learner is fitted on. The record keeps what the fit produced: the fitted
// fold models as the exact bytes of their model files, the tasks' records,
// the importance tables with the (fold, model) pair each came from, the
// feature descriptions and the linear models' coefficient tables.
//
//   StackedBaseModels base({.population = pop, .context = ctx, .num_folds = 3, .seed = 7,
//                           .num_classes = 2, .target = "y", .param = param, .labels = labels});
//   std::optional<StackedFitResult> r = base.fit_transform(X, y, std::nullopt, logger, {.max_workers = 1});
//   // r.pred: rows x (models x block width); r.coverage: folds that held each row out
//
// Files are the only channel between the fit and its tasks (names.h); every
// name is fresh per call, and the fit removes on every way out only the files
// it created. A user abort seen through the task handle ends the fit with no
// value.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/value.h"
#include "vennelcore/ensemble/base/class_order.h"
#include "vennelcore/evolution/individual/individual.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/models/base/main_model.h"
#include "vennelcore/models/importance/tables.h"
#include "vennelcore/system/runtime_context.h"
#include "vennelcore/utils/folds.h"
#include "vennelcore/vexo/base/frame.h"
#include "vennelcore/vexo/base/writer.h"

namespace vennelcore::ensemble {

// Fold sets as the fold maker gives them: repetitions of (train, valid) pairs.
using FoldSets = std::vector<utils::FoldSet>;

// A task key: (record id, fold index, model index), both indices from 0.
struct TaskKey {
  std::string id;
  std::int64_t fold = 0;
  std::int64_t model = 0;
  // The tuple (id, fold, model).
  Value value() const;
  static TaskKey from_value(const Value& v);
  auto operator<=>(const TaskKey&) const = default;
};

// Entries keyed by task, in insertion order.
template <class T>
using KeyedList = std::vector<std::pair<TaskKey, T>>;

template <class T>
const T* find_keyed(const KeyedList<T>& list, const TaskKey& key) {
  for (const auto& [k, v] : list)
    if (k == key) return &v;
  return nullptr;
}

// What one base-learner task reports (its result file): ten values.
struct BaseLearnerRecord {
  std::int64_t best_ntrees = -1;
  std::int64_t best_iterations = -1;
  std::int64_t len_orig = 0;
  std::int64_t len_fit = 0;
  std::string target_transformer_class;
  std::string model_str;
  double total_time = 0;  // from the task's start to its last output file
  double time_predict = 0;
  double pipe_time = 0;
  double pipe_fit_time = 0;
  // The list of ten values, in this order.
  Value to_value() const;
  static BaseLearnerRecord from_value(const Value& v);
};

// One fold model's importance table, restricted to the columns "Interaction",
// "Level", "Gain", "Unnormalized Gain", "LInteraction", "LLevel", "LGain",
// "LUnnormalized Gain", with the pair it came from: a pair whose model gave
// no table has no entry, so weights are matched by (fold, model), never by position.
struct FoldImportance {
  std::int64_t fold = 0;
  std::int64_t model = 0;
  framekit::Frame table;
};

struct StackedBaseModelsArgs {
  // Exactly one of `models` (ready models, deep-copied; null entries are
  // dropped) and `population` (one model per individual, built from `param`
  // overlaid with the individual's own parameters).
  std::optional<std::vector<std::shared_ptr<models::MainModel>>> models{};
  // The unfitted pipeline files of `models`, in the same order (only with `models`).
  std::optional<std::vector<std::optional<std::string>>> unfitted_pipeline_paths{};
  std::optional<std::vector<evolution::IndividualPtr>> population{};
  std::shared_ptr<system::RundriverRuntimeContext> context{};
  // At most one of the two: given folds, or the fold count for the fold maker.
  std::optional<FoldSets> folds{};
  std::optional<std::int64_t> num_folds{};
  // -1: a seed drawn from 0 to 100000.
  std::int64_t seed = -1;
  std::optional<std::int64_t> num_classes{};
  std::optional<std::string> target{};
  // The base parameters; required with `population`.
  Value param{};
  // The class labels; the fit numbers the classes by their sorted order
  // (ClassOrder). None: the target's distinct values, sorted the same way.
  std::optional<std::vector<std::string>> labels{};
  // Further named values handed to every task ("logger" and "task" are dropped).
  ValueMap kwargs{};
};

// The keyword arguments of fit_transform.
struct StackedFitParams {
  // The caller's own worker count: the pools' share of the host is divided by it.
  std::int64_t max_workers = 1;
  // Progress and abort; none: no progress messages and no abort checks.
  std::shared_ptr<experiment::RundriverTask> task{};
  std::int64_t total_num_models_trained = 0;
  std::int64_t total_num_models_to_train = 1;
  std::string experiment_id{};
};

struct StackedFitResult {
  // Out-of-fold predictions: one row per row of y, `block` columns per model
  // (model m owns columns m*block .. m*block+block-1): the prediction
  // (regression), the second class's probability (two classes) or every
  // class's (more). A row held out by several folds (repeated fold sets)
  // holds the prediction of the last of them; a row no fold held out holds 0.
  framekit::NdArray pred;
  // The target: class codes in the ClassOrder (int64) for a classification,
  // the given y for a regression.
  framekit::NdArray y;
  // How many folds held each row out; the meta learner fits on rows above 0 only.
  std::vector<std::int64_t> coverage;
  std::int64_t block = 1;
};

class StackedBaseModels {
 public:
  // The checks run in this order: the model source (AssertionError "only one
  // of models, population can be provided" / "at least one of models,
  // population must be provided"), ValueError "Only one of folds or num_folds
  // can be given.", AssertionError "cannot provide pipelines and population",
  // "need base parameters", a path count that differs from the model count.
  explicit StackedBaseModels(StackedBaseModelsArgs args);
  // Removes the files this object created (its ownership is never stored,
  // so a record rebuilt by from_value removes nothing) and releases the
  // in-memory library models.
  ~StackedBaseModels();
  StackedBaseModels(const StackedBaseModels&) = delete;
  StackedBaseModels& operator=(const StackedBaseModels&) = delete;

  // Fits every model on every fold. Errors: AssertionError "Response cannot
  // contain missing values"; ValueError "Wrong number of classes in y: ..."
  // or naming a label outside `labels`; AssertionError "invalid values in
  // train w"; a pool with tasks but no workers fails before submitting,
  // naming the pool; "invalid predictions made by %s: preds: %s" for a
  // non-finite prediction of any kind. A user abort seen after a task was
  // counted or submitted, or after the collection, returns no value at once
  // (tasks already submitted are not waited for). The caller's X gains the target column (named `target`) and, with weights,
  // the weight column (named `weight_column`).
  std::optional<StackedFitResult> fit_transform(framekit::Frame& X, const framekit::NdArray& y,
                                 const std::optional<framekit::NdArray>& sample_weight = std::nullopt,
                                 const logging::LoggerArg& logger = nullptr,
                                 const StackedFitParams& params = {});

  // Removes every fitted model file of `models_path`, then every unfitted
  // pipeline file of `unfitted_pipeline_paths` (those a caller handed in
  // too: the record owns them). Safe to call again.
  void remove_models();

  // The pools' result processor: out[res[0]] = res[1] (IndexError for fewer than two).
  static void model_info_assign(Value out, const Value& res);

  // The fitted model of one (fold, model) pair, rebuilt from its stored
  // bytes under `context` (the caller's own; the bytes hold no path).
  std::shared_ptr<models::MainModel> fold_model(
      const TaskKey& key, std::shared_ptr<system::RundriverRuntimeContext> context) const;
  TaskKey key(std::int64_t fold, std::int64_t model) const { return {id, fold, model}; }
  // The fold models in the scoring pipeline, each as a nested pipeline read
  // from `iframe`, and per model and output the mean over the folds:
  // models x block_width() float64 columns in the holdout matrix's layout.
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const;
  // Columns per model in the holdout matrix: 1 up to two classes, else the class count.
  std::int64_t block_width() const;

  // The record as a plain value (what a stored ensemble keeps of it), and back.
  Value to_value() const;
  static std::unique_ptr<StackedBaseModels> from_value(
      const Value& v, std::shared_ptr<system::RundriverRuntimeContext> context);

  // Fields.
  ValueMap kwargs;
  logging::LoggerArg logger{};
  std::optional<std::vector<std::string>> labels;
  ClassOrder class_order;  // set by the fit for a classification
  std::shared_ptr<system::RundriverRuntimeContext> context;
  std::optional<FoldSets> folds;  // dropped by the fit once written
  std::optional<std::int64_t> num_folds;
  std::int64_t seed = -1;
  std::vector<std::shared_ptr<models::MainModel>> models;
  std::vector<std::optional<std::string>> unfitted_pipeline_paths;
  std::vector<std::string> model_names;
  std::string id;
  std::optional<std::string> target;
  std::optional<std::string> weight_column;
  std::optional<std::int64_t> num_classes;
  KeyedList<std::string> models_path;
  KeyedList<std::string> models_type;
  KeyedList<std::string> fitted_cv_models_pickled_bytes;
  std::vector<std::string> all_transformed_features;
  KeyedList<BaseLearnerRecord> model_info;
  Value full_feature_desc = Value::dict();
  std::vector<FoldImportance> ensemble_varimp;
  std::vector<std::string> original_features;
  Value glm = Value::dict();

 private:
  // Files this record wrote (unfitted pipelines, model files): the only ones
  // it removes when it goes, so a record rebuilt from its stored form
  // removes nothing then.
  std::vector<std::string> owned_files_;
  void remove_owned_files();
  StackedBaseModels() = default;
};

// A fold model from the exact bytes of its model file.
std::shared_ptr<models::MainModel> load_fold_model(const std::string& bytes,
                                                   std::shared_ptr<system::RundriverRuntimeContext> context);

// The base-learner task "build_cv_model_stacking_subprocess"; every program
// whose workers fit stacked ensembles calls it once at start-up.
void register_stacking_tasks();

}  // namespace vennelcore::ensemble
