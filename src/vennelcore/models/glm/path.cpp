#include "vennelcore/models/glm/path.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <thread>

#include "vennelcore/config/config.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/fault_draw.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/metrics/registry.h"
#include "vennelcore/models/glm/booster_weights.h"
#include "vennelcore/models/glm/messages.h"
#include "vennelcore/models/glm/model.h"
#include "vennelcore/models/glm/scaler_value.h"
#include "vennelcore/models/training/debug_reproducer.h"
#include "vennelcore/models/training/model_inputs.h"
#include "vennelcore/pools/guards.h"
#include "vennelcore/storage/remove.h"

namespace vennelcore::models {

namespace fk = framekit;
namespace msg = glm_messages;

namespace {

std::int64_t debug_level() {
  return config::config().get_int("debug_tvnmodel_level");
}

bool setting_on(std::string_view key) {
  return config::config().get(key).truthy();
}

// The smallest and largest cell of X: each column's extremes first (NaN
// skipped), then theirs, so an all-missing column makes both NaN.
std::pair<double, double> data_range(const fk::Frame& X) {
  const fk::NdArray A = frame_matrix(X);
  const std::size_t rows = A.rows(), cols = A.cols();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  bool any_nan = false;
  for (std::size_t j = 0; j < cols; ++j) {
    double cmin = nan, cmax = nan;
    for (std::size_t i = 0; i < rows; ++i) {
      const double v = A.get(i, j);
      if (std::isnan(v)) continue;
      if (std::isnan(cmin) || v < cmin) cmin = v;
      if (std::isnan(cmax) || v > cmax) cmax = v;
    }
    if (std::isnan(cmin)) {
      any_nan = true;
      continue;
    }
    lo = std::min(lo, cmin);
    hi = std::max(hi, cmax);
  }
  if (any_nan || cols == 0) return {nan, nan};
  return {lo, hi};
}

// The metric that ranks the steps when the booster's own metric decides:
// the first name of this list that the record holds.
struct MetricRule {
  const char* name;
  bool maximize;
};
constexpr MetricRule kMetricRules[] = {
    {.name = "logloss", .maximize = false}, {.name = "mlogloss", .maximize = false},
    {.name = "rmse", .maximize = false},    {.name = "mse", .maximize = false},
    {.name = "mae", .maximize = false},     {.name = "aucpr", .maximize = true},
};

// The score of a step: the metric's value after the last round the fit ran
// (with early stopping, past the best round).
double last_value(const Value& list) {
  const auto& items = list.as_sequence();
  if (items.empty()) return std::numeric_limits<double>::quiet_NaN();
  return items.back().as_double();
}

// The labels as their positions among the sorted distinct labels.
fk::NdArray encoded_labels(const Value& labels) {
  const Value::List& ls = labels.as_sequence();
  Value::List distinct = ls;
  std::sort(distinct.begin(), distinct.end(),
            [](const Value& a, const Value& b) { return core::py_less(a, b); });
  distinct.erase(std::unique(distinct.begin(), distinct.end(),
                             [](const Value& a, const Value& b) { return core::py_equal(a, b); }),
                 distinct.end());
  std::vector<double> out;
  for (const Value& l : ls) {
    const auto it =
        std::find_if(distinct.begin(), distinct.end(), [&](const Value& d) { return core::py_equal(d, l); });
    out.push_back(static_cast<double>(it - distinct.begin()));
  }
  return fk::NdArray::from_vector(out);
}

// The distinct values of both targets, sorted.
fk::NdArray target_classes(const fk::NdArray& a, const fk::NdArray& b) {
  std::vector<double> v = a.to_doubles();
  const std::vector<double> w = b.to_doubles();
  v.insert(v.end(), w.begin(), w.end());
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return fk::NdArray::from_vector(v);
}

// The toolkit's log loss of class probabilities (rows normalised, clipped
// at 1e-15), for the developers' comparison line.
double plain_log_loss(const fk::NdArray& y, const fk::NdArray& proba) {
  const std::size_t n = y.size();
  if (n == 0) return std::numeric_limits<double>::quiet_NaN();
  const std::size_t k = proba.ndim() == 2 ? proba.cols() : 1;
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto cls = static_cast<std::size_t>(y.get(i));
    double total = 0, p = 0;
    for (std::size_t c = 0; c < k; ++c) {
      const double v = std::clamp(proba.get(i * k + c), 1e-15, 1 - 1e-15);
      total += v;
      if (c == cls) p = v;
    }
    sum -= std::log(p / total);
  }
  return sum / static_cast<double>(n);
}

// The coordinate updater opens one parallel region per feature and round
// (20 steps of 600 rounds are some 10^5 regions per fold model): on small data
// handing the rows to the threads costs far more than the sums they share,
// and on a busy host the team's spinning takes the cores the other fits
// need. A fit gets one thread per kLinearRowsPerThread training rows, for
// the path only; the estimator's own setting is put back afterwards.
constexpr std::int64_t kLinearRowsPerThread = 20000;

class LinearThreadCap {
 public:
  LinearThreadCap(XgbEstimator& model, std::size_t rows) : model_(model), saved_(model.attribute("n_jobs")) {
    const std::int64_t want = linear_fit_threads(saved_, static_cast<std::int64_t>(rows));
    if (!saved_.is_int() || saved_.as_int() != want) {
      model_.set_attribute("n_jobs", Value(want));
      changed_ = true;
    }
  }
  ~LinearThreadCap() {
    if (changed_) model_.set_attribute("n_jobs", saved_);
  }
  LinearThreadCap(const LinearThreadCap&) = delete;
  LinearThreadCap& operator=(const LinearThreadCap&) = delete;

 private:
  XgbEstimator& model_;
  Value saved_;
  bool changed_ = false;
};

}  // namespace

std::int64_t linear_fit_threads(const Value& n_jobs, std::int64_t rows) {
  const std::int64_t want = std::max<std::int64_t>(1, rows / kLinearRowsPerThread);
  const bool unbounded = !n_jobs.is_int() || n_jobs.as_int() <= 0;
  const auto cores = static_cast<std::int64_t>(std::max(1u, std::thread::hardware_concurrency()));
  return std::min(want, unbounded ? cores : n_jobs.as_int());
}

bool step_improves(std::optional<double> best, double score, bool maximize, double tolerance) {
  if (!best) return true;
  if (std::isnan(*best)) return !std::isnan(score);
  return maximize ? *best < score - tolerance : *best > score + tolerance;
}

bool scaling_forced(const fk::Frame& X, double upper_bound) {
  const auto [lo, hi] = data_range(X);
  const double max_max = std::max(std::fabs(lo), std::fabs(hi));
  return max_max > upper_bound || max_max < 1.0 / upper_bound;
}

StepScore metric_score(const Value& scores) {
  for (const MetricRule& r : kMetricRules)
    if (scores.contains(Value(r.name)))
      return {.score = last_value(scores.get(Value(r.name))), .maximize = r.maximize};
  Value::List names;
  for (const auto& [k, v] : scores.as_dict()) names.push_back(k);
  throw ValueError(pyformat(msg::kNoSuchScoreType, Value(core::py_str(Value::list(std::move(names))))));
}

namespace {

// The boosting rounds a booster predicts with, as its estimator's fit
// recorded them (every fit writes the attribute). The fit's tree limit is no
// count for a linear booster: it holds no trees, so the limit is always 0.
std::int64_t booster_ntree_limit(const XgbBooster& booster) {
  return std::stoll(booster.attr("best_iteration").value()) + 1;
}

double number_param(const Value& v, const char* key) {
  if (!v.is_number() || v.is_bool()) throw ValueError(pyformat(msg::kBadPenalty, Value(key), v));
  return v.as_double();
}

}  // namespace

void check_path_params(const Value& params) {
  if (!params.is_dict()) return;
  for (const char* key : {"reg_lambda", "reg_alpha"}) {
    const Value* v = params.find(Value(key));
    if (!v) continue;
    const double d = number_param(*v, key);
    if (!(d >= 0)) throw ValueError(pyformat(msg::kBadPenalty, Value(key), *v));
  }
  if (const Value* v = params.find(Value("n_lambda"))) {
    const bool whole = v->is_int() || (v->is_double() && std::isfinite(v->as_double()) &&
                                       v->as_double() == std::trunc(v->as_double()));
    if (!whole || v->as_double() < 1) throw ValueError(pyformat(msg::kBadNLambda, Value("n_lambda"), *v));
  }
  if (const Value* v = params.find(Value("min_lambda_fraction"))) {
    const bool number = v->is_number() && !v->is_bool();
    if (!number || !(v->as_double() > 0 && v->as_double() <= 1))
      throw ValueError(pyformat(msg::kBadLambdaFraction, Value("min_lambda_fraction"), *v));
  }
}

PathResult gblinear_fit_try(GLMModel& self, XgbEstimator& model, const Value& params, const Value& scaler_in,
                            const LinearFitInputs& in, const PathOptions& options) {
  // --- preparation -------------------------------------------------------
  if (!params.is_dict()) throw TypeError(pyformat(msg::kNoFitParams, Value(params.type_name())));
  check_path_params(params);
  // The fault-injection setting is for developers only: this process ends
  // here, before the path search. Set to 0 it draws nothing, so the fit's
  // draws are those of a run without the switch.
  if (config::config().contains("prob_segfault_gblinear")) {
    const double p = config::config().get_double("prob_segfault_gblinear");
    if (p > 0 && p > core::fault_injection_draw(in.reduce_count)) pools::segfault();
  }
  model.set_attribute("reg_lambda", params.get(Value("reg_lambda"), Value(0.01)));
  model.set_attribute("reg_alpha", params.contains(Value("reg_alpha"))
                                       ? params.get(Value("reg_alpha"))
                                       : Value(0.5 * model.attribute("reg_lambda").as_double()));
  const std::int64_t n_lambda =
      static_cast<std::int64_t>(params.get(Value("n_lambda"), Value(1)).as_double());
  const double min_lambda_fraction = params.get(Value("min_lambda_fraction"), Value(1e-6)).as_double();

  const bool do_scaling = options.do_scaling || scaling_forced(in.X, options.upper_bound);

  // A missing cell becomes 0 before scaling, as everywhere the inputs are
  // made finite. A given scaler brings the fills it was fitted with, if it
  // was stored with any, so that its model sees the inputs it was trained on.
  const std::vector<double> fill =
      !do_scaling || scaler_in.is_null() ? std::vector<double>{} : scaler_fill(scaler_in);
  ImputedInputs imputed = data_impute(self, in.X, scaler_of(scaler_in), do_scaling, in.eval_set, fill);
  const fk::Frame& Xscaled = imputed.X;
  const fk::NdArray& y = in.y;
  const Value scaler = scaler_value(imputed.scaler, fill);

  const Value params_model = model.get_params();
  const double reg_lambda0 = params_model.get(Value("reg_lambda")).as_double();
  const double reg_alpha0 = params_model.get(Value("reg_alpha")).as_double();
  const double tolerance = params_model.get(Value("tolerance")).as_double();
  const double dlambda =
      n_lambda > 1 ? std::log10(min_lambda_fraction) / (static_cast<double>(n_lambda) - 1.0) : 0.0;

  std::optional<std::string> score_f_name;
  const metrics::ScorerEntry* scorer = nullptr;
  bool maximize = false;
  if (!setting_on("glm_do_lambda_search_by_eval_metric") && self.params.contains(Value("score_f_name"))) {
    score_f_name = self.params.get(Value("score_f_name")).as_string();
    scorer = &metrics::scorer_entry(*score_f_name);
    maximize = scorer->maximize;
  }
  const Value score_f_name_v = score_f_name ? Value(*score_f_name) : Value();

  std::optional<double> score_best;
  // The kept step's booster lives in this file, one per call (concurrent
  // paths sharing the directory never meet), until the path is over.
  const std::string best_model_file =
      (std::filesystem::path(in.tmp_dir ? *in.tmp_dir : config::load_time().temporary_files_path) /
       ("gblinear_model" + logging::uuid4_text() + ".bin"))
          .string();
  std::int64_t total_iterations = 0;
  std::int64_t count_error_worse = 0;
  const std::int64_t n_estimators_orig = model.n_estimators();
  const bool evaluated = in.eval_set && !in.eval_set->empty() && in.early_stopping_rounds.has_value();

  XgbFitArgs fit_args;
  fit_args.sample_weight = in.sample_weight;
  if (imputed.eval_set)
    for (const EvalPair& p : *imputed.eval_set)
      fit_args.eval_set.push_back(XgbEvalSet{.X = XgbMatrix::from_frame(p.X), .y = p.y});
  fit_args.sample_weight_eval_set = in.sample_weight_eval_set;
  fit_args.eval_metric = in.eval_metric;
  fit_args.early_stopping_rounds = in.early_stopping_rounds;
  fit_args.early_stopping_threshold = in.early_stopping_threshold;
  const XgbMatrix train = XgbMatrix::from_frame(Xscaled);
  const LinearThreadCap thread_cap(model, Xscaled.nrows());

  // --- the path ----------------------------------------------------------
  for (std::int64_t ilambda = 0; ilambda < n_lambda; ++ilambda) {
    const double factor = std::pow(10.0, dlambda * static_cast<double>(ilambda));
    const double reg_lambda = reg_lambda0 * factor;
    const double reg_alpha = reg_alpha0 * factor;
    const XgbBooster* booster = nullptr;
    if (ilambda > 0) {
      XgbBooster& b = model.get_booster();
      b.set_param("reg_lambda", Value(reg_lambda));
      model.set_attribute("reg_lambda", Value(reg_lambda));
      b.set_param("reg_alpha", Value(reg_alpha));
      model.set_attribute("reg_alpha", Value(reg_alpha));
      booster = &b;
      if (debug_level() >= 2)
        logging::print_debug(pyformat(msg::kStepHead, Value(ilambda), Value(reg_lambda), Value(reg_alpha)));
    }
    if (debug_level() >= 2)
      logging::print_debug(pyformat(msg::kModelLine, Value(std::string(model.class_name()) + "(" +
                                                           core::py_repr(model.get_params()) + ")")));
    VZ_ASSERT(Xscaled.ncols() > 0, msg::kNoFeaturesInXscaled);

    // --- fit and score one step ----------------------------------------------
    if (debug_level() >= 3) {
      // The step fit's keyword arguments, its evaluation pairs as imputed
      // and scaled for it.
      ValueMap reproducer_kwargs{{"verbose", Value(false)}};
      if (imputed.eval_set) {
        Value::List pairs;
        for (const EvalPair& p : *imputed.eval_set)
          pairs.push_back(Value::tuple({reproducer_frame_value(&p.X), reproducer_array_value(p.y)}));
        reproducer_kwargs.set("eval_set", Value::list(std::move(pairs)));
      }
      if (!in.sample_weight_eval_set.empty()) {
        Value::List weights;
        for (const fk::NdArray& w : in.sample_weight_eval_set) weights.push_back(reproducer_array_value(w));
        reproducer_kwargs.set("sample_weight_eval_set", Value::list(std::move(weights)));
      }
      reproducer_kwargs.set("eval_metric", in.eval_metric);
      reproducer_kwargs.set("early_stopping_rounds",
                            in.early_stopping_rounds ? Value(*in.early_stopping_rounds) : Value());
      if (in.early_stopping_threshold)
        reproducer_kwargs.set("early_stopping_threshold", Value(*in.early_stopping_threshold));
      pickle_model(
          {.which = "after",
           .tmp_dir = in.tmp_dir,
           .model_bytes = model.fitted() ? std::optional<std::string>(model.to_bytes()) : std::nullopt,
           .sample_weight = in.sample_weight,
           .params = params,
           .scaler = scaler,
           .X = &in.X,
           .y = y,
           .proba = Value()},
          reproducer_kwargs);
    }
    model.set_attribute("n_estimators", Value(n_estimators_orig));
    XgbFitArgs step_args = fit_args;
    step_args.xgb_model = options.do_warmstart ? booster : nullptr;
    model.fit(train, y, step_args);

    double score = std::numeric_limits<double>::quiet_NaN();
    std::string first_metric;
    if (evaluated) {
      Value evals_result;
      try {
        evals_result = model.evals_result();
      } catch (const XGBoostError&) {
        throw AssertionError(msg::kNoEvalsResult);
      }
      VZ_ASSERT(!in.eval_metric.is_null(), msg::kNeedEvalMetric);
      const std::int64_t step_best = model.best_iteration().value_or(0);
      self.best_iterations = step_best + 1;
      if (setting_on("glm_optimal_refit")) {
        model.set_attribute("n_estimators", Value(*self.best_iterations));
        XgbFitArgs refit_args = fit_args;
        refit_args.xgb_model = nullptr;
        model.fit(train, y, refit_args);
      }
      const Value scores = evals_result.get(Value("validation_0"));
      if (!scores.as_dict().empty()) first_metric = scores.as_dict().begin()->first.as_string();
      if (!scorer) {
        const StepScore m = metric_score(scores);
        score = m.score;
        maximize = m.maximize;
      } else {
        self.best_ntree_limit = 1;
        const Value classes = self.params.get(Value("num_classes"), Value());
        const bool proba = !classes.is_null() && classes.as_double() >= 2;
        const EvalPair& valid = imputed.eval_set->front();
        const XgbMatrix valid_X = XgbMatrix::from_frame(valid.X);
        const fk::NdArray preds_raw = proba ? model.predict_proba(valid_X) : model.predict(valid_X);
        const fk::NdArray preds = self.preds_reshape(preds_raw, proba, false, false);
        const bool classification = !self.num_classes.is_null() && self.num_classes.as_double() >= 2;
        if (classification) {
          const fk::NdArray enc_labels =
              self.labels.is_null() ? target_classes(valid.y, y) : encoded_labels(self.labels);
          score = scorer->score_f(valid.y, preds, nullptr, scorer->takes_labels ? &enc_labels : nullptr);
        } else {
          score = scorer->score_f(valid.y, preds, nullptr, nullptr);
        }
        // A developer's comparison of the scorers on the same predictions
        // (class problems only: the log losses mean nothing for a regression).
        if (debug_level() >= 4 && classification) {
          const auto& ll = metrics::scorer_entry("LOGLOSS");
          const auto& ap = metrics::scorer_entry("AUCPR");
          std::cout << pyformat(msg::kScorerComparison, Value(ll.score_f(valid.y, preds, nullptr, nullptr)),
                                Value(ap.score_f(valid.y, preds, nullptr, nullptr)),
                                Value(plain_log_loss(valid.y, preds_raw)))
                    << std::endl;
        }
      }

      // --- best step and early stopping ------------------------------------
      if (step_improves(score_best, score, maximize, tolerance)) {
        const std::optional<double> score_best_old = score_best;
        score_best = score;
        model.get_booster().save_model(best_model_file);
        self.optimal_ilambda = ilambda;
        self.optimal_reg_alpha = model.attribute("reg_alpha").as_double();
        self.optimal_reg_lambda = model.attribute("reg_lambda").as_double();
        count_error_worse = 0;
        if (debug_level() >= 1)
          logging::print_debug(pyformat(
              msg::kGotBetter,
              std::vector<Value>{Value(*self.optimal_ilambda), Value(ilambda), Value(n_lambda - 1),
                                 Value(*self.optimal_reg_lambda), Value(*self.optimal_reg_alpha),
                                 Value(first_metric), score_f_name_v, Value(*score_best),
                                 Value(core::py_str(score_best_old ? Value(*score_best_old) : Value()))}));
      } else {
        ++count_error_worse;
        if (config::config().get_int("glm_lambda_early_stopping_rounds") < count_error_worse) {
          if (debug_level() >= 1)
            logging::print_debug(pyformat(
                msg::kGotBest,
                std::vector<Value>{Value(*self.optimal_ilambda), Value(ilambda), Value(n_lambda - 1),
                                   Value(core::py_str(Value(*self.optimal_reg_lambda))),
                                   Value(core::py_str(Value(*self.optimal_reg_alpha))), Value(first_metric),
                                   score_f_name_v, Value(core::py_str(Value(*score_best))),
                                   Value(core::py_str(Value(score)))}));
          break;
        }
      }
      if (debug_level() >= 1)
        logging::print_debug(
            pyformat(msg::kStepLine, std::vector<Value>{Value(ilambda), Value(reg_lambda), Value(reg_alpha),
                                                        Value(first_metric), score_f_name_v, Value(score)}));
    } else {
      model.get_booster().save_model(best_model_file);
      self.optimal_ilambda = ilambda;
      self.optimal_reg_alpha = model.attribute("reg_alpha").as_double();
      self.optimal_reg_lambda = model.attribute("reg_lambda").as_double();
    }
    // Every finished step counts the rounds its booster predicts with (a
    // step that stops the path has left the loop above).
    total_iterations += booster_ntree_limit(model.get_booster());
  }

  // --- the kept step -----------------------------------------------------
  // check_path_params guarantees a first step, which is always kept. The
  // load goes into the estimator's own booster: its threads stay as the
  // path's fits set them, but the linear booster's own parameters (updater,
  // tolerance) go back to the library's defaults, so the estimator's
  // settings, with the kept step's penalties, are given to it again. A
  // failed path leaves its file behind.
  model.get_booster().load_model(best_model_file);
  model.set_params(Value::dict({{"reg_alpha", Value(*self.optimal_reg_alpha)},
                                {"reg_lambda", Value(*self.optimal_reg_lambda)},
                                {"n_lambda", Value(1)}}));
  storage::remove(best_model_file);
  const std::vector<std::string> dumps = model.get_booster().get_dump();
  const std::string dump = dumps.empty() ? std::string() : dumps.front();
  if (dump_has_nonfinite(dump)) throw AssertionError(pyformat(msg::kNonFiniteWeights, Value(dump)));
  model.set_coefs(model.get_booster().get_dump());
  return {.scaler = scaler, .iterations = total_iterations};
}

}  // namespace vennelcore::models
