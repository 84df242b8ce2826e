#include "vennelcore/evolution/scoring/baseline_score.h"

#include <cmath>
#include <set>

#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/numeric/tervik.h"

namespace vennelcore::evolution {

using core::Value;
using framekit::NdArray;

namespace {

// Mean imputation then standardisation, both learned on the training rows.
struct ImputeScale {
  std::vector<double> mean, sd;
  void fit(const NdArray& X) {
    const size_t n = X.rows(), k = X.cols();
    mean.assign(k, 0);
    sd.assign(k, 0);
    for (size_t j = 0; j < k; ++j) {
      double s = 0, c = 0;
      for (size_t i = 0; i < n; ++i)
        if (!std::isnan(X.get(i, j))) {
          s += X.get(i, j);
          ++c;
        }
      mean[j] = c > 0 ? s / c : 0;
      double v = 0;
      for (size_t i = 0; i < n; ++i) {
        const double x = std::isnan(X.get(i, j)) ? mean[j] : X.get(i, j);
        v += (x - mean[j]) * (x - mean[j]);
      }
      sd[j] = n > 0 ? std::sqrt(v / static_cast<double>(n)) : 0;
    }
  }
  NdArray transform(const NdArray& X) const {
    const size_t n = X.rows(), k = X.cols();
    std::vector<double> out(n * k);
    for (size_t i = 0; i < n; ++i)
      for (size_t j = 0; j < k; ++j) {
        const double x = std::isnan(X.get(i, j)) ? mean[j] : X.get(i, j);
        out[i * k + j] = sd[j] > 0 ? (x - mean[j]) / sd[j] : x - mean[j];
      }
    return NdArray::from_vector(out, n, k);
  }
};

}  // namespace

std::pair<double, std::variant<models::XgbEstimator, Importance>> get_TervikModel_score(
    const Value& param, const framekit::Frame& train_X, const NdArray& train_y, const framekit::Frame& test_X,
    const NdArray& test_y, std::int64_t, bool return_imp) {
  transformers::TervikTransform buckets(std::vector<double>{40, 60}, false);
  const framekit::Frame y = framekit::to_frame(train_y, {"y"});
  const framekit::Frame tr = buckets.fit_transform(train_X, y.column(0));
  const framekit::Frame te = buckets.transform(test_X);
  ImputeScale scale;
  const NdArray tr_raw = NdArray::from_frame(tr);
  scale.fit(tr_raw);
  const auto tr_X = models::XgbMatrix{.values = scale.transform(tr_raw), .feature_names = tr.names()};
  const auto te_X =
      models::XgbMatrix{.values = scale.transform(NdArray::from_frame(te)), .feature_names = te.names()};

  static const std::set<std::string> kKeys{
      "max_depth", "learning_rate", "subsample", "colsample_bytree", "min_child_weight",
      "reg_alpha", "reg_lambda",    "gamma",     "objective",        "eval_metric",
      "booster",   "random_state",  "n_jobs",    "nthread"};
  Value params = Value::dict({{"n_estimators", 1000}});
  for (const auto& [k, v] : param.as_dict())
    if (k.is_string() && kKeys.count(k.as_string())) params.set(k, v);
  const std::int64_t rounds = param.get("early_stopping_rounds").as_int();
  (void)param.get("early_stopping_threshold");
  (void)param.get("early_stopping_limit");
  models::XgbEstimator est = models::XgbEstimator::regressor(params);
  models::XgbFitArgs fa;
  fa.eval_set.push_back({.X = te_X, .y = test_y});
  fa.early_stopping_rounds = rounds;
  est.fit(tr_X, train_y, fa);
  const double best = est.best_score().value_or(NAN);
  if (!return_imp) return {best, std::move(est)};
  return {best, est.get_booster().get_score("gain")};
}

}  // namespace vennelcore::evolution
