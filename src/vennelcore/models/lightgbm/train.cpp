// The family's training core: the fit of the estimator on data in memory,
// with the feature reduction, the evaluation frame matched by name, the
// developer-only fault injections, two trials (the second with safer
// parameters) and their reproducers, and the fitted state (best iteration,
// total-gain importance).
#include <cmath>
#include <filesystem>

#include "vennelcore/config/config.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/models/lightgbm/messages.h"
#include "vennelcore/models/lightgbm/model.h"
#include "vennelcore/models/lightgbm/reproducer.h"
#include "vennelcore/models/xgboost/fit_steps.h"
#include "vennelcore/models/xgboost/model.h"
#include "vennelcore/pools/guards.h"
#include "vennelcore/storage/remove.h"

namespace vennelcore::models {

namespace fk = framekit;

namespace {

Value lgbm_names_value(const std::vector<std::string>& names) {
  Value::List out;
  for (const std::string& n : names) out.emplace_back(n);
  return Value::list(std::move(out));
}

Value shape_value(std::size_t rows, std::size_t cols) {
  return Value::tuple({Value(static_cast<std::int64_t>(rows)), Value(static_cast<std::int64_t>(cols))});
}

bool any_missing(const fk::NdArray& y) {
  if (y.dtype() == fk::DType::str) {
    for (std::size_t i = 0; i < y.size(); ++i)
      if (!y.str_at(i)) return true;
    return false;
  }
  for (std::size_t i = 0; i < y.size(); ++i)
    if (std::isnan(y.get(i))) return true;
  return false;
}

}  // namespace

// --- the training core ---------------------------------------------------------

LgbFitResult LightGBMModel::fit_lgbm(fk::Frame X_in, const fk::NdArray& y,
                                     const std::optional<fk::NdArray>& sample_weight,
                                     std::optional<std::vector<EvalPair>> eval_set,
                                     const std::optional<std::vector<fk::NdArray>>& sample_weight_eval_set,
                                     const ValueMap& kwargs) {
  VZ_ASSERT(!any_missing(y), "y cannot contain missing values");
  std::optional<fk::Frame> valid_X;
  std::optional<fk::NdArray> valid_y;
  if (eval_set && !eval_set->empty()) {
    valid_X = eval_set->front().X;
    valid_y = eval_set->front().y;
  }
  const std::int64_t reduce_count = reduce_count_of(kwargs);
  ReducedFeatures reduced =
      reduce_features_if_should
          ? reduce_features(X_in, valid_X, params, reduce_count, output_features_to_drop_more,
                            logging::LoggerArg())
          : ReducedFeatures{
                .X = X_in, .valid_X = valid_X, .output_features_to_drop_more = output_features_to_drop_more};
  const fk::Frame X = std::move(reduced.X);
  valid_X = std::move(reduced.valid_X);
  const std::vector<std::string> X_features = X.names();
  if (!transformed_features) transformed_features = X_features;
  feature_names_fitted = X_features;
  // Feature names are user data: the DATA level only; the debug print has the count.
  if (config::config().get("debug_print").truthy())
    logging::loggerdata(nullptr, pyformat(lgb_messages::kFeaturesForModel, lgbm_names_value(X_features)));
  logging::print_debug(
      pyformat(lgb_messages::kFeatureCount, Value(static_cast<std::int64_t>(X_features.size()))));

  std::optional<XgbEvalSet> eval;
  std::optional<fk::NdArray> eval_weight;
  if (valid_X) {
    check_eval_columns(valid_X->names(), X_features);
    eval_set_used_during_fit = true;
    // Columns are read by position: the evaluation frame follows the training order.
    eval = XgbEvalSet{.X = XgbMatrix::from_frame(valid_X->select(std::span<const std::string>(X_features))),
                      .y = *valid_y};
    if (sample_weight_eval_set && !sample_weight_eval_set->empty())
      eval_weight = sample_weight_eval_set->front();
  }
  const std::optional<utils::DataShape> valid_shape =
      valid_X ? std::optional(utils::DataShape{static_cast<std::int64_t>(valid_X->nrows()),
                                               static_cast<std::int64_t>(valid_X->ncols())})
              : std::nullopt;
  // The task's keywords carry the pool's process-to-GPU map.
  assign_cpus_and_gpus(kwargs);
  acquire_gpus_function(
      utils::DataShape{static_cast<std::int64_t>(X.nrows()), static_cast<std::int64_t>(X.ncols())},
      valid_shape);
  lightgbm_params.set("gpu_device_id", params.get("gpu_id", Value(0)));
  lightgbm_params.set("gpu_platform_id", 0);
  const bool verbose_fit = py_less(Value(0), lightgbm_params.get("verbose", Value(-1)));

  // The fault-injection settings are for developers only.
  inject_fit_faults(lgb_messages::kFaultInjection, "prob_segfault_lightgbm", reduce_count);

  const XgbMatrix Xm = XgbMatrix::from_frame(X);
  LgbTrainArgs ta{.sample_weight = sample_weight,
                  .eval_set = eval,
                  .eval_sample_weight = eval_weight,
                  .eval_metric = eval ? eval_metric : Value(),
                  .early_stopping_rounds = std::nullopt,
                  .verbose = verbose_fit,
                  .thread_budget = thread_budget()};
  // The model's own patience (from its parameters); the fit's keyword of
  // that name is not read here.
  if (eval && early_stopping_rounds.is_number()) ta.early_stopping_rounds = early_stopping_rounds.as_int();
  constexpr int kTrials = 2;
  const std::int64_t level = config::config().get_int("debug_tvnmodel_level");
  const bool save_pickle = level >= 2 || config::config().get_bool("hard_asserts");
  // Reproducers hold user data: only ever under the experiment's temporary directory.
  const std::filesystem::path pickle_dir =
      context->tmp_dir.is_string() ? std::filesystem::path(context->tmp_dir.as_string())
                                   : std::filesystem::path(config::load_time().temporary_files_path);
  const auto reproducer = [&](const std::string& which, const LgbLibraryModel* fitted) {
    return pickle_lightgbm(pickle_dir, {.which = which,
                                        .fitted = fitted,
                                        .lightgbm_params = lightgbm_params,
                                        .num_classes = num_classes.is_null() ? 1 : num_classes.as_int(),
                                        .X = &Xm,
                                        .y = &y,
                                        .sample_weight = sample_weight,
                                        .eval_set = eval,
                                        .eval_sample_weight = eval_weight,
                                        .eval_metric = ta.eval_metric,
                                        .early_stopping_rounds = ta.early_stopping_rounds,
                                        .verbose = verbose_fit});
  };
  std::shared_ptr<LgbLibraryModel> est;
  for (int i = 0; i < kTrials; ++i) {
    est = get_model_instance();
    model = est;
    logging::print_debug(pyformat(lgb_messages::kTrialParams, Value(i + 1), Value(kTrials), params));
    logging::print_debug(
        pyformat(lgb_messages::kTrialLightgbmParams, Value(i + 1), Value(kTrials), lightgbm_params));
    try {
      std::string prefit;
      if (save_pickle) prefit = reproducer("prefit", nullptr);
      est->fit(Xm, y, ta);
      if (save_pickle) {
        if (level <= 2) storage::remove(prefit);
        const std::string postfit = reproducer("postfit", est.get());
        if (level <= 2) storage::remove(postfit);
      }
      break;
    } catch (const std::exception& e) {
      // Shapes only: the rows are user data.
      logging::print_debug(pyformat(lgb_messages::kFailure, Value(std::string(e.what()))));
      logging::print_debug(lightgbm_params);
      logging::print_debug(pyformat(lgb_messages::kFailureShapes, shape_value(X.nrows(), X.ncols()),
                                    Value(static_cast<std::int64_t>(y.size())),
                                    valid_X ? shape_value(valid_X->nrows(), valid_X->ncols()) : Value(),
                                    valid_y ? Value(static_cast<std::int64_t>(valid_y->size())) : Value()));
      if (i == kTrials - 1) {
        free_gpu();
        throw;
      }
      lightgbm_params.set("subsample_freq", 1);
      lightgbm_params.set("min_child_samples", 1);
      lightgbm_params.set("min_data_in_bin", 1);
      lightgbm_params.set("subsample", 1.0);
      if (std::string_view(e.what()).find(lgb_messages::kNoneNotIterable) != std::string_view::npos) {
        const std::int64_t k = num_classes.is_null() ? 1 : num_classes.as_int();
        lightgbm_params.set("objective", k == 1 ? "regression" : k == 2 ? "binary" : "multiclass");
      }
    }
  }
  // The map records the threads the trees were grown on: the booster's n_jobs
  // under the task's thread budget, one for a fit too small to share them.
  params.set("n_jobs", static_cast<std::int64_t>(est->estimator().fit_threads()));
  lightgbm_params.set("n_estimators", params.get("n_estimators", Value(100)));
  lightgbm_feature_importances = est->feature_importance_gain(X_features);
  lightgbm_params.set("device_type", "cpu");
  // Without early stopping: the rounds trained plus one (a prediction asked
  // for more rounds than there are uses them all).
  best_ntree_limit = est->best_iteration().value_or(est->current_iteration() + 1);
  best_iterations = best_ntree_limit;
  calc_imp();
  LgbFitResult r;
  r.model = est;
  r.lightgbm_params = lightgbm_params;
  r.feature_importances = feature_importances;
  r.best_ntree_limit = *best_ntree_limit;
  r.best_iterations = *best_iterations;
  r.output_features_to_drop_more = output_features_to_drop_more;
  r.feature_names_fitted = feature_names_fitted;
  return r;
}

}  // namespace vennelcore::models
