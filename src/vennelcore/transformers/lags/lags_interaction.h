#pragma once
// Interactions of two lags of one column (or of the target) within each
// time group, one output column per LagsInteraction. The lags come from an
// inner LagsTransformer over the distinct sizes the interactions use, which
// holds all learned state: fit and update_history go to it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <cereal/types/tuple.hpp>


#include "vennelcore/transformers/lags/interaction.h"
#include "vennelcore/transformers/lags/lags.h"

namespace vennelcore::transformers {

class LagsInteractionTransformer : public TimeSeriesTransformer {
 public:
  static constexpr std::string_view kClassName = "LagsInteractionTransformer";

  struct Params {
    std::string time_column{};
    std::vector<std::string> tgc{};
    std::int64_t pred_gap = 0;
    std::int64_t pred_periods = 0;
    std::vector<LagsInteraction> lag_interactions{};
    // None is kept as none here; the inner transformer then lags its target.
    std::optional<std::string> lag_feature = std::string(kTargetSentinel);
    double nan_value = -1;
    bool mfr = true;
    std::optional<std::string> target{};
    std::int64_t n_jobs = 1;
    std::optional<std::vector<std::string>> output_features_to_drop = std::vector<std::string>{};
  };

  LagsInteractionTransformer() = default;
  // Interactions with a size not above 0 and pred_gap are dropped (one
  // warning), repeated ones kept once (a warning naming them); ValueError
  // when none is left or the lag feature is a time-group column.
  explicit LagsInteractionTransformer(Params p);
  static std::shared_ptr<Transformer> make(const core::ValueMap& bound);
  const TransformerClassInfo& class_info() const override;

  std::vector<std::string> feature_names() const;
  std::vector<std::string> feature_desc(const FitParams& fit_params = {}) override;
  std::vector<std::string> output_feature_names() const override;

  LagsInteractionTransformer& fit(const framekit::Frame& X, const Target& y = std::nullopt,
                                  const FitParams& fit_params = {}) override;
  framekit::Frame transform(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;
  bool keeps_history() const override { return true; }
  void update_history(const framekit::Frame& X, const framekit::Column& y, const FitParams& fit_params = {}) override;
  void update_history(const framekit::Frame& X, const Target& y) { lags_.update_history(X, y); }

  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override;

  const std::vector<LagsInteraction>& lag_interactions() const { return lag_interactions_; }
  const std::vector<std::int64_t>& lag_sizes() const { return lag_sizes_; }
  const std::vector<std::string>& tgc() const { return tgc_; }
  const LagsTransformer& lags_transformer() const { return lags_; }
  double nan_value() const { return nan_value_; }
  std::int64_t n_jobs() const { return n_jobs_; }

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    // The interactions travel as (left size, right size, symbol).
    std::vector<std::tuple<std::int64_t, std::int64_t, std::string>> li;
    for (const LagsInteraction& x : lag_interactions_) li.emplace_back(x.lh_size(), x.rh_size(), x.op());
    ar(cereal::base_class<TimeSeriesTransformer>(this), tgc_, lag_feature_, time_column_, pred_gap_, pred_periods_,
       nan_value_, mfr_, target_, n_jobs_, li, lag_sizes_, lags_);
    if constexpr (A::is_loading::value) {
      lag_interactions_.clear();
      for (const auto& [lh, rh, op] : li) lag_interactions_.emplace_back(lh, rh, op);
    }
  }

 private:
  // The two lag columns of an interaction, by the positions of its sizes.
  std::size_t position(std::int64_t size) const;

  std::string time_column_;
  std::int64_t pred_gap_ = 0;
  std::int64_t pred_periods_ = 0;
  double nan_value_ = -1;
  bool mfr_ = true;
  std::optional<std::string> target_;
  std::int64_t n_jobs_ = 1;
  std::vector<LagsInteraction> lag_interactions_;
  std::vector<std::int64_t> lag_sizes_;
  LagsTransformer lags_;
};

}  // namespace vennelcore::transformers
