#pragma once
// The common ground of the transformers computed from the lags of one
// column or of the target: each owns an inner lag transformer, built from
// its settings when it is constructed, that remembers the per-group history
// and turns a frame into its lag matrix. fit and update_history go to the
// inner transformer; all fitted state lives there. Names and descriptions
// depend on the settings alone and exist before any fit.
#include <memory>
#include <string>
#include <vector>

#include <cereal/types/memory.hpp>

#include "vennelcore/storage/serialization.h"
#include "vennelcore/transformers/base/time_series_base.h"
#include "vennelcore/transformers/lags/derived_config.h"
#include "vennelcore/transformers/lags/lag_rows.h"
#include "vennelcore/transformers/lags/lags.h"

namespace vennelcore::transformers {

class LagDerivedTransformer : public TimeSeriesTransformer {
 public:
  const LagDerivedConfig& config() const { return cfg_; }
  const std::string& time_column() const { return cfg_.time_column; }
  const std::vector<std::string>& tgc() const { return cfg_.tgc; }
  const std::vector<std::int64_t>& lag_sizes() const { return cfg_.lag_sizes; }
  const std::string& lag_feature() const { return cfg_.lag_feature; }
  const LagsTransformer& lags_transformer() const { return *lags_; }

  LagDerivedTransformer& fit(const framekit::Frame& X, const Target& y = std::nullopt,
                             const FitParams& fit_params = {}) override;
  bool keeps_history() const override { return true; }
  void update_history(const framekit::Frame& X, const framekit::Column& y,
                      const FitParams& fit_params = {}) override;
  // The same, for a feature lag, which needs no target.
  LagDerivedTransformer& update_history(const framekit::Frame& X, const Target& y);

  // The output names, recomputed from the settings on every call.
  virtual std::vector<std::string> feature_names() const = 0;
  std::vector<std::string> output_feature_names() const override { return feature_names(); }
  // One description per output name, each recorded in final_f_desc_g
  // (entries under other names stay). Keyword arguments are ignored.
  std::vector<std::string> feature_desc(const FitParams& fit_params = {}) override;

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<TimeSeriesTransformer>(this), cfg_, lags_);
    tgc_ = cfg_.tgc;
    lag_feature_ = cfg_.lag_feature;
  }

 protected:
  LagDerivedTransformer() = default;
  // Takes the checked settings and builds the inner lag transformer.
  explicit LagDerivedTransformer(LagDerivedConfig cfg);

  // The descriptions parallel to feature_names().
  virtual std::vector<std::string> descriptions() const = 0;
  bool target_case() const { return cfg_.lag_feature == kTargetSentinel; }

  // The inner lag transformer's output for X as a matrix, and whether its
  // lag columns are 32-bit floats (results then keep that type).
  struct Lags {
    LagRows rows;
    bool float32 = false;
  };
  Lags lag_rows(const framekit::Frame& X);
  // The inner export's lag frame with one column per entry of lag_sizes
  // (a repeated size gives a copy of its column).
  vexo::VexoFrame spread_lags(vexo::VexoWriter& vexo, const vexo::VexoFrame& lags) const;

  // `columns` named by `names`, rows numbered from 0, in the lag type;
  // sets output_feature_names_ to every name and leaves out the dropped ones.
  framekit::Frame output_frame(const std::vector<std::string>& names,
                               std::vector<std::vector<double>> columns, bool float32);

  // The inner lag column of entry j of lag_sizes.
  std::size_t inner_position(std::size_t j) const;

  LagDerivedConfig cfg_;
  std::shared_ptr<LagsTransformer> lags_;
};

}  // namespace vennelcore::transformers
