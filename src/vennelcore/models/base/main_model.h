#pragma once
// The base of every single model of the engine: the record a model carries
// through its life (parameters, run-time context, the library model live and
// as bytes, the feature pipeline unfitted, fitted and live, the feature
// lists fixed by fit, timings, GPU slots), fitting through the feature
// pipeline, prediction through it with its self-checks, and the emptying
// and refilling of a record around a hand-over to a worker.
//
// A family derives from MainModel and replaces `_fit`, `predict_internal_booster`
// and the capability answers; nothing else.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <cereal/access.hpp>

#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/value.h"
#include "vennelcore/models/base/model_seams.h"
#include "vennelcore/system/runtime_context.h"
#include "vennelcore/utils/thread_counts.h"

namespace vennelcore::models {

using Names = std::optional<std::vector<std::string>>;

// GPU slots held for one fit (the allocator's AcquireGPUs record).
class GpuSlots {
 public:
  virtual ~GpuSlots() = default;
  // The first slot's GPU id (0 when the experiment has none).
  virtual std::int64_t first_gpu_id() const = 0;
  // Releases the slots (AcquireGPUs.delete); called again only after a
  // release that failed.
  virtual void release() = 0;
};
using AcquireGpusFn = std::function<std::unique_ptr<GpuSlots>(
    std::int64_t n_gpus, const std::optional<std::string>& experiment_id,
    const std::optional<utils::DataShape>& train_shape, const std::optional<utils::DataShape>& valid_shape)>;
// The GPU allocator installs this at start-up; the default takes no slot
// (first id 0), as on a host without GPUs.
void set_acquire_gpus_hook(AcquireGpusFn fn);
// Slots from the installed allocator; blocks until they are held.
std::unique_ptr<GpuSlots> acquire_gpu_slots(std::int64_t n_gpus,
                                            const std::optional<std::string>& experiment_id,
                                            const std::optional<utils::DataShape>& train_shape,
                                            const std::optional<utils::DataShape>& valid_shape);

// The seven heavy fields moved out before a hand-over.
struct StateBackup {
  std::shared_ptr<LibraryModel> model;
  std::optional<std::string> model_bytes;
  Value feature_importances;
  std::optional<std::string> unfitted_pipeline_bytes;
  std::optional<std::string> fitted_pipeline_bytes;
  std::shared_ptr<FeaturePipeline> pipeline;
  Value full_feature_desc;
};

// An evaluation pair (features, target).
struct EvalPair {
  framekit::Frame X;
  framekit::NdArray y;
};

struct FitArgs {
  std::optional<framekit::NdArray> sample_weight{};
  std::optional<std::vector<EvalPair>> eval_set{};
  std::optional<std::vector<framekit::NdArray>> sample_weight_eval_set{};
  std::optional<framekit::Frame> predict_another_valid{};
  bool predict_on_valid = false;
  Value eval_metric{};
  Value early_stopping_rounds{};
  Value early_stopping_threshold{};
  Value early_stopping_limit{};
  bool verbose = false;
  Value output_features_to_drop_more{};
  // Further keyword arguments handed down to the pipeline and `_fit`.
  ValueMap kwargs{};
};

class MainModel : public core::ValueObject, public vexo::VexoExporter {
 public:
  // `kwargs` is copied: the construction steps never reach the caller's map.
  MainModel(std::shared_ptr<system::RundriverRuntimeContext> context,
            const std::optional<std::string>& unfitted_pipeline_path = std::nullopt,
            Names transformed_features = std::nullopt, const ValueMap& kwargs = {});
  virtual ~MainModel() = default;
  MainModel(const MainModel&) = delete;
  MainModel& operator=(const MainModel&) = delete;

  // Python's class name, as messages print it.
  virtual std::string class_name() const { return "MainModel"; }
  // One of the engine's own model classes (the families); the bare base is not.
  virtual bool is_vaz_model() const { return false; }
  // The kind of worker pool a stacked fit runs the model in: "XGB" for the
  // XGBoost family (GLM included), "LGBM" for LightGBM and RuleFit, "TF" for
  // the networks, "OTHER" for the rest. The default reads the class's
  // lineage in the model catalogue, so a family needs no override.
  virtual std::string pool_kind() const;
  // A linear model's coefficients, one block per class, each in the order
  // of `feature_names_fitted`; none for every other model. Read by the
  // stacked ensemble's coefficient tables.
  virtual std::optional<std::vector<double>> coef() const { return std::nullopt; }

  // A model inside a Value (a task's argument to a worker) prints as the
  // object it is; the saved form (model_serialize.cpp) keeps every field
  // but the live library model and pipeline (saved as their bytes), the
  // GPU slots and the task handle, which belong to one process.
  std::string type_name() const override { return class_name(); }
  std::string repr() const override;
  template <class Archive>
  void save(Archive& ar) const;
  template <class Archive>
  void load(Archive& ar);
  // The byte length of the record's saved form, and of each field of it on
  // its own, in the order the constructor and fit first set the fields.
  std::size_t saved_size() const;
  std::vector<std::pair<std::string, std::size_t>> saved_field_sizes() const;

  // Library-model bytes.
  std::shared_ptr<LibraryModel> get_model();
  // The library model from a model file (its bytes, or none, as the
  // worker hand-over writes it); `model_bytes` stays as it was.
  std::shared_ptr<LibraryModel> get_model_from_path(const std::string& model_path);
  std::optional<std::string> save_model();
  std::optional<std::string> save_only_bytes_model();
  // Scoring-pipeline export (VexoExporter::write_to_vexo): the model's
  // feature pipeline, then the model; the base refuses with
  // NotImplementedError.

  // Hand-over to a worker.
  StateBackup backup_and_clear_state();
  void restore_state(StateBackup backup);
  void get_features_from_bytes();

  // Fits the feature pipeline (when the record holds one), then the library
  // model through `_fit`. Returns the names memory-driven reduction dropped.
  Value fit(const framekit::Frame& X, const framekit::NdArray& y, FitArgs args = {});

  framekit::NdArray check_preds(const framekit::NdArray& preds, const framekit::Frame& X,
                                const ValueMap& kwargs);
  framekit::NdArray predict(const framekit::Frame& X, bool output_margin = false, bool pred_contribs = false,
                            ValueMap kwargs = {});
  framekit::NdArray predict_proba(const framekit::Frame& X, bool output_margin = false,
                                  bool pred_contribs = false, ValueMap kwargs = {});
  framekit::NdArray predict_driver(const framekit::Frame& X, bool proba, bool output_margin,
                                   bool pred_contribs, ValueMap kwargs);
  // The same for the rows of a frame file (opened once, with storage's
  // retries): its check row is row 0, and the one-row pipeline check is
  // left out.
  framekit::NdArray predict(const std::filesystem::path& X, bool output_margin = false,
                            bool pred_contribs = false, ValueMap kwargs = {});
  framekit::NdArray predict_proba(const std::filesystem::path& X, bool output_margin = false,
                                  bool pred_contribs = false, ValueMap kwargs = {});
  framekit::NdArray predict_driver(const std::filesystem::path& X, bool proba, bool output_margin,
                                   bool pred_contribs, ValueMap kwargs);

  // Booster prediction step: library prediction, then post-processing.
  virtual framekit::NdArray predict_internal_booster(const framekit::Frame& X, bool proba, ValueMap kwargs);
  framekit::NdArray predict_internal(const framekit::Frame& X, bool proba, const ValueMap& kwargs);
  // A two-dimensional array of features (rows by position, columns in the
  // order of `feature_names_fit`) as the frame the internal steps take; a
  // width other than the fitted feature count is a ValueError.
  framekit::Frame array_frame(const framekit::NdArray& X) const;
  framekit::NdArray predict_internal(const framekit::NdArray& X, bool proba, const ValueMap& kwargs);
  framekit::NdArray predict_internal_fixup(framekit::NdArray preds, bool proba, const ValueMap& kwargs) const;
  framekit::NdArray preds_reshape(const framekit::NdArray& preds, bool proba, bool pred_contribs,
                                  bool output_margin) const;

  // Devices.
  virtual void switch_to_cpu(Value& params);
  virtual void switch_to_gpu(Value& params);
  // Settles `gpu_id` (0 when missing; from the process-to-GPU map
  // "worker_pids" of `kwargs` unless the locking is "global") and `n_gpus`
  // from `params`; "worker_pids" leaves `params`. At construction `kwargs`
  // is `params` itself; a fit passes the keyword map its task started with.
  void assign_cpus_and_gpus(const ValueMap& kwargs);
  void acquire_gpus_function(const std::optional<utils::DataShape>& train_shape,
                             const std::optional<utils::DataShape>& valid_shape);
  void free_gpu();
  // free_gpu, handing back the allocation it released (a later release of
  // it frees nothing); none when none was held.
  std::unique_ptr<GpuSlots> free_gpu_keeping_record();

  virtual bool has_pred_contribs() const { return false; }
  virtual bool has_output_margin() const { return false; }
  // The same map object as the model's parameters.
  Value& get_params() { return params; }
  const Names& orig_feature_names() const { return orig_cols; }
  const Names& feature_names() const { return transformed_features; }
  virtual Names feature_names_fit() const;
  // feature_names_fit, shared: a model that keeps them shared already (a
  // loaded booster's) hands them out without a copy at every prediction.
  virtual std::shared_ptr<const Names> kept_feature_names_fit() const {
    return std::make_shared<const Names>(feature_names_fit());
  }

  // Adopts `myp` (the same map object) as params after narrowing it for a
  // feature-selection fit.
  void override_gbm_params(Value& myp, const utils::DataShape& train_shape, std::int64_t accuracy,
                           std::int64_t time_tolerance, std::int64_t interpretability);

  // Fields, in the order the constructor sets them.
  Value task;
  std::optional<std::string> experiment_id;
  std::shared_ptr<system::RundriverRuntimeContext> context;
  Value params;
  bool verbose = false;
  std::optional<std::int64_t> best_ntree_limit;
  std::optional<std::int64_t> best_iterations;
  bool eval_set_used_during_fit = false;
  std::shared_ptr<LibraryModel> model;
  bool did_get_model = false;
  Value feature_importances;
  Value scaler;
  std::string uuid;
  Names orig_cols;
  Value dtypes;
  std::optional<std::string> model_bytes;
  bool fitted = false;
  Names feature_names_fitted;
  std::optional<utils::DataShape> X_shape;
  Value full_feature_desc;
  Names pipe_original_features;
  std::optional<std::string> feature_names_tuple_file;
  std::optional<std::string> unfitted_pipeline_bytes;
  std::optional<std::string> fitted_pipeline_bytes;
  std::shared_ptr<FeaturePipeline> pipeline;
  Names transformed_features;
  std::vector<std::string> output_features_to_drop_more;
  double pipe_time = 0;
  double pipe_fit_time = 0;
  double time_fit = 0;
  double time_predict = 0;
  std::int64_t n_gpus = 0;
  std::unique_ptr<GpuSlots> acquired_gpus;
  Value num_classes;
  Value labels;
  Value random_state = 42;
  bool reduce_features_if_should = true;
  // Added by fit.
  Names actual_orig_cols;
  std::optional<framekit::NdArray> preds;

 protected:
  // An empty record, filled by loading.
  MainModel() = default;
  friend class cereal::access;

  // The family's training step; the base refuses.
  virtual void _fit(const framekit::Frame& X, const framekit::NdArray& y, const FitArgs& args,
                    ValueMap& kwargs);
  // Rebuilds the family's library model from its bytes; the base refuses.
  virtual std::shared_ptr<LibraryModel> model_from_bytes(const std::string& bytes) const;

 private:
  // The self-checks of the prediction driver under `hard_asserts`: one row
  // through the pipeline, and one row through the booster step.
  static Value row_text(const framekit::Frame& X, std::size_t r);
  static void check_one_row_transform(const framekit::Frame& raw, const framekit::Frame& X_dt1,
                                      const framekit::Frame& X_dt);
  // Contributions sum to the raw margins (hard_asserts): per row and class,
  // as the library gives them (before the repair to `feature_names`).
  void check_contrib_sums(const framekit::Frame& X, bool proba, const ValueMap& kwargs,
                          const framekit::NdArray& contribs);
  // The same on what the driver returns (after the repair), against the
  // margins of the booster step.
  void check_contrib_sums_after(const framekit::Frame& X, bool proba, const ValueMap& kwargs,
                                const framekit::NdArray& contribs);
  // The driver on rows read from a file (`from_path`: check row 0, no
  // one-row pipeline check) or handed over as a frame.
  framekit::NdArray drive(const framekit::Frame& X, bool from_path, bool proba, bool output_margin,
                          bool pred_contribs, ValueMap kwargs);
  framekit::NdArray finish_predict(const framekit::NdArray& p, const framekit::Frame& X,
                                   const ValueMap& kwargs);
  std::int64_t num_classes_or(std::int64_t fallback) const;
};

}  // namespace vennelcore::models

// A model is a ValueObject, whose free `serialize` would also match: the
// models' own save and load are the ones to use.
CEREAL_SPECIALIZE_FOR_ALL_ARCHIVES(vennelcore::models::MainModel, cereal::specialization::member_load_save);
