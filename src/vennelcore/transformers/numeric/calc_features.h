#pragma once
// Columns computed by named functions of the whole frame. Construction is
// refused ("unsupported"): nothing in the engine builds this class, and a
// stored instance is the only way one comes to exist (from_state stands for
// that). Functions are known by the names they were registered under, so an
// instance can be stored and loaded.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "vennelcore/transformers/base/transformer.h"

namespace vennelcore::transformers {

// One computed column: its values from the working frame.
using CalcFeatureFn = std::function<framekit::Column(const framekit::Frame&)>;
void register_calc_feature(const std::string& name, CalcFeatureFn fn);
// KeyError for a name never registered.
CalcFeatureFn calc_feature(const std::string& name);

class CalcFeaturesTransformer : public FrameTransformer {
 public:
  static constexpr std::string_view kClassName = "CalcFeaturesTransformer";
  CalcFeaturesTransformer() = default;
  // Always throws Exception "unsupported".
  explicit CalcFeaturesTransformer(const core::ValueMap& new_features_dict, bool keep_all_cols = false,
                                   std::vector<std::string> output_features_to_drop = {});
  static std::shared_ptr<Transformer> make(const core::ValueMap& bound);
  // An instance holding this state: column name to registered function name.
  static std::shared_ptr<CalcFeaturesTransformer> from_state(
      std::vector<std::pair<std::string, std::string>> new_features_dict, bool keep_all_cols,
      std::vector<std::string> output_features_to_drop);
  const TransformerClassInfo& class_info() const override;

  // all_cols: X's names, then the computed names not among them.
  CalcFeaturesTransformer& fit(const framekit::Frame& X, const Target& y = std::nullopt,
                               const FitParams& fit_params = {}) override;
  // A copy of X with each computed column stored in map order (a later
  // function sees the earlier ones); then every column (keep_all_cols) or
  // the computed ones only, less the pruned names.
  framekit::Frame transform(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;
  // all_cols with keep_all_cols (AttributeError before fit), else the
  // computed names.
  std::vector<std::string> input_feature_names() const override;

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<FrameTransformer>(this), new_features_dict_, keep_all_cols_, all_cols_);
  }

 private:
  std::vector<std::pair<std::string, std::string>> new_features_dict_;
  bool keep_all_cols_ = false;
  std::optional<std::vector<std::string>> all_cols_;
};

}  // namespace vennelcore::transformers
