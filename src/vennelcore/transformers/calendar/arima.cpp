/*
 * Forecasts a target with boosted trees trained on its lags and their moving average. The
 * constructor settles the settings and builds unfitted transformers; fit builds a fresh set,
 * differences the target when `d` is above 0, fits the lag and moving-average transformers on the
 * result and trains the model last. Fit and transform share one function for the feature frame, so
 * the model sees the same column layout in training and in scoring. Predict scores that frame and
 * adds the lagged target back, which undoes the differencing.
 */
#include "vennelcore/transformers/calendar/arima.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/transformers/calendar/messages.h"

namespace vennelcore::transformers {
namespace {

using core::Value;
using framekit::Column;
using framekit::Frame;

// The moving average's fixed settings: its smoothing and its one order.
constexpr double kMaAlpha = 0.05;
constexpr std::int64_t kMaOrder = 0;

// Missing cells come out as NaN, which is what fit tests for to find rows without a lag.
std::vector<double> doubles(const Column& c) {
  if (c.stype() == framekit::SType::float64) {
    const auto s = c.span<double>();
    return {s.begin(), s.end()};
  }
  std::vector<double> out;
  out.reserve(c.nrows());
  for (const framekit::Scalar& v : c.to_scalars())
    out.push_back(v.is_na() ? std::numeric_limits<double>::quiet_NaN() : v.as_double());
  return out;
}

// Blocks side by side; every block has one row per row of the input, in its order.
Frame side_by_side(const std::vector<Frame>& blocks) {
  // build makes one lag and one moving-average transformer, so this is the path taken; cbind
  // serves longer lists.
  if (blocks.size() == 1) return blocks.front();
  return framekit::cbind(blocks);
}

}  // namespace

ArimaRegressor::ArimaRegressor(ArimaParams p) {
  // `d` is not checked here: zero or a negative value turns differencing off throughout the class.
  if (!p.time_column || !p.tgc || p.pred_gap < 0 || p.pred_periods < 0 || !p.nan_value)
    throw AssertionError("");
  time_column_ = std::move(*p.time_column);
  tgc_ = std::move(*p.tgc);
  pred_gap_ = p.pred_gap;
  pred_periods_ = p.pred_periods;
  random_state_ = p.random_state;
  d_ = p.d;
  verbose_ = p.verbose;
  n_jobs_ = p.n_jobs;
  nan_value_ = *p.nan_value;
  if (p.xgboost_params.is_null()) {
    params_ = default_params(random_state_, verbose_, n_jobs_);
  } else if (p.xgboost_params.is_dict()) {
    params_ = p.xgboost_params;
  } else {
    throw TypeError(fmt::format(fmt::runtime(calendar_msg::kArimaParamsType), p.xgboost_params.type_name()));
  }
  if (p.lag_sizes) {
    lag_sizes_ = *p.lag_sizes;
    std::sort(lag_sizes_.begin(), lag_sizes_.end());
  } else {
    // With `d` 3 this gives 1, 2, 3. With the default `d` of 0 it gives nothing, so a caller who
    // wants no differencing has to pass `lag_sizes`.
    for (std::int64_t k = 1; k <= d_; ++k) lag_sizes_.push_back(k);
  }
  // Must follow the assignments above, since build reads the members. Building here lets bad
  // settings fail at construction rather than at the first fit.
  Transformers t = build();
  lag_transformers_ = std::move(t.lags);
  ma_transformers_ = std::move(t.ma);
  target_transformers_ = std::move(t.target);
  if (p.feature_names) selected_colums_ = std::move(*p.feature_names);
}

Value ArimaRegressor::default_params(std::int64_t random_state, std::int64_t verbose, std::int64_t n_jobs) {
  Value m = Value::dict();
  auto set = [&m](const char* key, Value v) { m.as_dict().set(Value(key), std::move(v)); };
  set("seed", Value(random_state));
  set("colsample_bytree", Value(0.7));
  set("subsample", Value(0.95));
  set("nrounds", Value(std::int64_t{100}));
  set("learning_rate", Value(0.01));
  set("objective", Value("reg:linear"));
  set("eval_metric", Value("rmse"));
  set("gamma", Value(std::int64_t{0}));
  set("lambda", Value(std::int64_t{0}));
  set("alpha", Value(std::int64_t{0}));
  set("max_depth", Value(std::int64_t{14}));
  set("num_parallel_tree", Value(std::int64_t{3}));
  set("min_child_weight", Value(std::int64_t{1}));
  set("max_delta_step", Value(std::int64_t{0}));
  set("silent", Value(verbose));
  set("nthread", Value(n_jobs));
  return m;
}

ArimaRegressor::Transformers ArimaRegressor::build() const {
  Transformers t;
  // Memory-footprint reduction off: the transformers transform their own
  // training rows again at predict time.
  t.lags.push_back(std::make_shared<LagsTransformer>(LagsTransformer::Params{.time_column = time_column_,
                                                                             .tgc = tgc_,
                                                                             .pred_gap = pred_gap_,
                                                                             .pred_periods = pred_periods_,
                                                                             .lag_sizes = lag_sizes_,
                                                                             .nan_value = nan_value_,
                                                                             .mfr = false,
                                                                             .n_jobs = n_jobs_}));
  if (d_ > 0) {
    // Keyed by the first entry of `tgc` alone (the time column): a row's
    // lag is the mean target of every group d periods earlier. A missing
    // lag stays NaN so that it can be told from a target equal to
    // `nan_value`.
    if (tgc_.empty()) throw IndexError("list index out of range");
    // One lag size means one output column, which is why fit and predict read column 0 of its
    // transform.
    t.target.push_back(std::make_shared<LagsTransformer>(
        LagsTransformer::Params{.time_column = time_column_,
                                .tgc = {tgc_.front()},
                                .pred_gap = pred_gap_,
                                .pred_periods = pred_periods_,
                                .lag_sizes = {d_},
                                .nan_value = std::numeric_limits<double>::quiet_NaN(),
                                .mfr = false,
                                .n_jobs = n_jobs_}));
  }
  // Takes the same lag sizes as the lag transformer, and fit gives both the same differenced
  // target.
  t.ma.push_back(std::make_shared<EwmaLagsTransformer>(EwmaLagsParams{.time_column = time_column_,
                                                                      .tgc = tgc_,
                                                                      .pred_gap = pred_gap_,
                                                                      .pred_periods = pred_periods_,
                                                                      .lag_sizes = lag_sizes_,
                                                                      .alpha = kMaAlpha,
                                                                      .orders = {kMaOrder},
                                                                      .nan_value = nan_value_,
                                                                      .mfr = false,
                                                                      .n_jobs = n_jobs_}));
  return t;
}

void ArimaRegressor::check_columns(const Frame& X) const {
  if (!X.has_column(time_column_)) throw Exception(pyformat(calendar_msg::kTimeColumnMissing, time_column_));
  for (const std::string& c : tgc_)
    if (!X.has_column(c)) throw Exception(pyformat(calendar_msg::kTimeColumnMissing, c));
}

Frame ArimaRegressor::features(const Transformers& t, const std::vector<std::string>& selected,
                               const Frame& X) {
  std::vector<Frame> lags, ma;
  for (const auto& l : t.lags) lags.push_back(l->transform(X));
  for (const auto& m : t.ma) ma.push_back(m->transform(X));
  Frame block = side_by_side(lags);
  // Joined by position: row i of every block is row i of X, whatever X's
  // own row order.
  if (!selected.empty()) block = framekit::cbind({X.select(std::span<const std::string>(selected)), block});
  // The order is selected columns, lags, moving average. A change here alters the inputs of a
  // model that is already trained, so it needs a new fit.
  return framekit::cbind({block, side_by_side(ma)});
}

void ArimaRegressor::fit(const Frame& X, std::span<const double> y,
                         std::optional<std::span<const double>> sample_weight) {
  check_columns(X);
  const std::size_t n = X.nrows();

  // Each transformer takes its place once fitted and the model once
  // trained: a fit that fails part-way leaves the transformers fitted as far
  // as it got beside the model of the fit before.
  Transformers t = build();
  std::vector<double> working(y.begin(), y.end());
  std::vector<std::int64_t> trained;  // rows with a label, in order
  // Taken before the loop changes `working`: the target lags must be levels of the raw target, as
  // predict adds them to differences to get levels back.
  const Column raw = Column::from_vector(working);
  if (d_ > 0) {
    std::vector<bool> differenced(working.size(), true);
    // One target-lag transformer (`build`), in place once fitted.
    for (const auto& tt : t.target) {
      tt->fit(X, raw);
      target_transformers_ = t.target;
      // The lags of the training rows themselves, one per row of X, so lag[i] belongs to y[i].
      const std::vector<double> lag = doubles(tt->transform(X).column(0));
      for (std::size_t i = 0; i < working.size(); ++i) {
        if (std::isnan(lag[i])) differenced[i] = false;
        // A target of 10 with a lag of 7 becomes 3. A row without a lag becomes NaN instead of
        // keeping its raw level among the differences.
        working[i] = differenced[i] ? working[i] - lag[i] : std::numeric_limits<double>::quiet_NaN();
      }
    }
    for (std::size_t i = 0; i < working.size(); ++i)
      if (differenced[i]) trained.push_back(static_cast<std::int64_t>(i));
    // Without a single difference there would be no row to train on, so this stops before the lag
    // transformers are fitted.
    if (trained.empty()) throw ValueError(fmt::format(fmt::runtime(calendar_msg::kArimaNoDifference), d_));
  }
  // Still one entry per row of X, with NaN where there is no difference; rows are dropped only
  // after the features are made, so the transformers see the full history.
  const Column working_col = Column::from_vector(working);
  for (const auto& l : t.lags) l->fit(X, working_col);
  lag_transformers_ = t.lags;
  for (const auto& m : t.ma) m->fit(X, working_col);
  ma_transformers_ = t.ma;
  Frame feats = features(t, selected_colums_, X);

  // Asked for only now, so a missing library throws after the new transformers are in place. The
  // local pointer keeps the library alive during training even if another is installed meanwhile.
  const auto library = arima_booster_library();
  if (!library) throw RuntimeError(std::string(calendar_msg::kArimaNoLibrary));
  // Weights are matched to rows by position, and the loop below indexes them by row number, so the
  // length must equal that of X.
  if (sample_weight && sample_weight->size() != n)
    throw ValueError(fmt::format(fmt::runtime(calendar_msg::kArimaWeightLength), sample_weight->size(), n));
  std::vector<double> label = std::move(working);
  std::optional<std::vector<double>> weight;
  if (sample_weight) weight.emplace(sample_weight->begin(), sample_weight->end());
  // With `d` 0 `trained` is empty although each row counts, hence the test of `d_` first. With 5
  // rows and `trained` {2, 3, 4}, features, labels and weights are all cut to those 3 rows in the
  // same order, which keeps them aligned.
  if (d_ > 0 && trained.size() < n) {
    feats = feats.rows(std::span<const std::int64_t>(trained));
    std::vector<double> l, w;
    for (const std::int64_t r : trained) {
      l.push_back(label[static_cast<std::size_t>(r)]);
      if (weight) w.push_back((*weight)[static_cast<std::size_t>(r)]);
    }
    label = std::move(l);
    if (weight) weight = std::move(w);
  }
  // Checked at each fit, not at construction, because the caller shares the map and may have
  // changed it since.
  if (!params_.as_dict().find(Value("nrounds"))) throw KeyError(std::string(calendar_msg::kArimaNoRounds));
  // The old model is replaced only once train has returned, so an error in training leaves it in
  // place.
  model_ = library->train(feats, label, weight ? std::optional<std::span<const double>>(*weight) : std::nullopt,
                          params_);
}

Frame ArimaRegressor::transform(const Frame& X) const {
  check_columns(X);
  // Copies the shared pointers, not the transformers. Before the first fit these are the unfitted
  // ones from the constructor.
  const Transformers t{.lags = lag_transformers_, .ma = ma_transformers_, .target = target_transformers_};
  return features(t, selected_colums_, X);
}

framekit::NdArray ArimaRegressor::predict(const Frame& X) const {
  // Runs before the model test, so a missing column is reported ahead of a missing model.
  const Frame feats = transform(X);
  if (!model_) throw Exception(std::string(calendar_msg::kArimaNotFitted));
  const std::vector<float> scores = model_->predict(feats);
  if (d_ <= 0) return framekit::NdArray::from_vector(scores);
  // Widened to double, so that the lag is added in float64 and not rounded to the scores' float32.
  std::vector<double> out(scores.begin(), scores.end());
  for (const auto& tt : target_transformers_) {
    const std::vector<double> lag = doubles(tt->transform(X).column(0));
    // A score of 3 on a lag of 7 gives a forecast of 10; a NaN lag makes the forecast NaN.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] += lag[i];
  }
  return framekit::NdArray::from_vector(out);
}

}  // namespace vennelcore::transformers
