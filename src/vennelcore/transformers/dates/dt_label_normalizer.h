#pragma once
// Datetime label normaliser: at fit it keeps the largest period label of
// the time column; a later frame that reaches beyond it has every label
// moved back by the gap plus the horizon, so that forecast rows line up with
// the labels seen in training. One new column "<time column>.normalized";
// the frame passed in is only read. It has no scoring-pipeline form.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/transformers/base/time_series_base.h"

namespace vennelcore::transformers {

class DateTimeLabelNormalizer : public TimeSeriesTransformer {
 public:
  static constexpr std::string_view kClassName = "DateTimeLabelNormalizer";
  DateTimeLabelNormalizer() = default;
  DateTimeLabelNormalizer(std::optional<std::string> time_column, double pred_gap, double pred_periods);
  static std::shared_ptr<Transformer> make(const core::ValueMap& bound);
  const TransformerClassInfo& class_info() const override;

  std::string feature_name() const;
  std::vector<std::string> feature_desc(const FitParams& fit_params = {}) override;
  std::vector<std::string> input_feature_names() const override;
  std::vector<std::string> output_feature_names() const override;

  DateTimeLabelNormalizer& fit(const framekit::Frame& X, const Target& y = std::nullopt,
                               const FitParams& fit_params = {}) override;
  // AttributeError before fit.
  framekit::Frame transform(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;

  double offset() const { return offset_; }
  // Fitted and the column held a value: the largest label; fitted on no value: NaN.
  const std::optional<double>& t_end() const { return t_end_; }

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<TimeSeriesTransformer>(this), time_column_, offset_, t_end_);
  }

 private:
  std::optional<std::string> time_column_;
  double offset_ = 0;
  std::optional<double> t_end_;
};

}  // namespace vennelcore::transformers
