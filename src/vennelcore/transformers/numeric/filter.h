#pragma once
// The pass-through of a gene's numeric columns: the columns as they are, in
// the gene's order, less the pruned ones, at the engine's floating-point
// precision. The feature union recognises it by its class name.
#include <string>
#include <vector>

#include "vennelcore/transformers/base/transformer.h"

namespace vennelcore::transformers {

class FilterTransformer : public FrameTransformer {
 public:
  static constexpr std::string_view kClassName = "FilterTransformer";
  FilterTransformer() = default;
  explicit FilterTransformer(std::vector<std::string> num_cols,
                             std::vector<std::string> output_features_to_drop = {});
  static std::shared_ptr<Transformer> make(const core::ValueMap& bound);
  const TransformerClassInfo& class_info() const override;

  FilterTransformer& fit(const framekit::Frame& X, const Target& y = std::nullopt,
                         const FitParams& fit_params = {}) override;
  // The input columns themselves (minus the pruned ones); no op.
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override;
  // The input columns in num_cols order, pruned ones removed; bool, int and
  // real columns at the width `transformer_precision` names at this call
  // (the start-up width for a value other than "float32" and "float64"),
  // except integer columns that may hold dates. X is not changed.
  framekit::Frame transform(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<FrameTransformer>(this));
  }
};

}  // namespace vennelcore::transformers
