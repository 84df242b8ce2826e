#pragma once
// Target encoding of binned numeric columns: every numeric input column is
// cut into equally populated bins, and the combination of a row's bin
// numbers is target-encoded out of fold. Output names carry "NumToCatTE" in
// place of the encoder's "CVTE".
//
// NumCatTETransformer encodes the binned numeric columns together with raw
// categorical columns, as one group, under the tag "NumCatTE".
//
// A training frame with fewer rows than `bins` lowers `bins` to its row
// count, for that fit, its descriptions and every later fit.
#include <memory>
#include <string>
#include <vector>

#include "vennelcore/transformers/categorical/converted_names.h"
#include "vennelcore/transformers/categorical/target_encode.h"
#include "vennelcore/transformers/numeric/equal_bin.h"

namespace vennelcore::transformers {

class NumToCatTETransformer : public FrameTransformer {
 public:
  static constexpr std::string_view kClassName = "NumToCatTETransformer";
  NumToCatTETransformer() = default;
  // `params.cat_cols` holds the numeric columns.
  NumToCatTETransformer(TargetEncodeParams params, int bins, core::Value f_desc_extra = core::Value());
  static std::shared_ptr<Transformer> make(const core::ValueMap& bound);
  const TransformerClassInfo& class_info() const override;

  // Does nothing: the transformer is fitted by fit_transform.
  NumToCatTETransformer& fit(const framekit::Frame& X, const Target& y = std::nullopt,
                             const FitParams& fit_params = {}) override;
  framekit::Frame fit_transform(const framekit::Frame& X, const Target& y = std::nullopt,
                                const FitParams& fit_params = {}) override;
  // KeyError before a fit_transform.
  framekit::Frame transform(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;
  // The binner's export under the numeric names, the raw categorical columns
  // beside it, then the encoder's export, renamed and pruned as transform
  // does. KeyError before a fit_transform.
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override;

  // The text before the first ":" of each name becomes the class's tag.
  std::vector<std::string> convert_feature_names(const std::vector<std::string>& names) const;

  const TargetEncodeParams& params() const { return params_; }
  int bins() const { return bins_; }
  // The bin count of the last fit.
  int fitted_bins() const { return binner_.bins(); }
  CVTargetEncodeDT& te_coder() { return *te_coder_; }

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<FrameTransformer>(this), params_.cat_cols, params_.num_folds, params_.random_state,
       params_.cv_type, params_.inflection_point, params_.steepness, params_.min_rows, params_.multi_class,
       params_.copy, bins_, binner_, te_coder_, tag_, raw_cols_);
  }

 protected:
  // Numeric columns as given (`params.cat_cols`), raw categorical columns
  // beside them, and the tag of the output names.
  NumToCatTETransformer(TargetEncodeParams params, std::vector<std::string> raw_cols, int bins,
                        core::Value f_desc_extra, std::string tag);
  static TargetEncodeParams params_from(const core::ValueMap& bound);
  static core::Value extra_from(const core::ValueMap& bound);

 private:
  framekit::Frame finish(const framekit::Frame& encoded);
  framekit::Frame categories(const framekit::Frame& X) const;

  TargetEncodeParams params_;
  int bins_ = 10;
  EqualBinTransformerEx binner_;
  std::shared_ptr<CVTargetEncodeDT> te_coder_;
  std::string tag_ = "NumToCatTE";
  std::vector<std::string> raw_cols_;
  ConvertedNames output_names_;
};

class NumCatTETransformer : public NumToCatTETransformer {
 public:
  static constexpr std::string_view kClassName = "NumCatTETransformer";
  NumCatTETransformer() = default;
  // Both lists are kept sorted; the input names are their sorted union.
  NumCatTETransformer(TargetEncodeParams params, std::vector<std::string> cat_cols, int bins,
                      core::Value f_desc_extra = core::Value());
  static std::shared_ptr<Transformer> make(const core::ValueMap& bound);
  const TransformerClassInfo& class_info() const override;
  // A bare AssertionError when a target is given: new rows are encoded
  // without one.
  framekit::Frame transform(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<NumToCatTETransformer>(this));
  }
};

}  // namespace vennelcore::transformers
