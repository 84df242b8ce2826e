#pragma once
// Leads of one numeric column (by default the target) within each time
// group: for each row and lead size k, the mean value its group had k time
// labels later among the fitted rows. Nothing in the engine builds it (its
// interpretability of 0 admits no setting) and it has no scoring-pipeline
// form. Its remembered values are a LagHistory, looked up forwards.
//
// The frames passed in are only read. Fit raises the end of training as soon
// as the time column is accepted, also when a later check refuses the call;
// the remembered values are built whole before they are taken, so a refused
// fit or update keeps the values the transformer had.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/transformers/lags/lag_history.h"
#include "vennelcore/transformers/lags/lags.h"

namespace vennelcore::transformers {

class LeadsTransformer : public TimeSeriesTransformer {
 public:
  static constexpr std::string_view kClassName = "LeadsTransformer";

  struct Params {
    std::string time_column{};
    std::vector<std::string> tgc{};
    std::vector<std::int64_t> lead_sizes{};
    std::optional<std::string> lead_feature{};
    double nan_value = -1;
    std::int64_t n_jobs = 1;
    std::optional<std::string> target{};
    std::optional<std::vector<std::string>> output_features_to_drop = std::vector<std::string>{};
  };

  LeadsTransformer() = default;
  explicit LeadsTransformer(Params p);
  static std::shared_ptr<Transformer> make(const core::ValueMap& bound);
  const TransformerClassInfo& class_info() const override;

  std::vector<std::string> feature_names() const;
  std::vector<std::string> feature_desc(const FitParams& fit_params = {}) override;
  std::vector<std::string> output_feature_names() const override;

  LeadsTransformer& fit(const framekit::Frame& X, const Target& y = std::nullopt,
                        const FitParams& fit_params = {}) override;
  // Folds the rows of X into the remembered values (new values win).
  LeadsTransformer& update_memo(const framekit::Frame& X, const Target& y = std::nullopt);
  framekit::Frame transform(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;
  // NotImplementedError: leads have no scoring-pipeline form.
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override;

  const std::string& time_column() const { return time_column_; }
  const std::vector<std::string>& tgc() const { return tgc_; }
  const std::string& lead_feature() const { return *lag_feature_; }
  const std::string& target() const { return target_; }
  const std::vector<std::int64_t>& lead_sizes() const { return lead_sizes_; }
  std::int64_t t_end() const { return t_end_; }
  const std::optional<LagHistory>& memo() const { return memo_; }

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<TimeSeriesTransformer>(this), tgc_, lag_feature_, time_column_, nan_value_, n_jobs_, target_,
       lead_sizes_, memo_, t_end_);
  }

 private:
  bool is_target_lead() const { return *lag_feature_ == target_; }
  // Raises `t_end_` once the time column is accepted, then checks the
  // values and builds the memo of X alone.
  LagHistory fit_memo(const framekit::Frame& X, const Target& y,
                      const std::optional<std::vector<KeyKind>>& kinds);

  std::string time_column_;
  double nan_value_ = -1;
  std::int64_t n_jobs_ = 1;
  std::string target_{kTargetSentinel};
  std::vector<std::int64_t> lead_sizes_;
  std::optional<LagHistory> memo_;
  std::int64_t t_end_ = 0;
};

// A slot for a LagsTransformer fitted elsewhere, for objects that work on
// the lags of one column: an injected transformer must be fitted, use the
// same time groups (as a set) and lag feature, and not cut its history.
class LagsBasedTransformerMixin {
 public:
  std::vector<std::string> tgc;
  std::optional<std::string> lag_feature;
  std::vector<std::int64_t> lag_sizes;

  const std::shared_ptr<const LagsTransformer>& injected_lags_transformer() const { return injected_; }
  // ValueError naming the first check that fails; the slot is then as it was.
  void set_injected_lags_transformer(std::shared_ptr<const LagsTransformer> lags_transformer);

 private:
  std::shared_ptr<const LagsTransformer> injected_;
};

}  // namespace vennelcore::transformers
