#pragma once
// Aggregates of the lags of one column or of the target within the row's
// time group: minimum, maximum, mean, standard deviation, skewness,
// kurtosis, median and sum, one output column per requested aggregate. The
// lag matrix is computed once per call and shared by every aggregate; with
// n_jobs other than 1 the aggregates run on a pool made for the call.
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/transformers/lags/lag_derived.h"

namespace vennelcore::transformers {

struct LagsAggregatesParams {
  std::string time_column{};
  std::vector<std::string> tgc{};
  std::int64_t pred_gap = 0;
  std::int64_t pred_periods = 0;
  std::vector<std::int64_t> lag_sizes{};
  // None lags what the inner lag transformer lags by default: the target.
  std::optional<std::string> lag_feature = std::string(kTargetSentinel);
  std::vector<std::string> aggregates = {"mean"};
  double nan_value = -1;
  bool mfr = true;
  std::optional<std::string> target{};
  std::int64_t n_jobs = 1;
  std::vector<std::string> output_features_to_drop{};
};

class LagsAggregatesTransformer final : public LagDerivedTransformer {
 public:
  static constexpr std::string_view kClassName = "LagsAggregatesTransformer";
  LagsAggregatesTransformer() = default;
  // ValueError for an aggregate outside the table, no usable lag size or a
  // lagged group column; repeated aggregates are dropped with a warning, a
  // repeated lag size stays.
  explicit LagsAggregatesTransformer(LagsAggregatesParams p);
  static std::shared_ptr<Transformer> make(const core::ValueMap& bound);
  const TransformerClassInfo& class_info() const override;

  const std::vector<std::string>& agg() const { return agg_; }
  std::vector<std::string> feature_names() const override;

  framekit::Frame transform(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override;

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<LagDerivedTransformer>(this), agg_);
  }

 protected:
  std::vector<std::string> descriptions() const override;

 private:
  LagsAggregatesTransformer(std::vector<std::string> agg, LagsAggregatesParams& p);

  std::vector<std::string> agg_;
};

}  // namespace vennelcore::transformers
