#pragma once
// String statistics: each text column c gives StrLen:c (characters of a text
// cell; missing for a missing or non-text cell), UpperRatio:c (capitals over
// all letters), SpecialCnt:c and SpaceCnt:c. The last three read each
// character as its code point in four little-endian bytes and test every
// byte on its own against the ASCII ranges, so a character above U+007F may
// count through any of its bytes (U+0141 is a capital: its low byte is 65).
// The names depend on the column names alone; fit reads no data.
#include <string>
#include <vector>

#include "vennelcore/transformers/base/transformer.h"

namespace vennelcore::transformers {

class StrFeatureTransformer : public FrameTransformer {
 public:
  static constexpr std::string_view kClassName = "StrFeatureTransformer";
  StrFeatureTransformer() = default;
  // `txt_cols`: one name or a list (inner lists spliced in one level);
  // duplicates stay. `random_state` is accepted and not kept.
  StrFeatureTransformer(const core::Value& txt_cols, std::vector<std::string> output_features_to_drop);
  static std::shared_ptr<Transformer> make(const core::ValueMap& bound);
  const TransformerClassInfo& class_info() const override;

  // The four names of a column, in statistic order (StrLen, UpperRatio,
  // SpecialCnt, SpaceCnt), and their descriptions.
  static std::vector<std::string> get_names(const std::string& col);
  static std::vector<std::string> get_verbose_names(const std::string& col);

  StrFeatureTransformer& fit(const framekit::Frame& X, const Target& y = std::nullopt,
                             const FitParams& fit_params = {}) override;
  // KeyError for an input column X lacks. Unfitted: X's rows, no column.
  framekit::Frame transform(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;
  // Copies of the input columns under their own names; adds no op (the
  // class is not exportable, so no pipeline asks it for more).
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override;

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<FrameTransformer>(this));
  }
};

// The per-row statistics of one column, in the order of get_names.
struct StrStatistics {
  std::vector<double> str_len, upper_ratio, special_cnt, space_cnt;
};
StrStatistics string_statistics(const framekit::Column& col);

}  // namespace vennelcore::transformers
