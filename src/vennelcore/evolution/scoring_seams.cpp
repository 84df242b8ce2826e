#include "vennelcore/evolution/scoring_seams.h"

#include <cmath>
#include <mutex>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/evolution/scoring_paths.h"
#include "vennelcore/evolution/union_files.h"
#include "vennelcore/models/xgb_estimator.h"

namespace vennelcore::evolution {

using core::Value;
using framekit::NdArray;

std::string TargetTransformState::file_name() const {
  if (params.is_null() || params.empty()) return name;
  return name + "_" + md5_hex(core::py_repr(params)).substr(0, 12);
}

Value TargetTransformState::to_value() const {
  return Value::dict({{"name", name}, {"params", params}, {"state", state}});
}

TargetTransformState TargetTransformState::from_value(const Value& v) {
  return {.name = v.get("name").as_string(), .params = v.get("params"), .state = v.get("state")};
}

namespace {

Value doubles(const std::vector<double>& xs) {
  Value out = Value::list();
  for (double x : xs) out.append(x);
  return out;
}
std::vector<double> to_doubles(const Value& v) {
  std::vector<double> out;
  for (const Value& x : v.as_sequence()) out.push_back(x.as_double());
  return out;
}

}  // namespace

Value IndividualScores::to_value() const {
  auto pairs = [](const auto& rows) {
    Value out = Value::list();
    for (const auto& [k, g] : rows) out.append(Value::tuple({k, g}));
    return out;
  };
  Value trees = Value::list();
  for (auto n : optimal_n_estimators) trees.append(n);
  return Value::dict({{"score", score ? Value(*score) : Value::none()},
                      {"score_sd", score_sd},
                      {"score_fold_sd", score_fold_sd},
                      {"failed", failed},
                      {"cv_scores", doubles(cv_scores)},
                      {"cv_score_means", doubles(cv_score_means)},
                      {"cv_score_stddevs", doubles(cv_score_stddevs)},
                      {"training_times", doubles(training_times)},
                      {"optimal_n_estimators", trees},
                      {"importance", pairs(importance)},
                      {"importance_unnormalized", pairs(importance_unnormalized)},
                      {"feature_desc", pairs(feature_desc)},
                      {"curves", curves}});
}

IndividualScores IndividualScores::from_value(const Value& v) {
  IndividualScores s;
  if (!v.get("score").is_null()) s.score = v.get("score").as_double();
  s.score_sd = v.get("score_sd").as_double();
  s.score_fold_sd = v.get("score_fold_sd").as_double();
  s.failed = v.get("failed").truthy();
  s.cv_scores = to_doubles(v.get("cv_scores"));
  s.cv_score_means = to_doubles(v.get("cv_score_means"));
  s.cv_score_stddevs = to_doubles(v.get("cv_score_stddevs"));
  s.training_times = to_doubles(v.get("training_times"));
  for (const Value& n : v.get("optimal_n_estimators").as_sequence())
    s.optimal_n_estimators.push_back(n.as_int());
  for (const Value& p : v.get("importance").as_sequence())
    s.importance.emplace_back(p.at(0).as_string(), p.at(1).as_double());
  for (const Value& p : v.get("importance_unnormalized").as_sequence())
    s.importance_unnormalized.emplace_back(p.at(0).as_string(), p.at(1).as_double());
  for (const Value& p : v.get("feature_desc").as_sequence())
    s.feature_desc.emplace_back(p.at(0).as_string(), p.at(1).as_string());
  s.curves = v.get("curves");
  return s;
}

PlainIndividual::PlainIndividual(std::vector<std::shared_ptr<genes::Gene>> genes, TargetTransformState tt,
                                 Value params)
    : genes_(std::move(genes)), tt_(std::move(tt)), params_(std::move(params)) {}

Value PlainIndividual::to_value() const {
  Value gs = Value::list();
  for (const auto& g : genes_) gs.append(g->to_value());
  return Value::dict({{"kind", "PlainIndividual"},
                      {"genes", gs},
                      {"target_transformer", tt_.to_value()},
                      {"params", params_},
                      {"scores", scores_.to_value()}});
}

IndividualPtr PlainIndividual::from_value(const Value& v) {
  std::vector<std::shared_ptr<genes::Gene>> gs;
  for (const Value& g : v.get("genes").as_sequence())
    gs.push_back(std::make_shared<genes::Gene>(genes::Gene::from_value(g)));
  auto ind = std::make_shared<PlainIndividual>(
      std::move(gs), TargetTransformState::from_value(v.get("target_transformer")), v.get("params"));
  ind->scores_ = IndividualScores::from_value(v.get("scores"));
  return ind;
}

namespace {

// The identity and log transforms serve tests and a bare engine; the
// experiment layer installs the full catalogue.
NdArray map_values(const NdArray& y, double (*f)(double)) {
  std::vector<double> out;
  out.reserve(y.size());
  for (size_t i = 0; i < y.size(); ++i) out.push_back(f(y.get(i)));
  return NdArray::from_vector(out);
}
double ident(double x) {
  return x;
}
double log_shift(double x) {
  return std::log1p(x);
}
double exp_shift(double x) {
  return std::expm1(x);
}

void require_default_tt(const TargetTransformState& tt) {
  if (tt.name != "TargetTransformer_identity" && tt.name != "TargetTransformer_log")
    throw NotImplementedError("Target transform " + tt.name +
                              " needs the experiment layer's target transforms");
}

NdArray default_tt_transform(const TargetTransformState& tt, const NdArray& y) {
  require_default_tt(tt);
  return map_values(y, tt.name == "TargetTransformer_log" ? log_shift : ident);
}

NdArray default_tt_fit_transform(TargetTransformState& tt, const NdArray& y) {
  require_default_tt(tt);
  double lo = INFINITY, hi = -INFINITY;
  for (size_t i = 0; i < y.size(); ++i) {
    lo = std::min(lo, y.get(i));
    hi = std::max(hi, y.get(i));
  }
  tt.state = Value::dict({{"min", lo}, {"max", hi}});
  return default_tt_transform(tt, y);
}

NdArray default_tt_inverse(const TargetTransformState& tt, const NdArray& y) {
  require_default_tt(tt);
  return map_values(y, tt.name == "TargetTransformer_log" ? exp_shift : ident);
}

FoldFitResult default_fit_predict(const FoldFitInput& in) {
  Value params = Value::dict({{"n_estimators", 20},
                              {"max_depth", 3},
                              {"learning_rate", 0.3},
                              {"random_state", in.seed},
                              {"n_jobs", 1}});
  if (in.params.is_dict())
    for (const auto& [k, v] : in.params.as_dict()) params.set(k, v);
  const bool classification = in.num_classes > 1;
  models::XgbEstimator est =
      classification ? models::XgbEstimator::classifier(params) : models::XgbEstimator::regressor(params);
  const auto X = models::XgbMatrix::from_frame(in.train_X);
  models::XgbFitArgs fa;
  if (in.train_w) fa.sample_weight = *in.train_w;
  est.fit(X, in.train_y, fa);
  const auto V = models::XgbMatrix::from_frame(in.valid_X);
  FoldFitResult r;
  r.preds = classification ? est.predict_proba(V) : est.predict(V);
  r.importance = est.get_booster().get_score("gain");
  r.n_estimators = est.n_estimators();
  return r;
}

double default_ladder_accept(utils::TuneLevel, std::int64_t, const std::vector<double>& boot, bool) {
  if (boot.empty()) return NAN;
  double s = 0;
  for (double b : boot) s += b;
  return s / static_cast<double>(boot.size());
}

std::mutex& hooks_mutex() {
  static std::mutex m;
  return m;
}
ScoringHooks& hooks_store() {
  static ScoringHooks h = default_scoring_hooks();
  return h;
}

}  // namespace

ScoringHooks default_scoring_hooks() {
  return {.individual_from_value = &PlainIndividual::from_value,
          .tt_fit_transform = default_tt_fit_transform,
          .tt_transform = default_tt_transform,
          .tt_inverse = default_tt_inverse,
          .fit_predict = default_fit_predict,
          .ladder_accept = default_ladder_accept};
}

const ScoringHooks& scoring_hooks() {
  std::lock_guard lock(hooks_mutex());
  return hooks_store();
}

void set_scoring_hooks(ScoringHooks hooks) {
  std::lock_guard lock(hooks_mutex());
  ScoringHooks d = default_scoring_hooks();
  if (!hooks.individual_from_value) hooks.individual_from_value = d.individual_from_value;
  if (!hooks.tt_fit_transform) hooks.tt_fit_transform = d.tt_fit_transform;
  if (!hooks.tt_transform) hooks.tt_transform = d.tt_transform;
  if (!hooks.tt_inverse) hooks.tt_inverse = d.tt_inverse;
  if (!hooks.fit_predict) hooks.fit_predict = d.fit_predict;
  if (!hooks.ladder_accept) hooks.ladder_accept = d.ladder_accept;
  hooks_store() = std::move(hooks);
}

Value array_to_value(const NdArray& a) {
  Value out = Value::list();
  if (a.dtype() == framekit::DType::str) {
    for (size_t i = 0; i < a.size(); ++i) {
      auto s = a.str_at(i);
      out.append(s ? Value(std::string(*s)) : Value::none());
    }
    return out;
  }
  for (size_t i = 0; i < a.size(); ++i) out.append(a.get(i));
  return out;
}

NdArray value_to_array(const Value& v) {
  const auto& items = v.as_sequence();
  bool text = false;
  for (const Value& x : items) text = text || x.is_string();
  if (text) {
    NdArray::StrVec s;
    for (const Value& x : items)
      s.push_back(x.is_null() ? std::nullopt : std::optional<std::string>(x.as_string()));
    return NdArray::from_strings(std::move(s));
  }
  std::vector<double> d;
  d.reserve(items.size());
  for (const Value& x : items) d.push_back(x.is_null() ? NAN : x.as_double());
  return NdArray::from_vector(d);
}

}  // namespace vennelcore::evolution
