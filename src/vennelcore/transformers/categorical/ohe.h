#pragma once
// One-hot encoding of binned categories: the distinct categories of the
// input columns (one column's text, or the tuple of several columns' texts)
// are sorted by code point, cut into at most `max_cat_bins` consecutive bins
// of nearly equal numbers of categories, and each row gets one 0/1 column per
// bin. A category training never saw sets no column.
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/learnkit/estimators/one_hot.h"
#include "vennelcore/transformers/base/frame_archive.h"
#include "vennelcore/transformers/base/transformer.h"

namespace vennelcore::transformers {

class OHETransformer : public FrameTransformer {
 public:
  static constexpr std::string_view kClassName = "OHETransformer";
  // The name of the bin column in the scoring pipeline.
  static constexpr std::string_view kCombinedColumn = "___VAZ_combined_cols___";
  OHETransformer() = default;
  // AssertionError 'sort_order must be "lexical"' for any other order.
  explicit OHETransformer(std::vector<std::string> cat_cols, double max_cat_bins = 20,
                          std::string sort_order = "lexical", bool multi_class = false,
                          std::vector<std::string> output_features_to_drop = {}, bool copy = true,
                          int64_t random_state = 42);
  static std::shared_ptr<Transformer> make(const core::ValueMap& bound);
  const TransformerClassInfo& class_info() const override;

  // Learns the bin of every category. TypeError without a target (which the
  // text order does not read), ValueError on a frame without rows.
  OHETransformer& fit(const framekit::Frame& X, const Target& y = std::nullopt,
                      const FitParams& fit_params = {}) override;
  // One dtype_global column per learned bin ("OHE:<names>.<j>"), pruned
  // columns left out. ValueError before fit.
  framekit::Frame transform(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;
  std::vector<std::string> feature_desc(const FitParams& fit_params = {}) override;
  // The same columns in the scoring pipeline: text keys (missing filled as
  // in fitting), one lookup to the bin, the inner encoder's export, the
  // output names, pruning, dtype_global. Needs a fit and a transform (the
  // output names); AttributeError without the names.
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override;

  // The bin code of every row of the input columns; out_of_range_value for
  // a category that fitting never saw.
  std::vector<int64_t> apply_map(const framekit::Frame& X) const;

  double max_cat_bins() const { return max_cat_bins_; }
  const std::string& sort_order() const { return sort_order_; }
  int64_t out_of_range_value() const { return out_of_range_value_; }
  int64_t max_learned_bins() const { return max_learned_bins_; }
  // Category texts (one per input column) and bin, in the fitted order.
  const std::vector<std::pair<std::vector<std::string>, int64_t>>& mapping() const { return mapping_; }
  const learnkit::OneHotEncoder& ohe() const { return ohe_; }

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<FrameTransformer>(this), max_cat_bins_, sort_order_, multi_class_, copy_,
       random_state_, fitted_, mapping_, out_of_range_value_, max_learned_bins_, ohe_);
    if constexpr (A::is_loading::value) index_mapping();
  }

 protected:
  // The output names first exist when transform sets them.
  bool output_names_start_as_none() const override { return false; }

 private:
  // The inner encoder's settings: automatic ranges, every column, dense
  // integer output, unknown codes ignored.
  static learnkit::OneHotParams encoder_params() {
    return {.dtype = framekit::DType::int64, .sparse = false, .handle_unknown = "ignore"};
  }
  std::vector<std::vector<std::string>> row_texts(const framekit::Frame& X) const;
  void index_mapping();

  double max_cat_bins_ = 20;
  std::string sort_order_ = "lexical";
  bool multi_class_ = false;
  bool copy_ = true;
  int64_t random_state_ = 42;
  bool fitted_ = false;
  std::vector<std::pair<std::vector<std::string>, int64_t>> mapping_;
  std::unordered_map<std::string, int64_t> index_;
  int64_t out_of_range_value_ = 0;
  int64_t max_learned_bins_ = 0;
  learnkit::OneHotEncoder ohe_{encoder_params()};
};

}  // namespace vennelcore::transformers
