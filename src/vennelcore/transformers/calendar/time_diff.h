#pragma once
// Time difference: the first date column minus the second, in nanoseconds
// (one day is 86400e9), as int64; `nan_value` where either date is missing.
// Each column may hold date-times, text (its entry of `datetime_formats`,
// else inference) or the period labels of a fitted datetime label encoder.
// It keeps nothing from fit but its names; it has no scoring-pipeline form.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/transformers/base/transformer.h"

namespace vennelcore::transformers {

class TimeDiffTransfomer : public FrameTransformer {
 public:
  static constexpr std::string_view kClassName = "TimeDiffTransfomer";
  TimeDiffTransfomer() = default;
  // ValueError "Exactly two dt_cols have to be given." unless two names.
  explicit TimeDiffTransfomer(std::vector<std::string> dt_cols, const core::Value& encoder = core::Value::none(),
                              std::int64_t n_jobs = 1,
                              std::optional<std::vector<std::optional<std::string>>> datetime_formats = std::nullopt,
                              std::int64_t nan_value = -1, std::vector<std::string> output_features_to_drop = {});
  static std::shared_ptr<Transformer> make(const core::ValueMap& bound);
  const TransformerClassInfo& class_info() const override;

  TimeDiffTransfomer& fit(const framekit::Frame& X, const Target& y = std::nullopt,
                          const FitParams& fit_params = {}) override;
  // TypeError before fit; OverflowError for dates more than about 292 years apart.
  framekit::Frame transform(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;

  const std::vector<std::string>& dt_cols() const { return dt_cols_; }
  const std::vector<std::optional<std::string>>& datetime_formats() const { return datetime_formats_; }
  std::int64_t nan_value() const { return nan_value_; }

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<FrameTransformer>(this), dt_cols_, datetime_formats_, dtlabel_encoder_, nan_value_,
       n_jobs_);
  }

 private:
  std::vector<std::string> dt_cols_;
  std::vector<std::optional<std::string>> datetime_formats_;
  core::Value dtlabel_encoder_;
  std::int64_t nan_value_ = -1;
  std::int64_t n_jobs_ = 1;
};

}  // namespace vennelcore::transformers
