#pragma once
// XGBoostModel: the engine's model on the XGBoost tree boosters ("gbtree",
// "dart"), on the model base. Construction transcribes the engine's model
// parameters into the library's (depth and leaves by grow policy, class
// count, tree method by GPU count) and loads the library where the process
// may hold it; the fit runs in the calling process or, with
// `xgb_in_subprocess`, in a one-task worker that receives its data as files
// in the context's working directory and answers with a result file; the
// prediction takes the same route and trims the input to the booster's
// features (on a new view: the caller's frame is never changed).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/value.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/models/base/main_model.h"
#include "vennelcore/models/xgboost/estimator.h"
#include "vennelcore/models/xgboost/fit_route.h"
#include "vennelcore/models/xgboost/library_model.h"

namespace vennelcore::models {

// The result of one fit, seven fields in this order. In file form (a worker
// fit's answer) the model travels as its bytes and the GPU slots stay with
// the worker (this build holds none).
struct XGBoostFitResult {
  std::shared_ptr<XgbLibraryModel> model{};
  std::optional<std::string> model_bytes{};
  Value scaler{};
  std::int64_t best_ntree_limit = 0;
  std::int64_t best_iterations = 0;
  std::vector<std::string> output_features_to_drop_more{};
  Names feature_names_fitted{};
  std::unique_ptr<GpuSlots> acquired_gpus{};

  // The seven-tuple of the file form (model as bytes, slots as None).
  Value to_value() const;
  // ValueError "not enough values to unpack" unless `v` holds seven entries.
  static XGBoostFitResult from_value(const Value& v);
};

// Memory-driven feature reduction ahead of a library fit: the reduced
// training and validation frames and the list of dropped features. The
// training helpers install it; the default keeps every feature.
struct ReducedFeatures {
  framekit::Frame X;
  std::optional<framekit::Frame> valid_X;
  std::vector<std::string> output_features_to_drop_more;
};
using ReduceFeaturesFn = std::function<ReducedFeatures(
    const framekit::Frame& X, const std::optional<framekit::Frame>& valid_X, const Value& model_params,
    std::int64_t reduce_count, const std::vector<std::string>& output_features_to_drop_more,
    const logging::LoggerArg& logger)>;
// nullptr restores the default.
void set_reduce_features_hook(ReduceFeaturesFn fn);
// The installed reduction, or the frames unchanged.
ReducedFeatures reduce_features(const framekit::Frame& X, const std::optional<framekit::Frame>& valid_X,
                                const Value& model_params, std::int64_t reduce_count,
                                const std::vector<std::string>& output_features_to_drop_more,
                                const logging::LoggerArg& logger);

// The thread count the current task may use (the pools' thread budget,
// installed at start-up); without it fits take the map's n_jobs and
// reloaded models predict on max_threads().
using ThreadBudgetFn = std::function<std::int64_t()>;
// nullptr removes the hook.
void set_thread_budget_hook(ThreadBudgetFn fn);
std::optional<std::int64_t> thread_budget();

// The inputs of a linear-booster fit as the XGBoost fit prepared them: the
// features after any memory-driven reduction, the first evaluation pair with
// its columns in the training order, and the fit's own options.
struct LinearFitInputs {
  const framekit::Frame& X;
  const framekit::NdArray& y;
  const std::optional<framekit::NdArray>& sample_weight;
  std::optional<std::vector<EvalPair>> eval_set{};
  std::vector<framekit::NdArray> sample_weight_eval_set{};
  Value eval_metric{};
  // Set only when an evaluation set is given too.
  std::optional<std::int64_t> early_stopping_rounds{};
  // The least improvement a round must make to count under early stopping.
  std::optional<double> early_stopping_threshold{};
  std::optional<std::string> tmp_dir{};
  // The fit's try (its `reduce_count`), for the fault injection's draw.
  std::int64_t reduce_count = 0;
};

class XGBoostModel : public MainModel {
 public:
  // `kwargs` is the model parameter map (it must hold "n_gpus"); "booster"
  // becomes "gbtree" unless it names "dart".
  XGBoostModel(std::shared_ptr<system::RundriverRuntimeContext> context,
               const std::optional<std::string>& unfitted_pipeline_path = std::nullopt,
               Names transformed_features = std::nullopt, const ValueMap& kwargs = {});

  std::string class_name() const override { return "XGBoostModel"; }
  bool is_vaz_model() const override { return true; }
  bool has_pred_contribs() const override { return true; }
  bool has_output_margin() const override { return true; }

  // Transcribes `params` (the model's own map when nullptr) in place and
  // sets learning_rate and, when unknown, num_classes. A failure leaves the
  // steps before it done.
  virtual void transcribe_params(Value* params = nullptr);
  // Cleans up the model's map and checks its tree shape.
  virtual void check_consistency();

  void switch_to_cpu(Value& params) override;
  void switch_to_gpu(Value& params) override;
  // The result processor of the one-task fit pool: `res` becomes out[0].
  static void assign(Value& out, const Value& res);

  // The booster's feature names (through a worker where this process must
  // not hold the library), or transformed_features when no model exists there.
  Names feature_names_fit() const override;
  std::shared_ptr<const Names> kept_feature_names_fit() const override;
  // The fitted feature pipeline (when the model holds one), casts to the
  // declared types, all features as float32 (a booster feature no column
  // gives is 0), the booster, its margins as float64 and the link: softmax
  // over the classes, the sigmoid of a binary problem, or a regression's
  // inverse target transform.
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override;
  // The library model, rebuilt from its bytes when needed; the fitted
  // pipeline is rebuilt on the way.
  std::shared_ptr<XgbLibraryModel> get_xgb_model();

  framekit::NdArray predict_internal_booster(const framekit::Frame& X, bool proba, ValueMap kwargs) override;
  // The prediction proper, in this process.
  framekit::NdArray predict_internal_xgboost(const framekit::Frame& X, bool proba, ValueMap kwargs);

  // The fit routine: in process (no model_path) it returns the result; on
  // the worker path it writes the result in file form to model_path.
  std::optional<XGBoostFitResult> fit_xgb_from_dt_or_paths(BoosterFitInputs in, ValueMap kwargs);
  // The library fit of a built estimator; returns the dropped features and
  // the fitted names (also kept in feature_names_fitted). `max_nthread`: the
  // threads the fit may take up of its pool's idle workers (XgbFitArgs).
  std::pair<std::vector<std::string>, std::vector<std::string>> xgboost_model_fit(
      XgbEstimator& model, Value& scaler, Value& params, const framekit::Frame& X, const framekit::NdArray& y,
      const std::optional<framekit::NdArray>& sample_weight, const std::optional<std::string>& tmp_dir,
      const logging::LoggerArg& logger, std::optional<std::vector<EvalPair>>& eval_set,
      const std::optional<std::vector<framekit::NdArray>>& sample_weight_eval_set, ValueMap kwargs,
      int max_nthread = 0);

  // The linear booster's fit, which the GLM family replaces with its
  // regularisation path: fits `est`, sets `scaler` and returns the boosting
  // rounds the fit reports. The tree model has no linear fit.
  virtual std::int64_t gblinear_fit(XgbEstimator& est, Value& scaler, Value& params,
                                    const LinearFitInputs& in);
  // The features a linear booster predicts from (the GLM family imputes and
  // scales them as its fit did); unchanged here, which a model holding a
  // scaler refuses.
  virtual framekit::Frame linear_predict_inputs(const framekit::Frame& X) const;

  // X without the columns the booster does not know, the others in X's
  // order, on a new view (the caller's frame keeps every column).
  framekit::Frame drop_to_be_consistent(const framekit::Frame& X) const;

  // An "auc"/"aucpr" evaluation metric becomes "logloss" in the keyword map,
  // on the estimator (when given) and in the parameter map.
  static void revert_eval_metric(ValueMap& kwargs, XgbEstimator* model, Value& params);
  // Prepares the estimator's booster for prediction here: the GPU predictor
  // when the experiment has GPUs, the estimator was fitted with some
  // ("n_gpus" of its kwargs) and `use_gpu_for_prediction` is on, with slots
  // taken for `experiment_id` under the "global" locking (the caller releases
  // them; none otherwise); else the CPU predictor, and an estimator rebuilt
  // from its bytes here loses the GPU settings of its fit and predicts on the
  // engine's threads, or one for a prediction of few rows (`train_shape`:
  // the shape of the rows to predict).
  std::unique_ptr<GpuSlots> restore_booster_params(XgbEstimator& model,
                                                   const std::optional<std::string>& experiment_id,
                                                   const std::optional<utils::DataShape>& train_shape = std::nullopt,
                                                   const std::optional<utils::DataShape>& valid_shape = std::nullopt);

  // The learning rate of the map (1 without one), set by the transcription.
  Value learning_rate = 1.0;
  // The best iteration count of a fit in a worker.
  std::optional<std::int64_t> optimal_n_estimators;

  template <class Archive>
  void save(Archive& ar) const;
  template <class Archive>
  void load(Archive& ar);

 protected:
  XGBoostModel() = default;
  friend class cereal::access;
  // For a family built on this model (the GLM): the map keeps its booster,
  // and the family's constructor runs its own consistency check afterwards
  // (a virtual call from here would reach this class's check), then
  // load_library_where_allowed.
  struct FamilyConstruction {};
  // Loads the library into this process unless it created the model's
  // context and `xgb_in_subprocess` is on, or the library is loaded already.
  void load_library_where_allowed();
  // True when XGBoost work runs in this process (the route rule).
  bool work_in_process() const;
  XGBoostModel(FamilyConstruction, std::shared_ptr<system::RundriverRuntimeContext> context,
               const std::optional<std::string>& unfitted_pipeline_path, Names transformed_features,
               const ValueMap& kwargs);

  void _fit(const framekit::Frame& X, const framekit::NdArray& y, const FitArgs& args,
            ValueMap& kwargs) override;
  std::shared_ptr<LibraryModel> model_from_bytes(const std::string& bytes) const override;

 private:
  // Sets the GPU count in the field and both maps and transcribes the maps.
  void switch_device(Value& map, std::int64_t gpus);
  void adopt(XGBoostFitResult res);
};

// A ready-made model (an XGBoostModelDefaultsQuick) with the quick defaults
// of the parameter policy for the class count and knobs (seed 1234); `extra`
// entries replace the defaults.
std::unique_ptr<XGBoostModel> make_xgboost_model_defaults_quick(
    std::shared_ptr<system::RundriverRuntimeContext> context, std::int64_t num_classes,
    const std::optional<std::string>& booster = std::nullopt, std::int64_t seed = 1234,
    std::int64_t accuracy = 5, std::int64_t time_tolerance = 5, std::int64_t interpretability = 5,
    const ValueMap& extra = {}, const std::optional<std::string>& unfitted_pipeline_path = std::nullopt,
    Names transformed_features = std::nullopt);

// The factories "XGBoostModel", "GBMModel" and "XGBoostModelDefaultsQuick"
// of the model catalogue, the worker tasks of
// the family and of the base's worker prediction. Every program calls it
// once at start-up (workers find the tasks by name).
void register_xgboost_model();

}  // namespace vennelcore::models

CEREAL_SPECIALIZE_FOR_ALL_ARCHIVES(vennelcore::models::XGBoostModel,
                                   cereal::specialization::member_load_save);
