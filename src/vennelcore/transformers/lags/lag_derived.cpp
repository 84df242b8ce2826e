#include "vennelcore/transformers/lags/lag_derived.h"

#include <algorithm>

#include "framekit/matrix/to_matrix.h"
#include "vennelcore/transformers/lags/lags.h"
#include "vennelcore/transformers/lags/tgc.h"

namespace vennelcore::transformers {

namespace {

std::shared_ptr<LagsTransformer> make_inner(const LagDerivedConfig& cfg) {
  // Checked and sorted sizes and the time column first: the inner
  // transformer's own checks stay silent.
  return std::make_shared<LagsTransformer>(LagsTransformer::Params{.time_column = cfg.time_column,
                                                                   .tgc = cfg.tgc,
                                                                   .pred_gap = cfg.pred_gap,
                                                                   .pred_periods = cfg.pred_periods,
                                                                   .lag_sizes = cfg.lag_sizes,
                                                                   .lag_feature = cfg.lag_feature,
                                                                   .nan_value = cfg.nan_value,
                                                                   .mfr = cfg.mfr,
                                                                   .n_jobs = cfg.n_jobs,
                                                                   .target = cfg.target});
}

}  // namespace

LagDerivedTransformer::LagDerivedTransformer(LagDerivedConfig cfg)
    : cfg_(std::move(cfg)), lags_(make_inner(cfg_)) {
  tgc_ = cfg_.tgc;
  lag_feature_ = cfg_.lag_feature;
}

LagDerivedTransformer& LagDerivedTransformer::fit(const framekit::Frame& X, const Target& y,
                                                  const FitParams& fit_params) {
  lags_->fit(X, y, fit_params);
  return *this;
}

void LagDerivedTransformer::update_history(const framekit::Frame& X, const framekit::Column& y,
                                           const FitParams& fit_params) {
  lags_->update_history(X, y, fit_params);
}

LagDerivedTransformer& LagDerivedTransformer::update_history(const framekit::Frame& X, const Target& y) {
  lags_->update_history(X, y);
  return *this;
}

std::vector<std::string> LagDerivedTransformer::feature_desc(const FitParams& /*fit_params*/) {
  const std::vector<std::string> names = feature_names();
  std::vector<std::string> descs = descriptions();
  for (std::size_t i = 0; i < names.size(); ++i) final_f_desc_g_.set(names[i], descs[i]);
  return descs;
}

LagDerivedTransformer::Lags LagDerivedTransformer::lag_rows(const framekit::Frame& X) {
  const framekit::Frame lags = lags_->transform(X);
  Lags out;
  out.rows.resize(static_cast<Eigen::Index>(lags.nrows()), static_cast<Eigen::Index>(lags.ncols()));
  framekit::to_matrix<double>(lags, out.rows.data());
  out.float32 =
      lags.ncols() > 0 && std::all_of(lags.columns().begin(), lags.columns().end(),
                                      [](const auto& c) { return c.stype() == framekit::SType::float32; });
  return out;
}

framekit::Frame LagDerivedTransformer::output_frame(const std::vector<std::string>& names,
                                                    std::vector<std::vector<double>> columns, bool float32) {
  output_feature_names_ = names;
  const std::vector<std::string> dropped = dropped_names();
  framekit::Frame out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (std::find(dropped.begin(), dropped.end(), names[i]) != dropped.end()) continue;
    if (float32) {
      std::vector<float> f(columns[i].begin(), columns[i].end());
      out.set_column(names[i], framekit::Column::from_vector(f));
    } else {
      out.set_column(names[i], framekit::Column::from_vector(columns[i]));
    }
  }
  if (out.ncols() == 0) return rows_without_columns(columns.empty() ? 0 : columns.front().size());
  return out;
}

}  // namespace vennelcore::transformers
