#include "vennelcore/evolution/scoring/baseline_score.h"

#include <cmath>

#include "vennelcore/core/errors.h"
#include "vennelcore/models/importance/varimp.h"
#include "vennelcore/models/xgboost/messages.h"
#include "vennelcore/pools/guards.h"
#include "vennelcore/system/proctitle.h"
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

std::pair<double, std::variant<models::XgbEstimator, models::FullImportance>> get_TervikModel_score(
    const Value& param, const framekit::Frame& train_X, const NdArray& train_y, const framekit::Frame& test_X,
    const NdArray& test_y, std::int64_t, bool return_imp) {
  // The boosted-tree library comes into this process at each call, under the
  // marks and with the process title saying so while it loads.
  pools::mark_import_xgboost_or_lightgbm();
  {
    const std::string title = system::get_proctitle();
    system::set_proctitle(title + models::xgb_messages::kImportTitleSuffix);
    pools::note_library_loaded(pools::BoostingLibrary::xgboost);
    system::set_proctitle(title);
  }
  pools::postmark_import_xgboost_or_lightgbm();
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

  // Every entry of `param` goes to the booster (the library takes what it
  // knows and the engine's own keys stay out); at most 1000 rounds.
  Value params = param.deep_copy();
  params.set("n_estimators", 1000);
  const std::int64_t rounds = param.get("early_stopping_rounds").as_int();
  // The threshold means what it means in the model fits: a round improves
  // on the best only by more than it (none, 0 or not a number: by anything).
  // Nothing in the system gives the limit a meaning; it is required all the same.
  const Value threshold = param.get("early_stopping_threshold");
  (void)param.get("early_stopping_limit");
  models::XgbEstimator est = models::XgbEstimator::regressor(params);
  models::XgbFitArgs fa;
  fa.eval_set.push_back({.X = te_X, .y = test_y});
  fa.early_stopping_rounds = rounds;
  if (threshold.is_number() && !threshold.is_bool() && threshold.as_double() > 0)
    fa.early_stopping_threshold = threshold.as_double();
  est.fit(tr_X, train_y, fa);
  const double best = est.best_score().value_or(NAN);
  if (!return_imp) return {best, std::move(est)};
  // The tree-interaction importance of the trees up to the best round. The
  // booster knows the bucket columns ("a.0" .. "a.3" of a column "a"), so
  // the table names those; a column's buckets carry its name.
  const std::int64_t n_trees = est.best_ntree_limit().value_or(-1);
  models::RawImportance raw = models::booster_feature_interactions(est.get_booster(), 5, n_trees);
  const models::VarimpOptions options{
      .how_many_per_level = 14, .n_trees = n_trees, .from_depth = 0, .to_depth = 5};
  return {best, models::expand_raw_importance(std::move(raw), tr.names(), options).full};
}

}  // namespace vennelcore::evolution
