#include "vennelcore/models/xgboost/estimator.h"

#include <xgboost/c_api.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/host/cpu_set.h"
#include "vennelcore/models/messages.h"
#include "vennelcore/models/xgboost/dmatrix.h"
#include "vennelcore/models/xgboost/early_stopping.h"
#include "vennelcore/models/xgboost/fit_record.h"
#include "vennelcore/pools/live_shares.h"
#include "vennelcore/system/console.h"
#include "vennelcore/system/openmp_use.h"

namespace vennelcore::models {

namespace {

using core::Value;
using detail::DenseView;
using detail::DMatrix;
using detail::xgb_check;
using framekit::DType;
using framekit::NdArray;

// The booster attribute that carries the estimator's settings inside the
// model bytes (the library keeps attributes in its own format).
constexpr std::string_view kMetaAttr = "vennel_estimator";

// The threads the library builds and predicts on: `n_jobs` when it is set
// above 0, else the CPUs this process may run on (the library's own default
// would count the host's processors, quota or not).
int library_nthread(const Value& n_jobs) {
  if (!n_jobs.is_null() && n_jobs.as_int() > 0) return static_cast<int>(n_jobs.as_int());
  return host::usable_cpu_count();
}

// Below this many training cells (rows x columns) a histogram fit trains on
// one thread whatever its `n_jobs`. The library splits its work per tree
// node into short parallel regions (row blocks of 256 for the histograms,
// features for the split search); on a few hundred or thousand rows a region
// holds microseconds of work, so a team of four pays its wake-ups and
// barriers for every region and waits on whichever thread the host has not
// scheduled: on a busy host one fit of 515 x 14 took 25 ms a round on four
// threads against under 1 ms on one. On such data the trees are the same
// either way: a node of at most 256 rows is summed by a single thread,
// larger ones add their blocks' sums in double precision, where float
// gradients of the usual magnitudes lose nothing, and the row sampling and
// split choice do not depend on the thread count (whole experiments give
// the same predictions bit for bit).
constexpr std::size_t kSingleThreadFitCells = 100000;


int training_nthread(int nthread, const DenseView& train, bool cpu_hist) {
  if (!cpu_hist || nthread <= 1) return nthread;
  return train.rows * train.cols < kSingleThreadFitCells ? 1 : nthread;
}

// Features a histogram fit's extra thread should have to itself before the
// fit takes up threads its pool's idle workers leave. The split search over
// each feature's bins at every node is what more threads share out; on few
// features the threads' barriers eat the gain. One thread against two,
// 64 leaves and 256 bins (ms a round): 10,000 rows x 16 features of 26
// classes 75 / 72, 27,000 x 20 regression 6.0 / 5.7, 2,600 x 10 binary
// 1.5 / 2.0; but 27,000 x 50 regression 22 / 12, 4,500 x 160 of 9 classes
// 193 / 125, 1,600 x 180 of 3 classes 75 / 50.
constexpr std::size_t kLiveShareFeaturesPerThread = 20;

// The most threads a fit follows its worker's live share up to: the
// caller's `max_nthread`, or more on wide data; none for a fit the one-thread
// rule holds or one that asked for no live share.
int live_thread_cap(int max_nthread, const DenseView& train, bool cpu_hist) {
  if (!cpu_hist || max_nthread <= 0 || train.rows * train.cols < kSingleThreadFitCells) return 0;
  return std::max(max_nthread, static_cast<int>(train.cols / kLiveShareFeaturesPerThread));
}

// The threads a fit grows its trees on, under the key its settings use
// ("n_jobs" or "nthread"; neither: the library's "nthread", whose default 0
// is every CPU). They start at `threads`, written into the settings where
// they differ from the settings' own `nthread`, and follow the worker's live
// share between rounds, from there up to `cap` (a `cap` of `threads` or
// less: fixed). Once the rounds are done the booster takes the settings'
// own value back, for everything after the fit.
class TrainingThreads {
 public:
  TrainingThreads(XgbParamPairs& pairs, int nthread, int threads, int cap)
      : floor_(threads), cap_(cap), current_(threads), changed_(threads != nthread) {
    bool named = false;
    for (auto& [k, v] : pairs) {
      if (k != "n_jobs" && k != "nthread") continue;
      key_ = k;
      value_ = v;
      if (changed_) v = std::to_string(threads);
      named = true;
    }
    if (changed_ && !named) pairs.emplace_back("nthread", std::to_string(threads));
  }
  void follow(BoosterHandle raw) {
    if (cap_ <= floor_) return;
    const std::optional<int> share = pools::live_thread_share();
    const int threads = share ? std::clamp(*share, floor_, cap_) : floor_;
    if (threads == current_) return;
    xgb_check(XGBoosterSetParam(raw, key_.c_str(), std::to_string(threads).c_str()));
    current_ = threads;
    changed_ = true;
  }
  void restore(BoosterHandle raw) const {
    if (changed_) xgb_check(XGBoosterSetParam(raw, key_.c_str(), value_.c_str()));
  }

 private:
  int floor_;
  int cap_;
  int current_;
  bool changed_;
  std::string key_ = "nthread";
  std::string value_ = "0";
};

std::string names_repr(const std::vector<std::string>& names) {
  Value list = Value::list();
  for (const auto& n : names) list.append(Value(n));
  return core::py_repr(list);
}

std::string join_names(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) {
    if (!out.empty()) out += ", ";
    out += n;
  }
  return out;
}

// The entries of `a` not in `b`, in the order of `a`, once each.
std::vector<std::string> missing_from(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const std::set<std::string> in_b(b.begin(), b.end());
  std::set<std::string> seen;
  std::vector<std::string> out;
  for (const auto& n : a) {
    if (!in_b.contains(n) && seen.insert(n).second) out.push_back(n);
  }
  return out;
}

std::string int_array_text(const std::vector<double>& v) {
  std::string out = "[";
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) out += ' ';
    out += core::py_str(Value(v[i]));
  }
  return out + "]";
}

std::int64_t int_or(const Value& v, std::int64_t fallback) {
  return v.is_null() ? fallback : v.as_int();
}

// Python's json of the estimator's settings: NaN (the missing value) has no
// JSON form and is the default anyway.
nlohmann::ordered_json params_json(const Value& params) {
  Value copy = Value::dict();
  for (const auto& [k, v] : params.as_dict()) {
    if (v.is_double() && std::isnan(v.as_double())) continue;
    if (v.is_callable()) continue;
    copy.as_dict().set(k, v);
  }
  return copy.to_json();
}

NdArray to_ndarray(const bst_ulong* shape, bst_ulong dim, const float* result) {
  size_t rows = dim > 0 ? shape[0] : 0;
  size_t cols = 1;
  for (bst_ulong i = 1; i < dim; ++i) cols *= shape[i];
  const bool flat = dim <= 1;
  NdArray out = flat ? NdArray::zeros(DType::float32, {rows}) : NdArray::zeros(DType::float32, {rows, cols});
  std::copy(result, result + rows * cols, out.mutable_values<float>().begin());
  return out;
}

NdArray softmax_rows(const NdArray& margins) {
  NdArray out = margins;
  auto v = out.mutable_values<float>();
  const size_t rows = margins.rows(), cols = margins.cols();
  for (size_t r = 0; r < rows; ++r) {
    float* row = v.data() + r * cols;
    const float m = *std::max_element(row, row + cols);
    double sum = 0;
    for (size_t c = 0; c < cols; ++c) sum += std::exp(static_cast<double>(row[c] - m));
    for (size_t c = 0; c < cols; ++c)
      row[c] = static_cast<float>(std::exp(static_cast<double>(row[c] - m)) / sum);
  }
  return out;
}

}  // namespace

XgbEstimator::XgbEstimator(XgbKind kind, const Value& params)
    : kind_(kind), settings_(xgb_settings(kind, params)) {}

void XgbEstimator::set_params(const Value& changes) {
  xgb_set_params(kind_, settings_, changes);
  if (booster_) {
    booster_->forget_params();
    for (const auto& [k, v] : xgb_library_params(get_params())) {
      xgb_check(XGBoosterSetParam(booster_->handle(), k.c_str(), v.c_str()));
    }
  }
}

Value XgbEstimator::attribute(std::string_view name) const {
  const Value key{std::string(name)};
  if (const Value* v = settings_.named.find(key)) return *v;
  if (const Value* v = settings_.kwargs.find(key)) return *v;
  return Value::none();
}

void XgbEstimator::set_attribute(std::string_view name, Value value) {
  const Value key{std::string(name)};
  if (xgb_is_named_param(kind_, name)) {
    settings_.named.set(key, std::move(value));
  } else {
    settings_.kwargs.set(key, std::move(value));
  }
}

std::int64_t XgbEstimator::n_estimators() const {
  return int_or(attribute("n_estimators"), 100);
}

XgbBooster& XgbEstimator::get_booster() {
  if (!booster_) throw ValueError(std::string(messages::kNotFitted));
  return *booster_;
}

const XgbBooster& XgbEstimator::get_booster() const {
  if (!booster_) throw ValueError(std::string(messages::kNotFitted));
  return *booster_;
}

void XgbEstimator::set_booster(XgbBooster booster) {
  booster_ = std::make_shared<XgbBooster>(std::move(booster));
}

Value XgbEstimator::evals_result() const {
  if (evals_result_.is_null() || evals_result_.empty())
    throw XGBoostError(std::string(messages::kNoEvalResult));
  return evals_result_;
}

std::int64_t XgbEstimator::n_features_in() const {
  return static_cast<std::int64_t>(get_booster().num_features());
}

XgbEstimator& XgbEstimator::fit(const XgbMatrix& X, const NdArray& y, const XgbFitArgs& args) {
  system::note_openmp_used(system::OpenmpUser::xgboost);
  const std::string records_dir = detail::fit_records_dir();
  const double record_start = records_dir.empty() ? 0.0 : detail::record_clock();
  const DenseView train = detail::dense_view(X.values, "X");
  // The library fits an empty matrix without complaint and returns trees
  // that predict its base score for everything.
  if (train.rows == 0) throw ValueError(fmt::format(fmt::runtime(messages::kFitNoRows), train.cols));
  if (!X.feature_names.empty() && X.feature_names.size() != train.cols) {
    throw ValueError(
        fmt::format(fmt::runtime(messages::kNamesCountMismatch), X.feature_names.size(), train.cols));
  }
  const std::vector<float> labels = detail::row_values(y, train.rows, "y");

  Value params = get_params();
  std::int64_t classes = 0;
  if (kind_ == XgbKind::classifier) {
    // The classes in order, a missing label last (as NumPy's unique sorts).
    std::vector<double> unique;
    bool has_nan = false;
    for (float v : labels) {
      if (std::isnan(v)) {
        has_nan = true;
      } else {
        unique.push_back(v);
      }
    }
    std::sort(unique.begin(), unique.end());
    unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
    if (has_nan) unique.push_back(std::numeric_limits<double>::quiet_NaN());
    std::vector<double> expected(unique.size());
    for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<double>(i);
    if (has_nan || unique != expected) {
      throw ValueError(fmt::format(fmt::runtime(messages::kInvalidClasses), int_array_text(expected),
                                   int_array_text(unique)));
    }
    classes = static_cast<std::int64_t>(unique.size());
    if (classes > 2) {
      const Value objective = params.get(Value("objective"), Value::none());
      if (!(objective.is_string() && objective.as_string() == "multi:softmax")) {
        params.set(Value("objective"), Value("multi:softprob"));
      }
      params.set(Value("num_class"), Value(classes));
    }
  }
  if (!args.eval_metric.is_null()) params.set(Value("eval_metric"), args.eval_metric);
  std::int64_t stopping_rounds = int_or(params.get(Value("early_stopping_rounds"), Value::none()), 0);
  if (args.early_stopping_rounds) stopping_rounds = *args.early_stopping_rounds;

  const Value n_jobs = params.get(Value("n_jobs"), Value::none());
  const int nthread = library_nthread(n_jobs);
  const Value missing_v = params.get(Value("missing"), Value::none());
  const double missing =
      missing_v.is_null() ? std::numeric_limits<double>::quiet_NaN() : missing_v.as_double();
  const Value method = params.get(Value("tree_method"), Value::none());
  // The histogram methods train on a quantised matrix built straight from the
  // dense data, as the wrapper does. The linear booster cannot read one (the
  // wrapper then fails with "Not implemented"), so it gets a plain matrix.
  const Value booster_kind = params.get(Value("booster"), Value::none());
  const bool linear = booster_kind.is_string() && booster_kind.as_string() == "gblinear";
  const bool quantised =
      !linear && method.is_string() && (method.as_string() == "hist" || method.as_string() == "gpu_hist");
  const int max_bin = static_cast<int>(int_or(params.get(Value("max_bin"), Value::none()), 256));
  const bool cpu_hist = quantised && method.as_string() == "hist";

  auto make_matrix = [&](const DenseView& view, const DMatrix* ref, std::span<const float> weight) {
    return quantised ? DMatrix::quantile(view, ref, missing, nthread, max_bin, weight)
                     : DMatrix::dense(view, missing, nthread);
  };
  std::vector<float> train_weight;
  if (args.sample_weight) train_weight = detail::row_values(*args.sample_weight, train.rows, "sample_weight");
  DMatrix dtrain = make_matrix(train, nullptr, train_weight);
  dtrain.set_float_info("label", labels);
  if (args.sample_weight) dtrain.set_float_info("weight", train_weight);
  if (!args.leaf_median_weight.empty()) {
    if (args.leaf_median_weight.size() != labels.size())
      throw ValueError(fmt::format(fmt::runtime(messages::kLeafMedianWeights), args.leaf_median_weight.size(),
                                   labels.size()));
    dtrain.set_float_info("weight", args.leaf_median_weight);
  }
  if (!X.feature_names.empty()) dtrain.set_feature_names(X.feature_names);

  if (!args.sample_weight_eval_set.empty() && args.sample_weight_eval_set.size() != args.eval_set.size()) {
    throw ValueError(fmt::format(fmt::runtime(messages::kEvalWeightsCount),
                                 args.sample_weight_eval_set.size(), args.eval_set.size()));
  }
  std::vector<DMatrix> evals;
  std::vector<std::string> eval_names;
  std::vector<std::vector<float>> eval_labels;
  std::vector<std::vector<float>> eval_weights;
  std::vector<DenseView> eval_views;
  for (size_t i = 0; i < args.eval_set.size(); ++i) {
    const auto& es = args.eval_set[i];
    const std::string what = fmt::format(fmt::runtime(messages::kEvalEntry), i, "X");
    const DenseView view = detail::dense_view(es.X.values, what);
    if (view.cols != train.cols || es.X.feature_names != X.feature_names) {
      // The library matches columns by position: an evaluation set must have
      // the training columns in the training order.
      const auto& want = X.feature_names;
      const auto& got = es.X.feature_names;
      std::string msg =
          fmt::format(fmt::runtime(messages::kFeatureNamesMismatch), names_repr(want), names_repr(got));
      if (auto m = missing_from(want, got); !m.empty()) {
        msg += fmt::format(fmt::runtime(messages::kExpectedInInput), join_names(m));
      }
      if (auto m = missing_from(got, want); !m.empty()) {
        msg += fmt::format(fmt::runtime(messages::kTrainingDidNotHave), join_names(m));
      }
      throw ValueError(fmt::format(fmt::runtime(messages::kEvalEntry), i, msg));
    }
    // On the CPU an evaluation set is a plain matrix: the library predicts
    // each round's new tree on it from its values, where on a quantised one
    // it first looks every cell's value up in the bins. The bins share the
    // training matrix's cuts, which are the trees' split points, so a cell
    // takes the same branch either way and the evaluation scores are the same.
    DMatrix m = cpu_hist ? DMatrix::dense(view, missing, nthread) : make_matrix(view, &dtrain, {});
    if (!records_dir.empty()) eval_views.push_back(view);
    eval_labels.push_back(
        detail::row_values(es.y, view.rows, fmt::format(fmt::runtime(messages::kEvalEntry), i, "y")));
    m.set_float_info("label", eval_labels.back());
    eval_weights.emplace_back();
    if (!args.sample_weight_eval_set.empty()) {
      eval_weights.back() = detail::row_values(args.sample_weight_eval_set[i], view.rows,
                                               fmt::format(fmt::runtime(messages::kEvalEntry), i, "weight"));
      m.set_float_info("weight", eval_weights.back());
    }
    if (!es.X.feature_names.empty()) m.set_feature_names(es.X.feature_names);
    evals.push_back(std::move(m));
    eval_names.push_back(fmt::format("validation_{}", i));
  }

  XgbParamPairs pairs = xgb_library_params(params);
  limit_monotone_tree_leaves(pairs);
  // The threads the trees are grown on; the booster takes its own `n_jobs`
  // back once they are, for everything after the fit.
  const int fit_nthread = training_nthread(nthread, train, cpu_hist);
  fit_threads_ = fit_nthread;
  TrainingThreads threads(pairs, nthread, fit_nthread, live_thread_cap(args.max_nthread, train, cpu_hist));
  std::vector<std::string> metrics;
  for (const auto& [k, v] : pairs) {
    if (k == "eval_metric") metrics.push_back(v);
  }
  // A single-class evaluation set has no AUC. The library answers NaN, which
  // would silently stop early after one round; callers retry on this text
  // with log loss instead.
  for (const auto& l : eval_labels) {
    const bool single = std::all_of(l.begin(), l.end(), [&](float v) { return v == l.front(); });
    if (single &&
        std::any_of(metrics.begin(), metrics.end(), [](const std::string& m) { return is_auc_metric(m); })) {
      throw XGBoostError(std::string(messages::kSingleClassAuc));
    }
  }
  if (stopping_rounds > 0 && evals.empty())
    throw AssertionError(std::string(messages::kEarlyStoppingNeedsEval));

  std::vector<DMatrixHandle> cache{dtrain.handle()};
  for (const auto& e : evals) cache.push_back(e.handle());
  BoosterHandle raw = nullptr;
  xgb_check(XGBoosterCreate(cache.data(), cache.size(), &raw));
  auto booster = std::make_shared<XgbBooster>(raw);
  if (args.xgb_model) {
    // The whole state of the earlier booster (model and configuration), as
    // the library's wrapper continues a fit; our settings then go on top.
    bst_ulong len = 0;
    const char* buf = nullptr;
    xgb_check(XGBoosterSerializeToBuffer(args.xgb_model->handle(), &len, &buf));
    const std::string snapshot(buf, len);
    xgb_check(XGBoosterUnserializeFromBuffer(raw, snapshot.data(), snapshot.size()));
  }
  for (const auto& [k, v] : pairs) xgb_check(XGBoosterSetParam(raw, k.c_str(), v.c_str()));
  if (!X.feature_names.empty()) booster->set_feature_names(X.feature_names);

  std::vector<DMatrixHandle> eval_handles;
  std::vector<const char*> eval_cnames;
  for (size_t i = 0; i < evals.size(); ++i) {
    eval_handles.push_back(evals[i].handle());
    eval_cnames.push_back(eval_names[i].c_str());
  }
  EvalHistory history;
  EarlyStopping stopper(stopping_rounds, args.early_stopping_threshold.value_or(0.0));
  const std::int64_t rounds = n_estimators();
  std::int64_t last_printed = -1;
  std::vector<float> grad, hess, moved;
  std::string last_line;
  for (std::int64_t i = 0; i < rounds; ++i) {
    threads.follow(raw);
    if (args.custom_objective || args.leaf_median_step) {
      // The margins of the training rows so far.
      const char* margin_config =
          R"({"type": 1, "training": true, "iteration_begin": 0, "iteration_end": 0, "strict_shape": false})";
      const bst_ulong* mshape = nullptr;
      bst_ulong mdim = 0;
      const float* margin = nullptr;
      xgb_check(XGBoosterPredictFromDMatrix(raw, dtrain.handle(), margin_config, &mshape, &mdim, &margin));
      const std::size_t n = labels.size();
      if (args.leaf_median_step) {
        const double step = *args.leaf_median_step;
        moved.resize(n);
        for (std::size_t r = 0; r < n; ++r)
          moved[r] = static_cast<float>(margin[r] + step * (static_cast<double>(labels[r]) - margin[r]));
        dtrain.set_float_info("label", moved);
      }
      if (args.custom_objective) {
        // One step from the gradients of the true labels.
        grad.resize(n);
        hess.resize(n);
        args.custom_objective(std::span<const float>(margin, n), labels, grad, hess);
        xgb_check(XGBoosterBoostOneIter(raw, dtrain.handle(), grad.data(), hess.data(), n));
      } else {
        xgb_check(XGBoosterUpdateOneIter(raw, static_cast<int>(i), dtrain.handle()));
      }
    } else {
      xgb_check(XGBoosterUpdateOneIter(raw, static_cast<int>(i), dtrain.handle()));
    }
    if (evals.empty()) continue;
    const char* out = nullptr;
    xgb_check(XGBoosterEvalOneIter(raw, static_cast<int>(i), eval_handles.data(), eval_cnames.data(),
                                   eval_handles.size(), &out));
    auto scores = parse_eval_line(out);
    if (args.custom_metric.score) {
      const char* predict_config =
          R"({"type": 0, "training": false, "iteration_begin": 0, "iteration_end": 0, "strict_shape": false})";
      for (std::size_t e = 0; e < evals.size(); ++e) {
        const bst_ulong* pshape = nullptr;
        bst_ulong pdim = 0;
        const float* pred = nullptr;
        xgb_check(XGBoosterPredictFromDMatrix(raw, evals[e].handle(), predict_config, &pshape, &pdim, &pred));
        bst_ulong values = 1;
        for (bst_ulong d = 0; d < pdim; ++d) values *= pshape[d];
        if (values != eval_labels[e].size())
          throw ValueError(fmt::format(fmt::runtime(messages::kCustomMetricOutputs), args.custom_metric.name,
                                       values, eval_labels[e].size()));
        scores.push_back(
            {.data = eval_names[e],
             .metric = args.custom_metric.name,
             .value = args.custom_metric.score(std::span<const float>(pred, eval_labels[e].size()),
                                               eval_labels[e], eval_weights[e])});
      }
    }
    for (const auto& s : scores) {
      if (is_auc_metric(s.metric) && std::isnan(s.value))
        throw XGBoostError(std::string(messages::kSingleClassAuc));
    }
    history.add(scores);
    if (args.verbose > 0) {
      last_line = format_eval_line(i, scores);
      if (i % args.verbose == 0) {
        system::write_all(1, last_line + "\n");
        last_printed = i;
      }
    }
    if (stopping_rounds > 0 && stopper.update(history, i)) break;
  }
  if (args.verbose > 0 && !last_line.empty() && last_printed != history.rounds() - 1) {
    system::write_all(1, last_line + "\n");
  }
  threads.restore(raw);

  // A fit on a custom objective or metric or from an earlier booster is not
  // one the C API alone repeats: it is not recorded.
  if (!records_dir.empty() && !args.custom_objective && !args.leaf_median_step && !args.custom_metric.score &&
      !args.xgb_model) {
    detail::FitRecord r{.train = {.X = &train, .y = labels, .weight = train_weight},
                        .evals = {},
                        .params = pairs,
                        .nthread = fit_nthread,
                        .quantised = quantised,
                        .max_bin = max_bin,
                        .missing = missing,
                        .rounds = booster->num_boosted_rounds(),
                        .rounds_limit = rounds,
                        .start = record_start,
                        .end = detail::record_clock()};
    for (std::size_t i = 0; i < eval_views.size(); ++i) {
      r.evals.push_back({.X = &eval_views[i], .y = eval_labels[i], .weight = {}});
    }
    detail::write_fit_record(records_dir, r);
  }

  const int per_round = booster->num_parallel_tree();
  best_score_.reset();
  if (stopper.best_iteration()) {
    best_score_ = stopper.best_score();
    best_iteration_ = *stopper.best_iteration();
    booster->set_attr("best_score", core::py_str(Value(*best_score_)));
  } else {
    best_iteration_ = booster->num_boosted_rounds() - 1;
  }
  best_ntree_limit_ = (*best_iteration_ + 1) * per_round;
  booster->set_attr("best_iteration", std::to_string(*best_iteration_));
  booster->set_attr("best_ntree_limit", std::to_string(*best_ntree_limit_));
  evals_result_ = history.to_value();

  if (kind_ == XgbKind::classifier) settings_.named.set(Value("objective"), params.get(Value("objective")));
  n_classes_ = classes;
  booster_ = std::move(booster);
  return *this;
}

void XgbEstimator::check_features(const XgbMatrix& X) const {
  const auto kept = booster_->kept_feature_names();
  const std::optional<std::vector<std::string>>& names = *kept;
  const size_t want = booster_->num_features();
  if (X.cols() != want && !(names && !X.feature_names.empty())) {
    throw ValueError(fmt::format(fmt::runtime(messages::kFeatureShapeMismatch), want, X.cols()));
  }
  if (!names || X.feature_names.empty()) return;
  if (*names == X.feature_names) return;
  std::string msg = fmt::format(fmt::runtime(messages::kFeatureNamesMismatch), names_repr(*names),
                                names_repr(X.feature_names));
  if (auto m = missing_from(*names, X.feature_names); !m.empty()) {
    msg += fmt::format(fmt::runtime(messages::kExpectedInInput), join_names(m));
  }
  if (auto m = missing_from(X.feature_names, *names); !m.empty()) {
    msg += fmt::format(fmt::runtime(messages::kTrainingDidNotHave), join_names(m));
  }
  throw ValueError(msg);
}

std::pair<std::int64_t, std::int64_t> XgbEstimator::iteration_range(const XgbPredictArgs& args) const {
  std::pair<std::int64_t, std::int64_t> range{0, 0};
  bool given = args.iteration_range && args.iteration_range->second != 0;
  if (given) range = *args.iteration_range;
  if (args.ntree_limit != 0) {
    if (given) throw ValueError(std::string(messages::kBadIterationRange));
    const int per_round = std::max(booster_->num_parallel_tree(), 1);
    range = {0, args.ntree_limit / per_round};
    given = true;
  }
  if (!given && best_iteration_) range = {0, *best_iteration_ + 1};
  const Value b = booster();
  if (b.is_string() && b.as_string() == "gblinear") range = {0, 0};
  return range;
}

namespace {

// The proxy matrix an in-place prediction hands its rows in, one per thread
// and kept for the thread's life: given none, the library makes one at each
// call, and making one reads the host's CPU quota files. Each prediction
// points the proxy at its own rows before predicting.
void* inplace_proxy() {
  struct Proxy {
    void* handle = nullptr;
    ~Proxy() {
      if (handle) XGDMatrixFree(handle);
    }
  };
  thread_local Proxy proxy;
  if (!proxy.handle) xgb_check(XGProxyDMatrixCreate(&proxy.handle));
  return proxy.handle;
}

}  // namespace

bool single_thread_prediction(std::size_t rows) {
  return rows < 1024;
}

NdArray XgbEstimator::raw_predict(const XgbMatrix& X, const XgbPredictArgs& args) const {
  if (!booster_) throw ValueError(std::string(messages::kNotFitted));
  system::note_openmp_used(system::OpenmpUser::xgboost);
  if (args.validate_features) check_features(X);
  const DenseView view = detail::dense_view(X.values, "X");
  const auto [begin, end] = iteration_range(args);
  const int type = args.pred_contribs ? (args.approx_contribs ? 3 : 2) : (args.output_margin ? 1 : 0);
  const Value missing_v = attribute("missing");
  const double missing =
      missing_v.is_null() ? std::numeric_limits<double>::quiet_NaN() : missing_v.as_double();
  const Value predictor = attribute("predictor");
  const Value b = booster();
  const bool inplace = type <= 1 &&
                       (predictor.is_null() || (predictor.is_string() && predictor.as_string() == "auto")) &&
                       !(b.is_string() && b.as_string() == "gblinear");
  const bst_ulong* shape = nullptr;
  bst_ulong dim = 0;
  const float* result = nullptr;
  // The library parses the configuration at every call, a cost that grows
  // with its keys: each route is handed only the keys it reads.
  if (inplace) {
    const std::string config = fmt::format(
        R"({{"type": {}, "iteration_begin": {}, "iteration_end": {}, "strict_shape": false, "missing": {}, "cache_id": 0}})",
        type, begin, end, detail::json_number(missing));
    xgb_check(XGBoosterPredictFromDense(booster_->handle(), view.interface_json.c_str(), config.c_str(),
                                        inplace_proxy(), &shape, &dim, &result));
    return to_ndarray(shape, dim, result);
  }
  const int nthread = single_thread_prediction(view.rows) ? 1 : library_nthread(attribute("n_jobs"));
  DMatrix m = DMatrix::dense(view, missing, nthread);
  const std::string config = fmt::format(
      R"({{"type": {}, "training": false, "iteration_begin": {}, "iteration_end": {}, "strict_shape": false}})",
      type, begin, end);
  xgb_check(
      XGBoosterPredictFromDMatrix(booster_->handle(), m.handle(), config.c_str(), &shape, &dim, &result));
  return to_ndarray(shape, dim, result);
}

NdArray XgbEstimator::predict(const XgbMatrix& X, const XgbPredictArgs& args) const {
  NdArray raw = raw_predict(X, args);
  if (kind_ == XgbKind::regressor || args.output_margin || args.pred_contribs) return raw;
  const size_t rows = raw.rows();
  NdArray labels = NdArray::zeros(DType::int64, {rows});
  auto out = labels.mutable_values<std::int64_t>();
  const Value objective = attribute("objective");
  if (raw.ndim() == 2 && n_classes_ != 2) {
    return framekit::argmax(raw, 1);
  }
  if (raw.ndim() == 2 && raw.cols() != 1) {
    NdArray multi = NdArray::zeros(DType::int64, {rows, raw.cols()});
    for (size_t i = 0; i < raw.size(); ++i) multi.set<std::int64_t>(i, raw.get(i) > 0.5 ? 1 : 0);
    return multi;
  }
  if (objective.is_string() && objective.as_string() == "multi:softmax") return raw.astype(DType::int32);
  for (size_t i = 0; i < rows; ++i) out[i] = raw.get(i) > 0.5 ? 1 : 0;
  return labels;
}

NdArray XgbEstimator::predict_proba(const XgbMatrix& X, const XgbPredictArgs& args) const {
  if (kind_ != XgbKind::classifier) throw TypeError(std::string(messages::kProbaNeedsClassifier));
  if (args.output_margin || args.pred_contribs) return raw_predict(X, args);
  const Value objective = attribute("objective");
  if (objective.is_string() && objective.as_string() == "multi:softmax") {
    XgbPredictArgs margin = args;
    margin.output_margin = true;
    return softmax_rows(raw_predict(X, margin));
  }
  NdArray probs = raw_predict(X, args);
  if (probs.ndim() == 2 && static_cast<std::int64_t>(probs.cols()) == n_classes_) return probs;
  if (probs.ndim() == 2 && n_classes_ == 2 && probs.cols() >= 2) return probs;
  const size_t rows = probs.size();
  NdArray out = NdArray::zeros(DType::float32, {rows, 2});
  auto v = out.mutable_values<float>();
  auto p = probs.values<float>();
  for (size_t i = 0; i < rows; ++i) {
    v[2 * i] = 1.0f - p[i];
    v[2 * i + 1] = p[i];
  }
  return out;
}

std::string XgbEstimator::to_bytes() const {
  const XgbBooster& b = get_booster();
  nlohmann::ordered_json meta;
  meta["kind"] = std::string(class_name());
  meta["params"] = params_json(get_params());
  meta["n_classes"] = n_classes_;
  meta["best_iteration"] = best_iteration_ ? nlohmann::ordered_json(*best_iteration_) : nullptr;
  meta["best_ntree_limit"] = best_ntree_limit_ ? nlohmann::ordered_json(*best_ntree_limit_) : nullptr;
  meta["best_score"] = best_score_ ? nlohmann::ordered_json(*best_score_) : nullptr;
  meta["evals_result"] = evals_result_.is_null() ? nlohmann::ordered_json(nullptr) : evals_result_.to_json();
  if (coefs_) meta["coefs"] = *coefs_;
  // Stored for the save only: the booster in use keeps no trace of it.
  auto& mutable_booster = const_cast<XgbBooster&>(b);
  mutable_booster.set_attr(kMetaAttr, meta.dump());
  std::string bytes;
  try {
    bytes = b.save_raw("ubj");
  } catch (...) {
    mutable_booster.set_attr(kMetaAttr, std::nullopt);
    throw;
  }
  mutable_booster.set_attr(kMetaAttr, std::nullopt);
  return bytes;
}

XgbEstimator XgbEstimator::from_bytes(std::string_view bytes) {
  auto booster = std::make_shared<XgbBooster>(XgbBooster::load_raw(bytes));
  const auto meta_text = booster->attr(kMetaAttr);
  if (!meta_text)
    throw ValueError(fmt::format(fmt::runtime(messages::kNotEstimatorBytes), "no estimator settings"));
  booster->set_attr(kMetaAttr, std::nullopt);
  const auto meta = nlohmann::ordered_json::parse(*meta_text);
  const std::string kind_name = meta.at("kind").get<std::string>();
  XgbKind kind;
  if (kind_name == xgb_kind_name(XgbKind::regressor)) {
    kind = XgbKind::regressor;
  } else if (kind_name == xgb_kind_name(XgbKind::classifier)) {
    kind = XgbKind::classifier;
  } else {
    throw ValueError(fmt::format(fmt::runtime(messages::kNotEstimatorBytes), kind_name));
  }
  XgbEstimator est(kind, Value::from_json(meta.at("params")));
  est.n_classes_ = meta.at("n_classes").get<std::int64_t>();
  if (!meta.at("best_iteration").is_null()) est.best_iteration_ = meta["best_iteration"].get<std::int64_t>();
  if (!meta.at("best_ntree_limit").is_null())
    est.best_ntree_limit_ = meta["best_ntree_limit"].get<std::int64_t>();
  if (!meta.at("best_score").is_null()) est.best_score_ = meta["best_score"].get<double>();
  if (!meta.at("evals_result").is_null()) est.evals_result_ = Value::from_json(meta["evals_result"]);
  // Estimators stored before they kept their dumps have none.
  if (meta.contains("coefs")) est.coefs_ = meta["coefs"].get<std::vector<std::string>>();
  for (const auto& [k, v] : xgb_library_params(est.get_params())) {
    xgb_check(XGBoosterSetParam(booster->handle(), k.c_str(), v.c_str()));
  }
  est.booster_ = std::move(booster);
  return est;
}

}  // namespace vennelcore::models
