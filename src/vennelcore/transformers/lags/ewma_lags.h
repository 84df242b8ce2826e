#pragma once
// Exponentially weighted moving averages of the lags of one column (by
// default the target) within the row's time group: of the lags themselves
// (order 0), of their first differences (1) and of their second
// differences (2). The weight of lag L is (1 - alpha) ^ (L - smallest lag);
// a lag without history takes the mean of the row's other lags first.
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/transformers/lags/lag_derived.h"

namespace vennelcore::transformers {

struct EwmaLagsParams {
  std::string time_column{};
  std::vector<std::string> tgc{};
  std::int64_t pred_gap = 0;
  std::int64_t pred_periods = 0;
  std::vector<std::int64_t> lag_sizes{};
  std::optional<std::string> lag_feature{};  // none: the target
  double alpha = 0.05;
  std::vector<std::int64_t> orders = {0, 1, 2};
  double nan_value = -1;
  bool mfr = true;
  std::int64_t n_jobs = 1;
  std::optional<std::string> target{};  // none: "__TARGET__"
  std::vector<std::string> output_features_to_drop{};
};

class EwmaLagsTransformer final : public LagDerivedTransformer {
 public:
  static constexpr std::string_view kClassName = "EwmaLagsTransformer";
  EwmaLagsTransformer() = default;
  // ValueError for alpha outside [0, 1], orders outside {0, 1, 2} or empty,
  // no usable lag size, too few lag sizes for an order and a lagged group
  // column; repeated orders are dropped with a warning, a repeated lag
  // size stays.
  explicit EwmaLagsTransformer(EwmaLagsParams p);
  static std::shared_ptr<Transformer> make(const core::ValueMap& bound);
  const TransformerClassInfo& class_info() const override;

  double alpha() const { return alpha_; }
  const std::vector<std::int64_t>& orders() const { return orders_; }
  const std::string& target() const { return cfg_.target; }
  std::vector<std::string> feature_names() const override;

  framekit::Frame transform(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override;
  // `n` passes of neighbour differences (column i minus column i - 1),
  // each pass's columns named "diff_0", "diff_1", ...; `iframe` itself for
  // n = 0 and an empty frame when n is not below its column count.
  static vexo::VexoFrame vexo_diff_helper(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe,
                                          std::int64_t n);

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<LagDerivedTransformer>(this), alpha_, orders_);
  }

 protected:
  std::vector<std::string> descriptions() const override;

 private:
  EwmaLagsTransformer(EwmaLagsParams& p, std::vector<std::int64_t> orders);
  bool target_lags() const { return cfg_.lag_feature == cfg_.target; }

  double alpha_ = 0.05;
  std::vector<std::int64_t> orders_;
};

}  // namespace vennelcore::transformers
