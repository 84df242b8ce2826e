#include "vennelcore/transformers/lags/lag_derived.h"

#include <algorithm>

#include "framekit/matrix/to_matrix.h"
#include "vennelcore/transformers/lags/lags.h"
#include "vennelcore/transformers/lags/tgc.h"
#include "vennelcore/vexo/ops/arithmetic_ops.h"

namespace vennelcore::transformers {

namespace {

std::shared_ptr<LagsTransformer> make_inner(const LagDerivedConfig& cfg) {
  // Checked and sorted sizes and the time column first: the inner
  // transformer's own checks stay silent.
  return std::make_shared<LagsTransformer>(
      LagsTransformer::Params{.time_column = cfg.time_column,
                              .tgc = cfg.tgc,
                              .pred_gap = cfg.pred_gap,
                              .pred_periods = cfg.pred_periods,
                              .lag_sizes = sorted_distinct(cfg.lag_sizes),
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
  if (cfg_.lag_sizes.size() != lags.ncols()) {
    // A repeated size: its one inner column, once per entry.
    LagRows spread(out.rows.rows(), static_cast<Eigen::Index>(cfg_.lag_sizes.size()));
    for (std::size_t j = 0; j < cfg_.lag_sizes.size(); ++j)
      spread.col(static_cast<Eigen::Index>(j)) = out.rows.col(static_cast<Eigen::Index>(inner_position(j)));
    out.rows = std::move(spread);
  }
  out.float32 =
      lags.ncols() > 0 && std::all_of(lags.columns().begin(), lags.columns().end(),
                                      [](const auto& c) { return c.stype() == framekit::SType::float32; });
  return out;
}

std::size_t LagDerivedTransformer::inner_position(std::size_t j) const {
  const std::vector<std::int64_t>& inner = lags_->lag_sizes();
  return static_cast<std::size_t>(std::lower_bound(inner.begin(), inner.end(), cfg_.lag_sizes[j]) -
                                  inner.begin());
}

vexo::VexoFrame LagDerivedTransformer::spread_lags(vexo::VexoWriter& vexo,
                                                   const vexo::VexoFrame& lags) const {
  if (cfg_.lag_sizes.size() == lags.size()) return lags;
  // An operation takes each column once: a repeat is a copy (times 1).
  vexo::VexoFrame out;
  for (std::size_t j = 0; j < cfg_.lag_sizes.size(); ++j) {
    const vexo::VexoColumn& col = lags.get_column(inner_position(j));
    if (j == 0 || cfg_.lag_sizes[j] != cfg_.lag_sizes[j - 1]) {
      out += col;
      continue;
    }
    vexo::VexoColumn copy = col.duplicate();
    vexo += vexo::make<vexo::VqT_ConstBinaryOp>(
        vexo::VexoFrame{col}, vexo::VexoFrame{copy},
        {{"op", core::Value("multiply")}, {"const", core::Value(1.0)}, {"pos", core::Value("right")}});
    out += copy;
  }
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
