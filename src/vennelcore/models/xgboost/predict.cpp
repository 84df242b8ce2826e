// The XGBoost model's prediction: the route (here or in a one-task worker)
// and the prediction proper (features trimmed to the booster's, booster
// prepared, tree limit and contribution options, batched library call).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/logging/settings.h"
#include "vennelcore/models/training/debug_reproducer.h"
#include "vennelcore/models/xgboost/booster_sub.h"
#include "vennelcore/models/xgboost/kwargs.h"
#include "vennelcore/models/xgboost/messages.h"
#include "vennelcore/models/xgboost/model.h"
#include "vennelcore/pools/guards.h"

namespace vennelcore::models {

namespace fk = framekit;

inline constexpr std::string_view kPredictXgboostOp = "XGBoostModel._predict_internal_xgboost";

namespace {

fk::NdArray predict_xgboost_op(MainModel& m, const fk::Frame& X, bool proba, ValueMap kwargs) {
  auto* x = dynamic_cast<XGBoostModel*>(&m);
  if (!x) throw TypeError(m.class_name() + " is not an XGBoost model");
  return x->predict_internal_xgboost(X, proba, std::move(kwargs));
}

// A booster fitted on fewer threads than the task's budget (its rows kept
// no more busy) predicts on the budget for the scope's life and then gets
// its fit's count back, so that its settings stay as the fit left them. The
// library sums each row's trees in tree order on whichever thread takes the
// row, so the thread count never changes a value.
class BudgetThreads {
 public:
  BudgetThreads(XgbEstimator& est, std::size_t rows) {
    const Value n_jobs = est.attribute("n_jobs");
    const std::optional<std::int64_t> budget = thread_budget();
    if (single_thread_prediction(rows) || !budget || !n_jobs.is_int() || n_jobs.as_int() <= 0 ||
        *budget <= n_jobs.as_int())
      return;
    booster_ = &est.get_booster();
    fit_n_jobs_ = n_jobs;
    booster_->set_param("n_jobs", Value(*budget));
  }
  ~BudgetThreads() {
    if (!booster_) return;
    try {
      booster_->set_param("n_jobs", fit_n_jobs_);
    } catch (...) {
    }
  }
  BudgetThreads(const BudgetThreads&) = delete;
  BudgetThreads& operator=(const BudgetThreads&) = delete;

 private:
  XgbBooster* booster_ = nullptr;
  Value fit_n_jobs_;
};

}  // namespace

void register_xgboost_predict_ops() {
  static constexpr BoosterPredictOpEntry kOps[] = {
      {.name = kPredictXgboostOp, .fn = predict_xgboost_op},
  };
  register_booster_predict_ops(kOps);
}

fk::NdArray XGBoostModel::predict_internal_booster(const fk::Frame& X, bool proba, ValueMap kwargs) {
  // A line print_debug would drop (its gate is the logging settings') is
  // not built: a scored row asks the system for no process id.
  if (logging::logging_settings()->debug_print)
    logging::print_debug(
        pyformat(xgb_messages::kPredictPid, Value(class_name()), Value(static_cast<std::int64_t>(::getpid()))));
  VZ_ASSERT(best_ntree_limit.has_value() && *best_ntree_limit > 0, "");
  if (work_in_process()) return predict_internal_xgboost(X, proba, std::move(kwargs));
  pools::check_no_xgboost_or_lightgbm("xgb");
  return predict_internal_booster_sub(*this, kPredictXgboostOp, X, proba, kwargs);
}

fk::NdArray XGBoostModel::predict_internal_xgboost(const fk::Frame& X, bool proba, ValueMap kwargs) {
  const std::shared_ptr<XgbLibraryModel> lib = get_xgb_model();
  const Value pred_contribs = kwargs.at("pred_contribs");
  const Value output_margin = kwargs.at("output_margin");
  VZ_ASSERT(pred_contribs.is_bool(), "");
  VZ_ASSERT(output_margin.is_bool(), "");
  KwargsPreXgboost(kwargs).pop();
  XgbEstimator& est = lib->estimator();
  // Only the linear booster (a family of its own) scales its inputs, all of
  // them, before they are cut to the booster's features.
  std::optional<fk::Frame> scaled;
  if (est.booster() == Value("gblinear") || !scaler.is_null()) {
    const auto t0 = std::chrono::steady_clock::now();
    scaled = linear_predict_inputs(X);
    if (!scaler.is_null())
      logging::print_debug(
          pyformat(xgb_messages::kTimingScaling,
                   Value(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count())));
  }
  const fk::Frame P = drop_to_be_consistent(scaled ? *scaled : X);
  scaled.reset();
  pools::note_library_loaded(pools::BoostingLibrary::xgboost);
  struct Release {
    std::unique_ptr<GpuSlots> slots;
    ~Release() {
      if (slots) slots->release();
    }
  } release{restore_booster_params(
      est, experiment_id,
      utils::DataShape{static_cast<std::int64_t>(P.nrows()), static_cast<std::int64_t>(P.ncols())})};
  // With model debugging on, a record of exactly what the library is asked
  // (the input as prepared for it); a successful prediction removes it.
  std::optional<std::string> path_pickle;
  if (reproducers_on())
    path_pickle = pickle_model({.which = "predict",
                                .tmp_dir = context->working_dir,
                                .model_bytes = est.to_bytes(),
                                .sample_weight = std::nullopt,
                                .params = est.get_params(),
                                .scaler = Value(),
                                .X = &P,
                                .y = std::nullopt,
                                .proba = Value(proba)},
                               kwargs);
  const Value* fast_v = kwargs.find("fast_approx");
  const bool fast = fast_v && fast_v->truthy();
  kwargs.erase("fast_approx");
  std::int64_t ntree = *best_ntree_limit;
  if (fast) {
    ntree = std::min<std::int64_t>(ntree, 200);
    kwargs.set("approx_contribs", pred_contribs);
  }
  if (est.booster() == Value("gblinear")) ntree = 0;
  kwargs.set("ntree_limit", ntree);
  kwargs.set("output_margin", output_margin);
  kwargs.set("pred_contribs", pred_contribs);
  const BudgetThreads threads(est, P.nrows());
  fk::NdArray preds = predict_internal(P, proba, kwargs);
  preds = predict_internal_fixup(std::move(preds), proba, kwargs);
  remove_path_pickle(path_pickle);
  return preds;
}

}  // namespace vennelcore::models
