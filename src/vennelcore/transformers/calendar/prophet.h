#pragma once
// Prophet forecasts as a feature: one model per time group, fitted on the
// group's targets (its period labels decoded into dates by the datetime
// label encoder) and forecast for the gap and horizon after the last
// training period; the forecasts are kept as the table `memo`, one row per
// group and forecast period, with the forecast "ProphetYhat". Transform
// gives nothing: the table is the result.
//
// Groups are fitted on up to `n_jobs` threads. A group with fewer than two
// targets fails the fit once every group has ended. A group list of the
// time column alone leaves nothing to group by: the fit fails ("No group
// keys passed!") once the target's mean is set. No gene builds this
// transformer; it has no scoring-pipeline form.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/transformers/base/frame_archive.h"
#include "vennelcore/transformers/base/time_series_base.h"

namespace vennelcore::transformers {

class ProphetTransformer : public TimeSeriesTransformer {
 public:
  static constexpr std::string_view kClassName = "ProphetTransformer";
  ProphetTransformer() = default;
  // `encoder`: a DatetimeLabelDecoder. `holidays`: none, or a frame with
  // "ds" (date-times) and "holiday" (text), and optionally the integer
  // windows "lower_window" and "upper_window".
  ProphetTransformer(const core::Value& time_column, std::vector<std::string> tgc, std::int64_t pred_gap,
                     std::int64_t pred_periods, const core::Value& encoder,
                     std::optional<framekit::Frame> holidays = std::nullopt, std::int64_t n_jobs = 1);
  static std::shared_ptr<Transformer> make(const core::ValueMap& bound);
  const TransformerClassInfo& class_info() const override;

  std::vector<std::string> feature_names() const;
  std::vector<std::string> feature_desc(const FitParams& fit_params = {}) override;
  std::vector<std::string> input_feature_names() const override;
  std::vector<std::string> output_feature_names() const override;

  // ValueError "Time column has to be of dtype int." (nothing changed) or
  // without y. A failed fit keeps the earlier table; from the target's mean
  // on (`nan_value`) what it set stays.
  ProphetTransformer& fit(const framekit::Frame& X, const Target& y = std::nullopt,
                          const FitParams& fit_params = {}) override;
  // A frame of no columns, before and after fit.
  framekit::Frame transform(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;

  const std::string& time_column() const { return time_column_; }
  const std::vector<std::string>& tgc() const { return tgc_; }
  const std::optional<framekit::Frame>& memo() const { return memo_; }
  double nan_value() const { return nan_value_; }

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<TimeSeriesTransformer>(this), time_column_, pred_gap_, pred_periods_, dtlabel_encoder_,
       holidays_, n_jobs_, memo_, nan_value_);
  }

 private:
  std::string time_column_;
  std::int64_t pred_gap_ = 0;
  std::int64_t pred_periods_ = 0;
  core::Value dtlabel_encoder_;
  std::optional<framekit::Frame> holidays_;
  std::int64_t n_jobs_ = 1;
  std::optional<framekit::Frame> memo_;
  double nan_value_ = 0;
};

}  // namespace vennelcore::transformers
