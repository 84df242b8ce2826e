#pragma once
// Target encoding of binned numeric columns: every numeric input column is
// cut into equally populated bins, and the combination of a row's bin
// numbers is target-encoded out of fold. Output names carry "NumToCatTE" in
// place of the encoder's "CVTE".
//
// The configured `bins` stays as given; a fit on fewer rows than `bins`
// uses the row count for that fit only.
#include <memory>
#include <string>
#include <vector>

#include "vennelcore/transformers/equal_bin.h"
#include "vennelcore/transformers/target_encode.h"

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

  // The text before the first ":" of each name becomes "NumToCatTE".
  static std::vector<std::string> convert_feature_names(const std::vector<std::string>& names);

  int bins() const { return bins_; }
  // The bin count of the last fit.
  int fitted_bins() const { return binner_.bins(); }
  const CVTargetEncodeDT& te_coder() const { return *te_coder_; }

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<FrameTransformer>(this), params_.cat_cols, params_.num_folds, params_.random_state,
       params_.cv_type, params_.inflection_point, params_.steepness, params_.min_rows, params_.multi_class,
       params_.copy, bins_, binner_, te_coder_);
  }

 private:
  framekit::Frame finish(const framekit::Frame& encoded);

  TargetEncodeParams params_;
  int bins_ = 10;
  EqualBinTransformerEx binner_;
  std::shared_ptr<CVTargetEncodeDT> te_coder_;
};

}  // namespace vennelcore::transformers
