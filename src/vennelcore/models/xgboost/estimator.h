#pragma once
// XgbEstimator: the engine's XGBoost regressor and classifier, over the
// library's C API. It takes the arguments of the library's scikit-learn
// style wrapper with that wrapper's defaults (params.h) and behaves as it
// does where callers can tell: fit with evaluation sets and early stopping
// (our own loop: the best iteration and tree limit are always set, the
// evaluation history is kept), predictions, probabilities, margins and
// contributions with tree limits turned into iteration ranges, and the
// feature names recorded at fit and checked at every prediction (the C API
// does not check them). Infinite inputs become the largest finite float.
// The model travels as bytes in the library's own format, with the
// estimator's settings stored inside it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/value.h"
#include "vennelcore/models/xgboost/booster.h"
#include "vennelcore/models/xgboost/data.h"
#include "vennelcore/models/xgboost/params.h"

namespace vennelcore::models {

using XgbGradientFn = std::function<void(std::span<const float> margin, std::span<const float> label,
                                         std::span<float> grad, std::span<float> hess)>;

// A metric the fit computes itself on each evaluation set after each round,
// from the predictions so far, the labels and the rows' weights (empty: all
// 1); its score follows the library's on the evaluation line.
struct XgbCustomMetric {
  std::string name;
  std::function<double(std::span<const float> pred, std::span<const float> label,
                       std::span<const float> weight)>
      score = nullptr;
};

struct XgbFitArgs {
  std::optional<framekit::NdArray> sample_weight = std::nullopt;
  // Named "validation_0", "validation_1", ...; early stopping watches the last.
  std::vector<XgbEvalSet> eval_set = {};
  std::vector<framekit::NdArray> sample_weight_eval_set = {};
  // None, a metric name or a list of names; when given it takes the place of
  // the estimator's own `eval_metric`.
  core::Value eval_metric = core::Value::none();
  // Stop when the last metric on the last evaluation set has not improved for
  // this many rounds; when given it takes the place of the estimator's own.
  std::optional<std::int64_t> early_stopping_rounds = std::nullopt;
  // With early stopping: a round improves on the best only by more than this
  // (none: by anything).
  std::optional<double> early_stopping_threshold = std::nullopt;
  // Print the evaluation every this many rounds (and the last); 0: silent.
  std::int64_t verbose = 0;
  // A custom objective: the gradient and hessian of each training row from
  // its current margin and label; the booster then takes one step per round
  // from them, and its own objective only shapes predictions.
  XgbGradientFn custom_objective = nullptr;
  // Scored after the library's metrics on every evaluation set, so early
  // stopping watches it (on the last set).
  XgbCustomMetric custom_metric = {};
  // With "reg:absoluteerror", whose leaves the library sets to the median of
  // their rows' residuals after a tree is grown: the share of that median a
  // round takes (the learning rate). This library version takes the whole
  // median whatever its learning rate, so before each round the labels it
  // reads are moved toward the margins, m + step * (y - m): their residuals,
  // and so the leaves, are `step` times the true ones, and their signs (the
  // absolute error's gradient) are the true ones' signs.
  std::optional<double> leaf_median_step = std::nullopt;
  // The rows' weights in those medians, one per training row, in place of
  // the sample weights (empty: the sample weights). The training matrix
  // carries them; its quantiles still come from the sample weights, and a
  // custom objective's gradients do not read them.
  std::vector<float> leaf_median_weight = {};
  // The threads the caller asked for before its task's budget bounded
  // `n_jobs` (0: no more than `n_jobs`). A histogram fit of at least 100,000
  // cells follows its worker's live share (pools/live_shares.h) between
  // rounds: it takes up threads its pool's idle workers leave, from its own
  // `n_jobs` up to this (on wide data up to a thread per 20 features), and
  // gives them back when a sibling starts.
  int max_nthread = 0;
  // Training continues from this booster (its model and configuration, then
  // the estimator's settings on top) instead of starting afresh.
  const XgbBooster* xgb_model = nullptr;
};

struct XgbPredictArgs {
  bool output_margin = false;
  bool pred_contribs = false;
  bool approx_contribs = false;
  // Trees to use (0: up to the best iteration); becomes the iteration range
  // [0, ntree_limit / trees per round).
  std::int64_t ntree_limit = 0;
  std::optional<std::pair<std::int64_t, std::int64_t>> iteration_range = std::nullopt;
  bool validate_features = true;
};

// Whether a prediction of `rows` rows runs on one thread: the library
// starts its whole team for every parallel step, however few its rows, and
// a team's wake-ups and barriers cost more than the work of a few rows (on
// a busy host, milliseconds for a single row, while the threads the host
// has not scheduled are waited for). A row's prediction is the same on any
// number of threads.
bool single_thread_prediction(std::size_t rows);

class XgbEstimator {
 public:
  explicit XgbEstimator(XgbKind kind, const core::Value& params = core::Value::none());
  static XgbEstimator regressor(const core::Value& params = core::Value::none()) {
    return XgbEstimator(XgbKind::regressor, params);
  }
  static XgbEstimator classifier(const core::Value& params = core::Value::none()) {
    return XgbEstimator(XgbKind::classifier, params);
  }

  XgbKind kind() const { return kind_; }
  // "XGBRegressor" or "XGBClassifier".
  std::string_view class_name() const { return xgb_kind_name(kind_); }

  // The named arguments, then the extra ones.
  core::Value get_params() const { return xgb_get_params(settings_); }
  // Changes arguments; on a fitted estimator the booster gets them too.
  void set_params(const core::Value& changes);

  // One argument as an attribute: a named one, else an extra one, else None.
  core::Value attribute(std::string_view name) const;
  // Sets a named argument, or an extra one (in `kwargs`).
  void set_attribute(std::string_view name, core::Value value);
  // The extra arguments (a dict shared with the estimator: changes stick).
  core::Value kwargs() const { return settings_.kwargs; }
  // The booster's text dumps, as a linear path search leaves them on the
  // estimator it returns; none until one did. Kept with the stored form.
  const std::optional<std::vector<std::string>>& coefs() const { return coefs_; }
  void set_coefs(std::vector<std::string> dumps) { coefs_ = std::move(dumps); }

  std::int64_t n_estimators() const;
  // The booster kind as given (None when the library's default applies).
  core::Value booster() const { return attribute("booster"); }

  XgbEstimator& fit(const XgbMatrix& X, const framekit::NdArray& y, const XgbFitArgs& args = {});
  bool fitted() const { return static_cast<bool>(booster_); }

  // Regressor: values (margins with output_margin). Classifier: class indices
  // (int64), or margins with output_margin. Contributions: one column per
  // feature plus the bias, times the classes for a multi-class model (rows x
  // classes*(features+1), class by class). One output per row gives a flat array.
  framekit::NdArray predict(const XgbMatrix& X, const XgbPredictArgs& args = {}) const;
  // Classifier only: one column per class (two for a binary model).
  framekit::NdArray predict_proba(const XgbMatrix& X, const XgbPredictArgs& args = {}) const;

  // The booster of a fitted or loaded estimator (ValueError before a fit).
  XgbBooster& get_booster();
  const XgbBooster& get_booster() const;
  // Puts a booster trained earlier (a copy the caller kept) in place of the
  // current one; the settings and the fit's records stay as they are.
  void set_booster(XgbBooster booster);

  // Set after every fit: 0-based best round (the last round without early
  // stopping), and the trees up to it. The fit routines may overwrite them.
  std::optional<std::int64_t> best_iteration() const { return best_iteration_; }
  void set_best_iteration(std::optional<std::int64_t> v) { best_iteration_ = v; }
  std::optional<std::int64_t> best_ntree_limit() const { return best_ntree_limit_; }
  void set_best_ntree_limit(std::optional<std::int64_t> v) { best_ntree_limit_ = v; }
  // Only when early stopping ran.
  std::optional<double> best_score() const { return best_score_; }
  // The threads the last fit in this process began growing its trees on: its
  // n_jobs, or one for a histogram fit too small to share (0 before a fit).
  int fit_threads() const { return fit_threads_; }

  // {"validation_0": {"logloss": [..]}, ...}; XGBoostError without eval sets.
  core::Value evals_result() const;

  // Classes seen by a classifier's fit (0 before a fit and for a regressor).
  std::int64_t n_classes() const { return n_classes_; }
  std::int64_t n_features_in() const;

  // The model in the library's binary format with the estimator's settings,
  // best iteration and evaluation history stored inside; from_bytes gives an
  // estimator that predicts the same.
  std::string to_bytes() const;
  static XgbEstimator from_bytes(std::string_view bytes);

 private:
  void check_features(const XgbMatrix& X) const;
  std::pair<std::int64_t, std::int64_t> iteration_range(const XgbPredictArgs& args) const;
  framekit::NdArray raw_predict(const XgbMatrix& X, const XgbPredictArgs& args) const;

  XgbKind kind_;
  XgbSettings settings_;
  std::shared_ptr<XgbBooster> booster_;
  std::int64_t n_classes_ = 0;
  std::optional<std::int64_t> best_iteration_;
  std::optional<std::int64_t> best_ntree_limit_;
  std::optional<double> best_score_;
  core::Value evals_result_;
  std::optional<std::vector<std::string>> coefs_;
  int fit_threads_ = 0;
};

}  // namespace vennelcore::models
