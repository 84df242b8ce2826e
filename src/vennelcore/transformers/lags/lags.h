#pragma once
// Lags of one numeric column (by default the target) within each time
// group: for each row and lag size k, the value the column had k time
// labels earlier in the row's group. The values come from the remembered
// history (`LagHistory`), never from the frame being transformed, so rows
// whose own past is elsewhere (validation, test, scoring) get their lags.
//
// Training input (its smallest time not above `t_end`) does not see the
// history of the last `pred_gap` + `pred_periods` labels (`t_na`), so that
// it misses lags as rows of the forecast horizon will; dropout can mask
// further values so that the share of missing lags outside that window
// matches the share inside; and with `mfr` the first transform of training
// input cuts the history down to what later rows can reach, after which
// training input is refused until the next fit or history update.
//
// The frames passed in are only read; fit and update_history build the new
// history and only then swap it in, so a failed call changes nothing.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <cereal/types/optional.hpp>
#include <cereal/types/string.hpp>
#include <cereal/types/utility.hpp>
#include <cereal/types/vector.hpp>

#include "vennelcore/transformers/base/time_series_base.h"
#include "vennelcore/transformers/lags/lag_history.h"

namespace vennelcore::transformers {

inline constexpr std::string_view kTargetSentinel = "__TARGET__";

class LagsTransformer : public TimeSeriesTransformer {
 public:
  static constexpr std::string_view kClassName = "LagsTransformer";

  struct Params {
    std::string time_column{};
    std::vector<std::string> tgc{};
    std::int64_t pred_gap = 0;
    std::int64_t pred_periods = 0;
    std::vector<std::int64_t> lag_sizes{};
    std::optional<std::string> lag_feature{};
    double nan_value = -1;
    bool dropout = false;
    std::optional<std::int64_t> bins{};
    bool mfr = true;
    std::int64_t n_jobs = 1;
    std::optional<std::string> target{};
    std::optional<std::vector<std::string>> output_features_to_drop = std::vector<std::string>{};
  };

  LagsTransformer() = default;
  // Invalid lag sizes are dropped (a warning naming them), repeated ones
  // kept once (a warning too); ValueError when none is left or the lag
  // feature is a time-group column. The time column is put first in `tgc`.
  explicit LagsTransformer(Params p);
  static std::shared_ptr<Transformer> make(const core::ValueMap& bound);
  const TransformerClassInfo& class_info() const override;

  std::vector<std::string> feature_names() const;
  std::vector<std::string> feature_desc(const FitParams& fit_params = {}) override;
  std::vector<std::string> output_feature_names() const override;

  // ValueError for a time column other than int64, a target lag without
  // `y`, or a lag feature that is not numeric; nothing changes then.
  LagsTransformer& fit(const framekit::Frame& X, const Target& y = std::nullopt,
                       const FitParams& fit_params = {}) override;
  // The lag columns, one per lag size, named by feature_names (less the
  // dropped ones), one row per input row in input order.
  framekit::Frame transform(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;

  bool keeps_history() const override { return true; }
  // Adds the rows of X (with their targets when the target is lagged) to the
  // history; a key both hold takes the new value.
  void update_history(const framekit::Frame& X, const framekit::Column& y, const FitParams& fit_params = {}) override;
  // The same, for a feature lag, which needs no target.
  void update_history(const framekit::Frame& X, const Target& y);

  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override;

  // Cuts the history to the labels after t_end - max(lag_sizes).
  void reduce_memory_footprint();

  const std::string& time_column() const { return time_column_; }
  const std::vector<std::string>& tgc() const { return tgc_; }
  const std::string& lag_feature() const { return *lag_feature_; }
  const std::string& target() const { return target_; }
  bool is_target_lag() const { return *lag_feature_ == target_; }
  const std::vector<std::int64_t>& lag_sizes() const { return lag_sizes_; }
  std::int64_t pred_gap() const { return pred_gap_; }
  std::int64_t pred_periods() const { return pred_periods_; }
  double nan_value() const { return nan_value_; }
  bool dropout() const { return dropout_; }
  const std::optional<std::int64_t>& bins() const { return bins_; }
  bool mfr() const { return mfr_; }
  bool mfr_applied() const { return mfr_applied_; }
  std::int64_t n_jobs() const { return n_jobs_; }
  std::int64_t t_end() const { return t_end_; }
  bool fitted() const { return history_.has_value(); }
  // The hidden labels of training input, ascending; none before fit.
  std::optional<std::vector<std::int64_t>> t_na() const;
  // The history; none before fit.
  const std::optional<LagHistory>& history() const { return history_; }

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<TimeSeriesTransformer>(this), tgc_, lag_feature_, time_column_, pred_gap_, pred_periods_, nan_value_, dropout_,
       bins_, mfr_, mfr_applied_, n_jobs_, target_, lag_sizes_, history_, t_end_, t_na_);
  }

 private:
  struct Fitted {
    LagHistory history;
    std::int64_t t_end;
  };
  // The history of X alone and the end of training it gives.
  Fitted fit_history(const framekit::Frame& X, const Target& y, const std::optional<std::vector<KeyKind>>& kinds) const;
  void commit(Fitted f);
  void apply_dropout(const framekit::Frame& X, const LagHistory::Rows& rows, std::vector<std::vector<double>>& cols) const;

  std::string time_column_;
  std::int64_t pred_gap_ = 0;
  std::int64_t pred_periods_ = 0;
  double nan_value_ = -1;
  bool dropout_ = false;
  std::optional<std::int64_t> bins_;
  bool mfr_ = true;
  bool mfr_applied_ = false;
  std::int64_t n_jobs_ = 1;
  std::string target_{kTargetSentinel};
  std::vector<std::int64_t> lag_sizes_;
  std::optional<LagHistory> history_;
  std::int64_t t_end_ = 0;
  // [first, last] hidden label; first > last when none is hidden.
  std::optional<std::pair<std::int64_t, std::int64_t>> t_na_;
};

}  // namespace vennelcore::transformers
