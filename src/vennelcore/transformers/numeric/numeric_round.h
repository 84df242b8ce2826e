#pragma once
// Scaled truncation: each numeric input column c gives "NumRound:c", its
// values times `multiplier` cut toward zero to whole numbers: an int64
// column, or float64 when a product is missing or infinite (NaN there).
#include <string>
#include <utility>
#include <vector>

#include "vennelcore/transformers/base/transformer.h"

namespace vennelcore::transformers {

class NumericRoundTransformer : public FrameTransformer {
 public:
  static constexpr std::string_view kClassName = "NumericRoundTransformer";
  NumericRoundTransformer() = default;
  // `num_cols`: a list of names (lists inside it are spliced in one level
  // deep) or a single name; AssertionError when an entry is not text.
  explicit NumericRoundTransformer(const core::Value& num_cols, double multiplier = 10, bool copy = false);
  static std::shared_ptr<Transformer> make(const core::ValueMap& bound);
  const TransformerClassInfo& class_info() const override;

  // Names the outputs; reads nothing of X.
  NumericRoundTransformer& fit(const framekit::Frame& X, const Target& y = std::nullopt,
                               const FitParams& fit_params = {}) override;
  // KeyError before fit; TypeError for a text column.
  framekit::Frame transform(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;
  // The output names (empty before fit).
  std::vector<std::string> input_feature_names() const override;

  const std::vector<std::string>& cols() const { return cols_; }
  double multiplier() const { return multiplier_; }

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<FrameTransformer>(this), copy_, cols_, multiplier_, new_names_);
  }

 private:
  bool copy_ = false;
  std::vector<std::string> cols_;
  double multiplier_ = 10;
  std::vector<std::pair<std::string, std::string>> new_names_;
};

}  // namespace vennelcore::transformers
