#pragma once
// Since-target-greater-than: per time group, the number of periods since
// the group's target was last above a threshold. Fitting keeps, per
// combination of time label and group values, whether the mean target
// exceeded the threshold (the memo); transform counts from the latest such
// period at or before each row. On frames inside the training period the
// flags of the last gap + horizon periods are set aside, so training rows
// are counted as rows to be predicted would be.
//
// A row whose own period exceeded the threshold, and a row with no such
// period before it in its group, get `nan_value`; a row whose key neither
// training nor the frame's new periods hold gets a missing value. The time
// column holds integer period labels. Frames passed in are only read.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/transformers/base/frame_archive.h"
#include "vennelcore/transformers/base/time_series_base.h"

namespace vennelcore::transformers {

class SinceTargetGreaterThan : public TimeSeriesTransformer {
 public:
  static constexpr std::string_view kClassName = "SinceTargetGreaterThan";
  SinceTargetGreaterThan() = default;
  // `threshold` none: the mean target of the first fit. `target` none: "__TARGET__".
  SinceTargetGreaterThan(const core::Value& time_column, std::vector<std::string> tgc, std::int64_t pred_gap,
                         std::int64_t pred_periods, const core::Value& threshold = core::Value::none(),
                         const core::Value& nan_value = core::Value(std::int64_t{-1}),
                         std::optional<std::string> target = std::nullopt, std::int64_t n_jobs = 1,
                         std::vector<std::string> output_features_to_drop = {});
  static std::shared_ptr<Transformer> make(const core::ValueMap& bound);
  const TransformerClassInfo& class_info() const override;

  std::vector<std::string> feature_names() const;
  std::vector<std::string> feature_desc(const FitParams& fit_params = {}) override;
  std::vector<std::string> output_feature_names() const override;

  // ValueError "Time column has to be of dtype int.", "STGT cannot be
  // computed without y." or "Target has to be numeric."; a failed fit keeps
  // the earlier table.
  SinceTargetGreaterThan& fit(const framekit::Frame& X, const Target& y = std::nullopt,
                              const FitParams& fit_params = {}) override;
  // One column named after the feature; Exception "This
  // SinceTargetGreaterThan instance is not fitted yet." before fit.
  framekit::Frame transform(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;

  const std::string& time_column() const { return time_column_; }
  const std::vector<std::string>& tgc() const { return tgc_; }
  const core::Value& threshold() const { return threshold_; }
  const std::string& target() const { return target_; }
  const std::optional<framekit::Frame>& memo() const { return memo_; }
  const std::optional<std::int64_t>& t_end() const { return t_end_; }
  const std::vector<std::int64_t>& t_na() const { return t_na_; }

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<TimeSeriesTransformer>(this), time_column_, pred_gap_, pred_periods_, threshold_,
       nan_value_, target_, n_jobs_, memo_, t_end_, t_na_);
  }

 private:
  std::string time_column_;
  std::int64_t pred_gap_ = 0;
  std::int64_t pred_periods_ = 0;
  core::Value threshold_;
  core::Value nan_value_;
  std::string target_;
  std::int64_t n_jobs_ = 1;
  std::optional<framekit::Frame> memo_;
  std::optional<std::int64_t> t_end_;
  std::vector<std::int64_t> t_na_;
};

}  // namespace vennelcore::transformers
