#pragma once
// LightGBMModel: the "lightgbm" family on the model base. Construction
// transcribes the engine's parameters into the LightGBM record
// (transcribe.h) and completes it with the estimator's full parameter set
// (full_params.h); the fit trains the family's estimator (library_model.h)
// in the calling process or, with `xgb_in_subprocess`, as the one task of a
// one-task pool that receives its data as files in the context's working
// directory and answers with a result file; a failed first trial is retried
// once with safer parameters. The fitted state is LightGBM's: the best
// iteration, the total gain of every training column, predictions with
// `num_iteration`, margins and contributions.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/value.h"
#include "vennelcore/models/base/main_model.h"
#include "vennelcore/models/lightgbm/library_model.h"
#include "vennelcore/models/lightgbm/transcribe.h"
#include "vennelcore/models/xgboost/fit_route.h"

namespace vennelcore::models {

// The eight values of one fit. In file form (a worker fit's answer) the
// estimator travels as its bytes, the importance table as its gains and the
// GPU slots stay with the worker (this build holds none).
struct LgbFitResult {
  std::shared_ptr<LgbLibraryModel> model{};
  std::optional<std::string> model_bytes{};
  Value lightgbm_params{};
  Value feature_importances{};
  std::int64_t best_ntree_limit = 0;
  std::int64_t best_iterations = 0;
  std::vector<std::string> output_features_to_drop_more{};
  Names feature_names_fitted{};
  std::unique_ptr<GpuSlots> acquired_gpus{};

  Value to_value() const;
  // ValueError "not enough values to unpack" unless `v` holds eight entries.
  static LgbFitResult from_value(const Value& v);
};

class LightGBMModel : public MainModel {
 public:
  // `kwargs` is the model parameter map (it must hold "n_gpus").
  LightGBMModel(std::shared_ptr<system::RundriverRuntimeContext> context,
                const std::optional<std::string>& unfitted_pipeline_path = std::nullopt,
                Names transformed_features = std::nullopt, const ValueMap& kwargs = {});

  std::string class_name() const override { return "LightGBMModel"; }
  bool is_vaz_model() const override { return true; }
  bool has_pred_contribs() const override { return true; }
  bool has_output_margin() const override { return true; }
  // The scoring pipeline: the fitted feature pipeline, zeros for fitted
  // features the frame lacks, the booster's raw scores, then the link.
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override;

  // Transcribes `params` (the model's own map when nullptr) and sets the
  // transcription's fields; nothing changes when it fails.
  void transcribe_params(Value* params = nullptr);
  // Replaces lightgbm_params by its full parameter set.
  void get_model_fullparams();
  // A new unfitted estimator of lightgbm_params; the record takes the
  // estimator's report and params "max_leaves" its leaf count.
  std::shared_ptr<LgbLibraryModel> get_model_instance();
  // The estimator, rebuilt once from model_bytes when needed.
  std::shared_ptr<LgbLibraryModel> get_lgb_model();

  void switch_to_cpu(Value& params) override;
  void switch_to_gpu(Value& params) override;

  framekit::NdArray predict_internal_booster(const framekit::Frame& X, bool proba, ValueMap kwargs) override;
  framekit::NdArray predict_internal_lightgbm(const framekit::Frame& X, bool proba, ValueMap kwargs);
  // The number of rounds a prediction uses: best_iterations, or with
  // `fast_approx` best_ntree_limit - 1 up to 200 (0: every round).
  std::int64_t num_iteration(bool fast_approx) const;

  // Builds feature_importances from lightgbm_feature_importances.
  void calc_imp();

  std::optional<LgbFitResult> fit_lgb_from_dt_or_paths(BoosterFitInputs in, ValueMap kwargs);
  LgbFitResult fit_lgbm(framekit::Frame X, const framekit::NdArray& y,
                        const std::optional<framekit::NdArray>& sample_weight,
                        std::optional<std::vector<EvalPair>> eval_set,
                        const std::optional<std::vector<framekit::NdArray>>& sample_weight_eval_set,
                        const ValueMap& kwargs);

  // "LGBM_" and five lower-case hexadecimal digits of a random UUID of its
  // own (not the base's `uuid`): names this model object.
  std::string id;

  // Fields of the transcription.
  Value lightgbm_params;
  std::string tmp_dir = "./";
  bool silent = true;
  Value eval_metric;
  Value early_stopping_rounds;
  // Set by a fit in this process only.
  std::optional<std::vector<double>> lightgbm_feature_importances;
  // The best iteration count of a fit in a worker.
  std::optional<std::int64_t> optimal_n_estimators;

  template <class Archive>
  void save(Archive& ar) const;
  template <class Archive>
  void load(Archive& ar);

 protected:
  LightGBMModel() = default;
  friend class cereal::access;

  void _fit(const framekit::Frame& X, const framekit::NdArray& y, const FitArgs& args,
            ValueMap& kwargs) override;
  std::shared_ptr<LibraryModel> model_from_bytes(const std::string& bytes) const override;

 private:
  void apply(LgbTranscription t);
  bool work_in_process() const;
  void load_library_here();
  void adopt(LgbFitResult r);
};

// The factory "LightGBMModel" of the model catalogue and the family's
// worker tasks (its fit from hand-off files, its worker prediction). Every
// program calls it once at start-up.
void register_lightgbm_model();
// The family's operation for worker predictions.
void register_lightgbm_predict_ops();

}  // namespace vennelcore::models

CEREAL_SPECIALIZE_FOR_ALL_ARCHIVES(vennelcore::models::LightGBMModel,
                                   cereal::specialization::member_load_save);
