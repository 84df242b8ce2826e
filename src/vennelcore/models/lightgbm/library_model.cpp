#include "vennelcore/models/lightgbm/library_model.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/host/limits.h"
#include "vennelcore/models/lightgbm/full_params.h"
#include "vennelcore/models/lightgbm/messages.h"
#include "vennelcore/pools/guards.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"

namespace vennelcore::models {

namespace fk = framekit;
using core::Value;

namespace {

constexpr std::string_view kEnvelopeKind = "vennel-lightgbm";
constexpr std::int64_t kEnvelopeFormat = 1;

bool flag(const ValueMap& kwargs, const char* a, const char* b) {
  for (const char* k : {a, b})
    if (const Value* v = kwargs.find(k); v && v->truthy()) return true;
  return false;
}

// LightGBM's start: the weighted mean of the labels, or their weighted
// median (the first label at which the weight reaches half the total).
double base_score_of(LgbBaseScore how, bool binary, std::span<const float> y, std::span<const float> w) {
  const auto weight = [&](std::size_t i) { return w.empty() ? 1.0 : static_cast<double>(w[i]); };
  if (how == LgbBaseScore::median) {
    std::vector<std::size_t> order(y.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return y[a] < y[b]; });
    double total = 0;
    for (std::size_t i = 0; i < y.size(); ++i) total += weight(i);
    double below = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
      below += weight(order[k]);
      if (below * 2 < total) continue;
      // Exactly half: between this label and the next, as an even count's median.
      if (below * 2 == total && k + 1 < order.size()) return 0.5 * (y[order[k]] + y[order[k + 1]]);
      return y[order[k]];
    }
    return 0.0;
  }
  double sum = 0, total = 0;
  for (std::size_t i = 0; i < y.size(); ++i) {
    sum += weight(i) * y[i];
    total += weight(i);
  }
  double mean = total > 0 ? sum / total : 0.0;
  // The logistic link needs a probability strictly inside (0, 1).
  if (binary) mean = std::clamp(mean, 1e-6, 1 - 1e-6);
  return mean;
}

// huber's threshold in the training target's units: alpha times the labels'
// weighted median absolute deviation from their median (alpha itself when
// more than half the labels are equal). An absolute alpha of 0.9 on prices
// of 100,000s clips every residual to 0.9, so a round moves each row by at
// most the learning rate times 0.9 and the fit stays the starting mean.
double huber_threshold(double alpha, std::span<const float> y, std::span<const float> w) {
  const double median = base_score_of(LgbBaseScore::median, false, y, w);
  std::vector<float> deviation(y.size());
  for (std::size_t i = 0; i < y.size(); ++i) deviation[i] = static_cast<float>(std::fabs(y[i] - median));
  const double spread = base_score_of(LgbBaseScore::median, false, deviation, w);
  return spread > 0 && std::isfinite(spread) ? alpha * spread : alpha;
}

}  // namespace

LgbLibraryModel::LgbLibraryModel(Value record, std::int64_t num_classes)
    : record_(lightgbm_full_params(num_classes, record)), num_classes_(num_classes) {}

Value LgbLibraryModel::get_params() const {
  return lightgbm_estimator_params(num_classes_, record_);
}

const XgbEstimator& LgbLibraryModel::estimator() const {
  if (!est_ || !est_->fitted())
    throw ValueError("Estimator not fitted, call fit before exploiting the model.");
  return *est_;
}

const XgbBooster& LgbLibraryModel::xgb_booster() const {
  return estimator().get_booster();
}

std::int64_t LgbLibraryModel::current_iteration() const {
  return estimator().get_booster().num_boosted_rounds();
}

void LgbLibraryModel::fit(const XgbMatrix& X, const fk::NdArray& y, const LgbTrainArgs& args) {
  pools::note_library_loaded(pools::BoostingLibrary::lightgbm);
  pools::note_library_loaded(pools::BoostingLibrary::xgboost);
  const LgbBoosterPlan plan =
      lightgbm_booster_plan(record_, num_classes_, args.eval_metric, args.thread_budget);
  Value params = plan.params.deep_copy();
  std::vector<float> labels(y.size());
  for (std::size_t i = 0; i < y.size(); ++i) labels[i] = static_cast<float>(y.get(i));
  std::vector<float> weights;
  if (args.sample_weight)
    for (std::size_t i = 0; i < args.sample_weight->size(); ++i)
      weights.push_back(static_cast<float>(args.sample_weight->get(i)));
  // mape weighs each row by its label in its start and its leaves' medians.
  // Its gradients are as small as 1 / |y|, and the library takes a split
  // only when it gains more than 1e-6 whatever the gradients' scale (LightGBM
  // takes any gain): they are scaled to a mean size of 1, and the split
  // thresholds with them (gain by the square, the L1 term by the scale), so
  // the splits are LightGBM's; the medians then set the leaves.
  std::vector<float> median_weights;
  double gradient_scale = 1.0;
  if (plan.custom == LgbCustomObjective::mape) {
    median_weights.resize(labels.size());
    double rows = 0, weighted = 0;
    for (std::size_t i = 0; i < labels.size(); ++i) {
      const double w = weights.empty() ? 1.0 : weights[i];
      median_weights[i] = static_cast<float>(lightgbm_mape_weight(labels[i]) * w);
      rows += w;
      weighted += median_weights[i];
    }
    if (weighted > 0 && rows > 0) gradient_scale = rows / weighted;
    params.set("gamma", params.get("gamma", Value(0.0)).as_double() * gradient_scale * gradient_scale);
    params.set("reg_alpha", params.get("reg_alpha", Value(0.0)).as_double() * gradient_scale);
  }
  if (plan.base_score != LgbBaseScore::library_default && num_classes_ <= 2)
    params.set("base_score", base_score_of(plan.base_score, num_classes_ == 2, labels,
                                           median_weights.empty() ? weights : median_weights));
  XgbEstimator est = plan.classifier ? XgbEstimator::classifier(params) : XgbEstimator::regressor(params);
  XgbFitArgs fa;
  fa.sample_weight = args.sample_weight;
  fa.max_nthread = static_cast<int>(plan.asked_n_jobs > 0 ? plan.asked_n_jobs : host::max_threads());
  if (args.eval_set) {
    fa.eval_set.push_back(*args.eval_set);
    if (args.eval_sample_weight) fa.sample_weight_eval_set.push_back(*args.eval_sample_weight);
    fa.eval_metric = plan.eval_metric;
    if (plan.mape_metric) fa.custom_metric = {.name = "mape", .score = lightgbm_mape};
    if (args.early_stopping_rounds && *args.early_stopping_rounds > 0)
      fa.early_stopping_rounds = *args.early_stopping_rounds;
  }
  fa.verbose = args.verbose ? 1 : 0;
  if (plan.renew_leaves) fa.leaf_median_step = plan.params.get("learning_rate", Value(0.1)).as_double();
  fa.leaf_median_weight = median_weights;
  if (plan.custom != LgbCustomObjective::none) {
    const double shape = plan.custom == LgbCustomObjective::huber
                             ? huber_threshold(plan.huber_alpha, labels, weights)
                             : lightgbm_gradient_shape(plan);
    fa.custom_objective = [custom = plan.custom, c = shape, weights, gradient_scale](
                              std::span<const float> margin, std::span<const float> label,
                              std::span<float> grad, std::span<float> hess) {
      for (std::size_t i = 0; i < label.size(); ++i) {
        double g = 0, h = 0;
        lightgbm_custom_gradient(custom, c, margin[i], label[i], g, h);
        const double w = weights.empty() ? 1.0 : weights[i];
        grad[i] = static_cast<float>(g * w * gradient_scale);
        hess[i] = static_cast<float>(h * w);
      }
    };
  }
  est.fit(X, y, fa);
  best_iteration_.reset();
  if (fa.early_stopping_rounds && est.best_iteration()) best_iteration_ = *est.best_iteration() + 1;
  est_ = std::move(est);
}

namespace {

// The booster's threads for a prediction of `rows` rows: one for a few rows
// (the library starts its whole team for every parallel step of a
// prediction, which costs a row many times its work), else the settings'
// own count, as loading the booster gave it (the library's default without
// one). The booster keeps the count it was last given, so a run of
// predictions of one size configures it once.
void set_prediction_threads(const XgbEstimator& est, XgbBooster& booster, std::size_t rows) {
  if (single_thread_prediction(rows)) {
    booster.set_param("nthread", Value(1));
    return;
  }
  Value own(0);
  for (const auto& [k, v] : est.get_params().as_dict())
    if ((k == Value("n_jobs") || k == Value("nthread")) && !v.is_null()) own = v;
  booster.set_param("nthread", own);
}

}  // namespace

fk::NdArray LgbLibraryModel::run(const fk::Frame& X, const ValueMap& kwargs, bool proba) {
  const XgbEstimator& est = estimator();
  set_prediction_threads(est, est_->get_booster(), X.nrows());
  pools::note_library_loaded(pools::BoostingLibrary::lightgbm);
  XgbPredictArgs a;
  a.output_margin = flag(kwargs, "raw_score", "output_margin");
  a.pred_contribs = flag(kwargs, "pred_contrib", "pred_contribs");
  const std::int64_t rounds = current_iteration();
  std::int64_t n = rounds;
  if (const Value* v = kwargs.find("num_iteration"); v && !v->is_null()) {
    n = v->as_int();
  } else if (best_iteration_) {
    n = *best_iteration_;
  }
  // 0 or less asks for every round; more than were trained cannot be had.
  if (n <= 0 || n > rounds) n = rounds;
  a.iteration_range = std::pair<std::int64_t, std::int64_t>{0, n};
  const XgbMatrix m = XgbMatrix::from_frame(X);
  if (a.output_margin || a.pred_contribs || num_classes_ == 1) return est.predict(m, a);
  return proba ? est.predict_proba(m, a) : est.predict(m, a);
}

fk::NdArray LgbLibraryModel::predict(const fk::Frame& X, const ValueMap& kwargs) {
  return run(X, kwargs, false);
}

fk::NdArray LgbLibraryModel::predict_proba(const fk::Frame& X, const ValueMap& kwargs) {
  return run(X, kwargs, true);
}

std::vector<double> LgbLibraryModel::feature_importance_gain(const std::vector<std::string>& columns) const {
  const auto scores = estimator().get_booster().get_score("total_gain");
  std::map<std::string, double> by_name(scores.begin(), scores.end());
  std::vector<double> out;
  out.reserve(columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) {
    auto it = by_name.find(columns[i]);
    if (it == by_name.end()) it = by_name.find("f" + std::to_string(i));
    out.push_back(it == by_name.end() ? 0.0 : it->second);
  }
  return out;
}

std::string LgbLibraryModel::to_bytes() const {
  const XgbEstimator& est = estimator();
  const Value env =
      Value::tuple({Value(std::string(kEnvelopeKind)), Value(kEnvelopeFormat), Value::bytes(est.to_bytes()),
                    record_, Value(num_classes_), best_iteration_ ? Value(*best_iteration_) : Value()});
  return storage::dumps_obj(env);
}

std::shared_ptr<LgbLibraryModel> LgbLibraryModel::from_bytes(const std::string& bytes) {
  pools::note_library_loaded(pools::BoostingLibrary::lightgbm);
  pools::note_library_loaded(pools::BoostingLibrary::xgboost);
  const Value env = storage::load_obj_bytes<Value>(bytes);
  if (!env.is_sequence() || env.size() != 6 || env.at(0) != Value(std::string(kEnvelopeKind)))
    throw ValueError(pyformat(lgb_messages::kNotLightgbmBytes, Value("no lightgbm envelope")));
  if (env.at(1) != Value(kEnvelopeFormat))
    throw ValueError(pyformat(lgb_messages::kNotLightgbmBytes, Value("format " + core::py_str(env.at(1)))));
  auto out = std::make_shared<LgbLibraryModel>(env.at(3), env.at(4).as_int());
  out->est_ = XgbEstimator::from_bytes(env.at(2).as_bytes());
  if (!env.at(5).is_null()) out->best_iteration_ = env.at(5).as_int();
  return out;
}

}  // namespace vennelcore::models
