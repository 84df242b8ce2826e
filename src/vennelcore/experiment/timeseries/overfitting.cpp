/*
 * Scores how well k-fold gains predict holdout gains and turns the result into advice. The
 * constructor may shrink the frame to a row sample and settles the parameter map. The scoring
 * method then aligns the target with the stored rows, codes text columns, and runs rounds of base
 * fits followed by a sweep over tree depths. One parameter map is shared by the fits: each step
 * edits it just before fitting, and estimator_params translates it for the estimator. Each depth
 * adds one pair of gains, and the Pearson correlation of those pairs selects an advice band.
 */
#include "vennelcore/experiment/timeseries/overfitting.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <set>

#include "framekit/pandas/pandas_compat.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/timeseries/messages.h"
#include "vennelcore/learnkit/splitters/kfold.h"
#include "vennelcore/learnkit/splitters/shuffle_split.h"
#include "vennelcore/learnkit/stats/pearson.h"
#include "vennelcore/metrics/logloss.h"
#include "vennelcore/metrics/regression.h"
#include "vennelcore/models/xgboost/estimator.h"
#include "vennelcore/pools/guards.h"
#include "vennelcore/pools/ordered_threads.h"
#include "vennelcore/pools/thread_budget.h"

namespace vennelcore::experiment {

namespace m = ts_messages;

namespace {

// Each round adds one pair of gains per depth, so two rounds give 2 * 9 = 18 pairs for the
// correlation.
constexpr std::int64_t kDepths[] = {2, 6, 8, 10, 12, 14, 16, 20, 25};
// Set before the map is copied in estimator_params, so an "n_estimators" entry in the map takes
// precedence.
constexpr std::int64_t kBoostRounds = 300;

// One advice range with the switches it sets. Neighbouring bands share a bound, so 0.97 itself
// falls in the first band and no value below 0.985 is left between two of them.
struct Band {
  double below;
  double at_least;
  std::string_view message;
  bool target_encoding, interactions, all_genes;
};
// Tried in order; "below" strict, "at least" inclusive.
constexpr Band kBands[] = {
    {.below = 0.985, .at_least = 0.97, .message = m::kOverfitTargetEncoding, .target_encoding = true,
     .interactions = false, .all_genes = false},
    {.below = 0.97, .at_least = 0.95, .message = m::kOverfitInteractions, .target_encoding = true,
     .interactions = true, .all_genes = false},
    {.below = 0.95, .at_least = -INFINITY, .message = m::kOverfitAllGenes, .target_encoding = true,
     .interactions = true, .all_genes = true},
};

// std::endl flushes, so progress shows while the fits are still running.
void print_line(const std::string& line) { std::cout << line << std::endl; }

// Space-separated values in brackets, for example [0.5 -0.25].
std::string array_text(const std::vector<double>& v) {
  std::string out = "[";
  for (std::size_t i = 0; i < v.size(); ++i) out += (i ? " " : "") + core::py_float_repr(v[i]);
  return out + "]";
}

// The native training map as arguments of the estimator: the library's own
// names where the wrapper spells them differently, the threads inside the
// budget in force.
core::Value estimator_params(const core::Value& map, int budget) {
  // Builds a new dict, so the renaming never reaches the shared map, which keeps the native names
  // for the next fit.
  core::Value p = core::Value::dict();
  p.set(Value("n_estimators"), Value(kBoostRounds));
  for (const auto& [key, value] : map.as_dict()) {
    const std::string k = key.as_string();
    if (k == "seed") {
      p.set(Value("random_state"), value);
    } else if (k == "lambda") {
      p.set(Value("reg_lambda"), value);
    } else if (k == "alpha") {
      p.set(Value("reg_alpha"), value);
    } else if (k == "silent") {
      // A false "silent" is dropped rather than passed on, which leaves the verbosity unset.
      if (value.truthy()) p.set(Value("verbosity"), Value(0));
    } else if (k == "nthread") {
      // Raised to at least 1, then capped by the budget: 8 threads under a budget of 1 become 1,
      // and so does -1.
      p.set(Value("n_jobs"), Value(std::min<std::int64_t>(std::max<std::int64_t>(value.as_int(), 1), budget)));
    } else if (k == "objective" && value.is_string() && value.as_string() == "reg:linear") {
      // "reg:linear" is the older name of the squared-error objective. The map keeps it and just
      // the estimator's copy is renamed.
      p.set(Value("objective"), Value("reg:squarederror"));
    } else {
      p.set(key, value);
    }
  }
  return p;
}

// Picks values by position, in the order of `rows`, into a new array. The indexes must fit `a`
// itself: fold indexes go with a half's target, not with the full one.
framekit::NdArray take(const framekit::NdArray& a, const std::vector<std::int64_t>& rows) {
  std::vector<double> out;
  out.reserve(rows.size());
  for (auto r : rows) out.push_back(a.get(static_cast<std::size_t>(r)));
  return framekit::NdArray::from_vector(out);
}

}  // namespace

// Builds a new dict on each call, because detectors write into their map and a shared default
// would carry one detector's settings into the next.
core::Value OverfittingThreatDetector::default_params() {
  core::Value p = core::Value::dict();
  p.set(Value("seed"), Value(0));
  p.set(Value("colsample_bytree"), Value(0.5));
  p.set(Value("subsample"), Value(0.95));
  p.set(Value("learning_rate"), Value(0.05));
  p.set(Value("objective"), Value("reg:linear"));
  p.set(Value("eval_metric"), Value("rmse"));
  p.set(Value("gamma"), Value(0));
  p.set(Value("lambda"), Value(0));
  p.set(Value("alpha"), Value(0));
  p.set(Value("max_depth"), Value(4));
  p.set(Value("num_parallel_tree"), Value(1));
  p.set(Value("min_child_weight"), Value(1));
  p.set(Value("silent"), Value(1));
  return p;
}

// Maps a correlation to a message and switches. From 0.985 up no band matches, so the low-risk
// message stays and the switches remain off. A value of 0.96 lands in the second band and turns
// off target encoding and interactions, but not the genes.
OverfittingScore OverfittingThreatDetector::advice(double correlation) {
  OverfittingScore s;
  s.correlation = correlation;
  s.message = std::string(m::kOverfitLow);
  // NaN compares false with every bound, so without this early return an undefined correlation
  // would end up with the low-risk message.
  if (std::isnan(correlation)) {
    s.message = std::string(m::kOverfitUnknown);
    return s;
  }
  for (const auto& b : kBands)
    if (correlation < b.below && correlation >= b.at_least) {
      s.message = core::pyformat(b.message, Value(correlation));
      s.deactivate_target_encoding = b.target_encoding;
      s.deactivate_interractions = b.interactions;
      s.cancel_fe_genes_completely = b.all_genes;
      break;
    }
  return s;
}

// Rounds and folds are raised to at least 1, since the scoring loops divide by the fold count. A
// value that is not a dict is replaced by the defaults.
OverfittingThreatDetector::OverfittingThreatDetector(const framekit::Frame& train_X,
                                                     std::optional<std::vector<std::string>> columns,
                                                     std::int64_t rounds, std::int64_t kfolds, std::int64_t seed,
                                                     std::string problem_type, core::Value xgb_params, int n_jobs,
                                                     bool verbose)
    : train_X_(train_X),
      given_rows_(train_X.nrows()),
      rounds_(std::max<std::int64_t>(rounds, 1)),
      kfolds_(std::max<std::int64_t>(kfolds, 1)),
      seed_(seed),
      problem_type_(std::move(problem_type)),
      xgb_params_(xgb_params.is_dict() ? std::move(xgb_params) : default_params()),
      n_jobs_(n_jobs),
      verbose_(verbose) {
  const double limit = config::config().get_double("aux_threshold_data_size_large");
  const auto n = static_cast<std::int64_t>(train_X.nrows());
  const auto mcols = static_cast<double>(train_X.ncols());
  if (static_cast<double>(n) * mcols > limit) {
    // Rows that fit the cell limit: with a limit of 1,000,000 and 50 columns, 20,000 rows are
    // kept.
    const auto k = std::min<std::int64_t>(n, static_cast<std::int64_t>(limit / mcols));
    // Drawn without replacement from the process-wide generator, not from `seed`, so the sample
    // depends on what was drawn there before. Sorting keeps the rows in their original order.
    auto keep = core::process_rng().numpy().choice(n, k, false);
    std::sort(keep.begin(), keep.end());
    train_X_ = train_X.rows(keep);
    sampled_rows_ = std::move(keep);
  }
  // get_overfitting_score treats whatever is neither "regression" nor "binary" as multiclass, so
  // other names have to be stopped here.
  static const std::set<std::string> kKinds{"regression", "binary", "multiclass"};
  if (!kKinds.contains(problem_type_)) throw AssertionError(std::string());
  columns_ = columns ? *columns : train_X_.names();
  xgb_params_.set(Value("nthread"), Value(n_jobs_));
}

// Runs the whole experiment for one target. Though const, it writes through the stored parameter
// map, so two calls on detectors sharing a map must not overlap.
OverfittingScore OverfittingThreatDetector::get_overfitting_score(const framekit::NdArray& target_in) const {
  pools::check_no_xgboost_or_lightgbm();
  // The booster library counts as loaded from here on, whatever follows.
  pools::note_library_loaded(pools::BoostingLibrary::xgboost);
  if (target_in.ndim() != 1) throw AssertionError(std::string());
  framekit::NdArray target = target_in.astype(framekit::DType::float64);
  // A target of the original length is cut down by the same row numbers as the frame. One that
  // already has the sampled length is used as it stands, so it must follow the order of the
  // sampled rows.
  if (sampled_rows_ && target.size() == given_rows_ && given_rows_ != train_X_.nrows()) {
    target = take(target, *sampled_rows_);
  } else if (target.size() != train_X_.nrows()) {
    throw ValueError(core::pyformat(m::kOverfitTargetLength, {Value(static_cast<std::int64_t>(target.size())),
                                                              Value(static_cast<std::int64_t>(train_X_.nrows()))}));
  }

  // String columns become codes (in a pool), then the frame takes the
  // order of `columns`; without string columns it is scored as stored.
  framekit::Frame df_train = train_X_;
  std::vector<std::string> categoricals, others;
  for (const auto& c : train_X_.names())
    (train_X_.column(c).ltype() == framekit::LType::str ? categoricals : others).push_back(c);
  if (!categoricals.empty()) {
    std::vector<std::function<std::vector<std::int64_t>()>> tasks;
    for (const auto& c : categoricals) {
      // Copied into the task by value, because this local is gone before the tasks run.
      const framekit::Column col = train_X_.column(c);
      tasks.emplace_back([col] { return framekit::pandas::factorize(col).codes; });
    }
    // Results are matched to names by position: codes[k] belongs to categoricals[k].
    const auto codes = pools::run_in_order<std::vector<std::int64_t>>(n_jobs_, std::move(tasks));
    std::vector<framekit::Column> cols;
    std::vector<std::string> names;
    for (const auto& c : others) {
      cols.push_back(train_X_.column(c));
      names.push_back(c);
    }
    for (std::size_t k = 0; k < categoricals.size(); ++k) {
      cols.push_back(framekit::Column::from_vector(codes[k]));
      names.push_back(categoricals[k]);
    }
    const framekit::Frame coded(std::move(cols), std::move(names));
    std::vector<std::string> chosen;
    // Names in `columns` that the frame lacks are skipped, and frame columns not listed there are
    // left out of the fits.
    for (const auto& c : columns_)
      if (coded.has_column(c)) chosen.push_back(c);
    df_train = coded.select(chosen);
  }

  // Shares its dict with xgb_params_, so the settings below also show in xgb_params() and in the
  // caller's map.
  core::Value params = xgb_params_;
  std::int64_t numclass = 1;
  if (problem_type_ == "regression") {
    params.set(Value("objective"), Value("reg:linear"));
  } else if (problem_type_ == "binary") {
    params.set(Value("objective"), Value("binary:logistic"));
  } else {
    params.set(Value("objective"), Value("multi:softprob"));
    const auto v = target.values<double>();
    // Counted over the whole target, not per fold, so each fit and each reshape uses the same
    // width even when a fold lacks a class. Targets 0, 1, 2, 1 give 3.
    numclass = static_cast<std::int64_t>(std::set<double>(v.begin(), v.end()).size());
    params.set(Value("num_class"), Value(numclass));
  }
  // None records that the map had no depth, in which case the key is erased after the sweep.
  // Without the restore, the second round's base fits would run at depth 25, the last one tried.
  const Value saved_depth = params.as_dict().contains(Value("max_depth")) ? params.get(Value("max_depth")) : Value::none();

  // Stays in force until the method returns. estimator_params caps "nthread" at its thread count.
  const pools::ThreadBudget budget(1);
  const auto n = static_cast<std::int64_t>(df_train.nrows());
  const bool regression = problem_type_ == "regression";
  // Both measures fall as predictions improve, so a base error minus a deeper model's error is
  // positive for a gain.
  const auto fold_error = [&](const framekit::NdArray& actual, const framekit::NdArray& pred) {
    return regression ? metrics::def_mse(actual, pred) : metrics::def_logloss(actual, pred);
  };
  // Kept in step: the same index in both means the same round and depth, which the correlation
  // relies on.
  std::vector<double> hold_difference_kfold, hold_difference_test;
  for (std::int64_t r = 0; r < rounds_; ++r) {
    // The seed moves with the round, so rounds split the rows differently while a repeated run
    // gets the same halves.
    const auto halves = learnkit::shuffle_split(n, 0.5, seed_ + r);
    const framekit::Frame x1 = df_train.rows(halves.train);
    const auto xcv1 = models::XgbMatrix::from_frame(df_train.rows(halves.test));
    const auto y1 = take(target, halves.train), ycv1 = take(target, halves.test);
    learnkit::KFoldOptions ko;
    ko.n_splits = static_cast<int>(kfolds_);
    ko.shuffle = true;
    ko.random_state = seed_;
    // Fold indexes count within the training half. They are made once per round, so the base fits
    // and the nine depths are compared on the same folds.
    const auto folds = learnkit::kfold_split(static_cast<std::int64_t>(y1.size()), ko);
    // Mean k-fold and holdout errors over the folds at the map's settings.
    const auto pass = [&]() {
      double metric = 0, metric_test = 0;
      for (const auto& f : folds) {
        const auto x_train = models::XgbMatrix::from_frame(x1.rows(f.train));
        const auto x_cv = models::XgbMatrix::from_frame(x1.rows(f.test));
        // Written before each fit, so a "seed" supplied in the map is overridden.
        params.set(Value("seed"), Value(seed_ + r));
        // A regressor serves the classification kinds too: the objective in the map makes it
        // predict the probabilities that the log loss needs.
        auto gbdt = models::XgbEstimator::regressor(estimator_params(params, budget.threads()));
        gbdt.fit(x_train, take(y1, f.train));
        auto preds = gbdt.predict(x_cv);
        auto preds_test = gbdt.predict(xcv1);
        if (problem_type_ == "multiclass") {
          // One row per sample and one column per class, as the log loss needs them.
          preds = preds.reshape({static_cast<long long>(f.test.size()), static_cast<long long>(numclass)});
          preds_test = preds_test.reshape({static_cast<long long>(xcv1.rows()), static_cast<long long>(numclass)});
        }
        metric += fold_error(take(y1, f.test), preds);
        // The holdout half is scored by each fold's model, so the holdout figure is a mean over
        // models on the same rows.
        metric_test += fold_error(ycv1, preds_test);
      }
      return std::pair{metric / static_cast<double>(kfolds_), metric_test / static_cast<double>(kfolds_)};
    };
    const auto [base_metric, base_metric_test] = pass();
    print_line(core::pyformat(m::kOverfitBaseLine, {Value(r), Value(base_metric), Value(base_metric_test)}));
    for (const auto depth : kDepths) {
      params.set(Value("max_depth"), Value(depth));
      const auto [round_metric, round_metric_test] = pass();
      // Positive means this depth beat the base fits: a base error of 0.50 against 0.42 gives
      // 0.08.
      const double diff_base = base_metric - round_metric, diff_base_test = base_metric_test - round_metric_test;
      print_line(core::pyformat(m::kOverfitDepthLine, {Value(r), Value(depth), Value(round_metric),
                                                       Value(round_metric_test), Value(diff_base),
                                                       Value(diff_base_test)}));
      hold_difference_kfold.push_back(diff_base);
      hold_difference_test.push_back(diff_base_test);
    }
    // Every round's base fits use the depth the map came with.
    if (saved_depth.is_null())
      params.as_dict().erase(Value("max_depth"));
    else
      params.set(Value("max_depth"), saved_depth);
  }
  print_line(array_text(hold_difference_kfold));
  print_line(array_text(hold_difference_test));
  // Pairs from the different rounds are pooled into one correlation. It is undefined when either
  // list is constant, which advice answers with the unknown message.
  const double correlation = learnkit::pearsonr(hold_difference_kfold, hold_difference_test).r;
  auto out = advice(correlation);
  print_line(out.message);
  return out;
}

}  // namespace vennelcore::experiment
