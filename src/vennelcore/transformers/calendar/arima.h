#pragma once
// ArimaRegressor: a boosted-tree forecast of one numeric target from its own
// past. The model's inputs are the target's lags within each time group (a
// LagsTransformer), their exponentially weighted mean (an
// EwmaLagsTransformer with the single order 0) and, on request, columns of
// the caller's frame; with `d` above 0 the target is first differenced at
// lag `d` against the mean target of all time groups `d` periods earlier,
// and predictions add that mean back. `p` and `q` are accepted and unused.
// Not a transformer: no gene builds it and nothing else calls it.
//
// Differencing: a row whose period has no target `d` periods earlier has no
// difference. Such rows are left out of the model's training (their label
// would be the raw target among differences) and stand as missing in the
// history the lag features are made of; their predictions are NaN rather
// than a difference passed off as a level.
//
// fit puts fresh transformers in place one after the other as it fits them
// and the model last, so a failed fit leaves the transformers fitted as far
// as it got beside the earlier model. The caller's frames are only read.
// Calls on one instance must not overlap.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/value.h"
#include "vennelcore/transformers/calendar/arima_booster.h"
#include "vennelcore/transformers/lags/ewma_lags.h"
#include "vennelcore/transformers/lags/lags.h"

namespace vennelcore::transformers {

struct ArimaParams {
  std::optional<std::string> time_column{};       // must be given
  std::optional<std::vector<std::string>> tgc{};  // must be given; the time column first
  std::int64_t pred_gap = 1;
  std::int64_t pred_periods = 1;
  std::optional<std::vector<std::int64_t>> lag_sizes{};  // none: 1 to d
  std::optional<std::vector<std::string>> feature_names{};
  std::optional<double> nan_value = 0.0;  // must not be none
  std::int64_t p = 1;
  std::int64_t q = 1;
  std::int64_t d = 0;
  std::int64_t n_jobs = 1;
  std::int64_t verbose = 0;
  std::int64_t random_state = 1;
  // The whole parameter map (a dict, kept as given, not copied); none: the
  // default map.
  core::Value xgboost_params = core::Value::none();
};

class ArimaRegressor {
 public:
  // AssertionError for a missing time column, `tgc` or `nan_value`, or a
  // negative `pred_gap` or `pred_periods`; the transformers' own errors for
  // their settings (no lag size, none above `pred_gap`, `d` not above it).
  explicit ArimaRegressor(ArimaParams params);

  // The default map for these settings, in its fixed key order.
  static core::Value default_params(std::int64_t random_state, std::int64_t verbose, std::int64_t n_jobs);

  // Exception naming the first of the time column and `tgc` that X lacks;
  // KeyError when the map has no "nrounds"; the transformers' and the
  // library's errors. The column checks come first and change nothing; a
  // later failure leaves the transformers it reached refitted and the
  // model of the fit before.
  void fit(const framekit::Frame& X, std::span<const double> y,
           std::optional<std::span<const double>> sample_weight = std::nullopt);
  // The model's inputs for X: the selected columns, the lag columns, the
  // moving-average column, one row per row of X (joined by position).
  framekit::Frame transform(const framekit::Frame& X) const;
  // One forecast per row of X: the model's float32 scores for d 0; with
  // differencing, float64 scores plus each row's lag-d target (NaN where
  // the history has none).
  framekit::NdArray predict(const framekit::Frame& X) const;

  const std::string& time_column() const { return time_column_; }
  const std::vector<std::string>& tgc() const { return tgc_; }
  std::int64_t pred_gap() const { return pred_gap_; }
  std::int64_t pred_periods() const { return pred_periods_; }
  double nan_value() const { return nan_value_; }
  std::int64_t random_state() const { return random_state_; }
  std::int64_t d() const { return d_; }
  std::int64_t verbose() const { return verbose_; }
  std::int64_t n_jobs() const { return n_jobs_; }
  const std::vector<std::int64_t>& lag_sizes() const { return lag_sizes_; }
  // Shared with the map the caller gave: changes reach later fits.
  const core::Value& params() const { return params_; }
  const std::vector<std::shared_ptr<LagsTransformer>>& list_of_lag_transformers() const {
    return lag_transformers_;
  }
  const std::vector<std::shared_ptr<EwmaLagsTransformer>>& list_of_ma_transformers() const {
    return ma_transformers_;
  }
  const std::vector<std::shared_ptr<LagsTransformer>>& target_transformer() const {
    return target_transformers_;
  }
  const std::vector<std::string>& selected_colums() const { return selected_colums_; }
  const std::shared_ptr<const ArimaBooster>& model() const { return model_; }

 private:
  struct Transformers {
    std::vector<std::shared_ptr<LagsTransformer>> lags;
    std::vector<std::shared_ptr<EwmaLagsTransformer>> ma;
    std::vector<std::shared_ptr<LagsTransformer>> target;
  };
  // Unfitted transformers from the settings.
  Transformers build() const;
  void check_columns(const framekit::Frame& X) const;
  // The model's inputs from fitted transformers: the selected columns, the
  // lag block, the moving-average block.
  static framekit::Frame features(const Transformers& t, const std::vector<std::string>& selected,
                                  const framekit::Frame& X);

  std::string time_column_;
  std::vector<std::string> tgc_;
  std::int64_t pred_gap_ = 1;
  std::int64_t pred_periods_ = 1;
  double nan_value_ = 0;
  std::int64_t random_state_ = 1;
  std::int64_t d_ = 0;
  std::int64_t verbose_ = 0;
  std::int64_t n_jobs_ = 1;
  std::vector<std::int64_t> lag_sizes_;
  core::Value params_;
  std::vector<std::shared_ptr<LagsTransformer>> lag_transformers_;
  std::vector<std::shared_ptr<EwmaLagsTransformer>> ma_transformers_;
  std::vector<std::shared_ptr<LagsTransformer>> target_transformers_;
  std::vector<std::string> selected_colums_;
  std::shared_ptr<const ArimaBooster> model_;
};

}  // namespace vennelcore::transformers
