#pragma once
// Weight of evidence of binned numeric columns: each column of the group is
// cut into bins (equally populated, or monotonic in the target), and the
// combination of a row's bins is coded by an inner weight-of-evidence encoder
// that treats the binned columns as one categorical group.
//
// A training frame with fewer rows than `bins` lowers `bins` to its row
// count, for that fit and every later one.
// The outputs of fit_transform and
// transform take the width `transformer_precision` names at the call; the
// export keeps the coder's, the start-up width.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/transformers/base/transformer.h"
#include "vennelcore/transformers/categorical/weight_of_evidence.h"
#include "vennelcore/transformers/numeric/equal_bin.h"
#include "vennelcore/transformers/numeric/monotonic_bin.h"
#include "vennelcore/vexo/base/exporter.h"

namespace vennelcore::transformers {

class NumToCatWoETransformer : public FrameTransformer {
 public:
  static constexpr std::string_view kClassName = "NumToCatWoETransformer";
  NumToCatWoETransformer() = default;
  // AssertionError "binner_type should be in ['equal', 'monotonic'], got %s"
  // for any other binner; the monotonic binner refuses fewer than 2 bins.
  explicit NumToCatWoETransformer(std::vector<std::string> num_cols, int bins = 10, int num_folds = 5,
                                  std::optional<std::int64_t> random_state = 42,
                                  std::string cv_type = "KFold", std::string binner_type = "equal",
                                  std::vector<std::string> output_features_to_drop = {}, bool copy = true);
  static std::shared_ptr<Transformer> make(const core::ValueMap& bound);
  const TransformerClassInfo& class_info() const override;

  // Fits nothing: only fit_transform fits.
  NumToCatWoETransformer& fit(const framekit::Frame& X, const Target& y = std::nullopt,
                              const FitParams& fit_params = {}) override;
  framekit::Frame fit_transform(const framekit::Frame& X, const Target& y = std::nullopt,
                                const FitParams& fit_params = {}) override;
  framekit::Frame transform(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;
  framekit::Frame transform(const framekit::Frame& X) const;
  // The bins of each column as an IntervalMap, then the coder's export.
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override;

  // Each name with its text before the first ":" replaced by the tag.
  std::vector<std::string> convert_feature_names(const std::vector<std::string>& names) const;
  virtual std::string_view tag() const { return "NumToCatWoE"; }

  int bins() const { return bins_; }
  const WeightOfEvidenceTransformer& coder() const { return coder_; }

  template <class A>
  void serialize(A& ar, std::uint32_t version) {
    ar(cereal::base_class<FrameTransformer>(this), copy_, bins_);
    if (version < 2) {
      // Stored when a small frame's count served one fit only.
      int fitted_bins = bins_;
      ar(fitted_bins);
      bins_ = std::min(bins_, fitted_bins);
    }
    ar(num_folds_, random_state_, cv_type_, binner_type_, equal_, monotonic_, coder_, fitted_);
  }

 private:
  framekit::Frame binned(const framekit::Frame& X) const;

  bool copy_ = true;
  int bins_ = 10;
  int num_folds_ = 5;
  std::optional<std::int64_t> random_state_ = 42;
  std::string cv_type_ = "KFold";
  std::string binner_type_ = "equal";
  std::optional<EqualBinTransformerEx> equal_;
  std::optional<MonotonicityBinTransformer> monotonic_;
  WeightOfEvidenceTransformer coder_;
  bool fitted_ = false;
};

class NumToCatWoEMonotonicTransformer : public NumToCatWoETransformer {
 public:
  static constexpr std::string_view kClassName = "NumToCatWoEMonotonicTransformer";
  using NumToCatWoETransformer::NumToCatWoETransformer;
  static std::shared_ptr<Transformer> make(const core::ValueMap& bound);
  const TransformerClassInfo& class_info() const override;
  std::string_view tag() const override { return "NumToCatWoEMonotonic"; }

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<NumToCatWoETransformer>(this));
  }
};

}  // namespace vennelcore::transformers
