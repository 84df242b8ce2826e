#pragma once
// The least-squares line through a row's lags, each lag s at time offset
// -s: its value at the row's own time ("_y") and, on request, its slope
// ("_m"). A lag without history takes the mean of the row's other lags
// first. One decomposition of the design matrix, shared by every row, gives
// all the lines. Built in code only; it has no scoring-pipeline form.
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/transformers/lags/lag_derived.h"

namespace vennelcore::transformers {

struct LinearLagsRegressionParams {
  std::string time_column{};
  std::vector<std::string> tgc{};
  std::int64_t pred_gap = 0;
  std::int64_t pred_periods = 0;
  std::vector<std::int64_t> lag_sizes{};
  std::optional<std::string> lag_feature = std::string(kTargetSentinel);  // none: the target
  bool coef_feature = false;
  double nan_value = -1;
  bool mfr = true;
  std::int64_t n_jobs = 1;
};

class LinearLagsRegressionTransformer final : public LagDerivedTransformer {
 public:
  static constexpr std::string_view kClassName = "LinearLagsRegressionTransformer";
  LinearLagsRegressionTransformer() = default;
  // ValueError for fewer than two lag sizes given, fewer than two distinct
  // usable ones (a line through one offset is undetermined) and a lagged
  // group column.
  explicit LinearLagsRegressionTransformer(LinearLagsRegressionParams p);
  static std::shared_ptr<Transformer> make(const core::ValueMap& bound);
  const TransformerClassInfo& class_info() const override;

  bool coef_feature() const { return coef_feature_; }
  std::vector<std::string> feature_names() const override;

  framekit::Frame transform(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;
  // NotImplementedError without a message; nothing is appended.
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override;

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<LagDerivedTransformer>(this), coef_feature_);
  }

 protected:
  std::vector<std::string> descriptions() const override;

 private:
  bool coef_feature_ = false;
};

}  // namespace vennelcore::transformers
