#pragma once
// Target encoding of k-means clusters: the rows are put into clusters over
// a group of numeric columns (ClusterIdTransformer), and the cluster id is
// target-encoded out of fold (CVTargetEncodeDT). Output names carry
// "ClusterTE" in place of the encoder's "CVTE", for example
// ClusterTE:ClusterID10:a:b.0 for ten clusters over columns b and a.
//
// `l2_norm` is recorded in the descriptions only and `random_state` seeds
// only the encoder's fold split: the clusterer gets the columns, the cluster
// count and `unique_vals`, and keeps its own defaults for the rest.
#include <memory>
#include <string>
#include <vector>

#include "vennelcore/transformers/categorical/converted_names.h"
#include "vennelcore/transformers/categorical/target_encode.h"
#include "vennelcore/transformers/numeric/cluster_id.h"

namespace vennelcore::transformers {

struct ClusterTEParams {
  std::vector<std::string> num_cols = {};
  int clust_num = 10;
  bool unique_vals = false;
  bool l2_norm = false;
  int num_folds = 5;
  std::optional<std::int64_t> random_state = 42;
  std::string cv_type = "KFold";
  // As given (int or float), for the descriptions; none for min_rows unset.
  core::Value inflection_point = core::Value(10);
  core::Value steepness = core::Value(20);
  core::Value min_rows = core::Value();
  bool multi_class = false;
  std::vector<std::string> output_features_to_drop = {};
  bool copy = false;
};

class ClusterTETransformer : public FrameTransformer {
 public:
  static constexpr std::string_view kClassName = "ClusterTETransformer";
  ClusterTETransformer() = default;
  explicit ClusterTETransformer(ClusterTEParams params);
  static std::shared_ptr<Transformer> make(const core::ValueMap& bound);
  const TransformerClassInfo& class_info() const override;

  // Does nothing: the transformer is fitted by fit_transform.
  ClusterTETransformer& fit(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;
  // AssertionError when X holds none of the numeric columns selected.
  framekit::Frame fit_transform(const framekit::Frame& X, const Target& y = std::nullopt,
                                const FitParams& fit_params = {}) override;
  // ValueError before a fit_transform; y is accepted and ignored.
  framekit::Frame transform(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;
  // The clusterer's export, then the encoder's, renamed and pruned as
  // transform does. ValueError before a fit_transform.
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override;

  // The text before the first ":" of each name becomes "ClusterTE".
  std::vector<std::string> convert_feature_names(const std::vector<std::string>& names) const;

  const ClusterTEParams& params() const { return params_; }
  const ClusterIdTransformer& cluster_id() const { return *cluster_id_; }
  // Null before the first fit_transform.
  const std::shared_ptr<CVTargetEncodeDT>& te_coder() const { return te_coder_; }

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<FrameTransformer>(this), params_.num_cols, params_.clust_num, params_.unique_vals,
       params_.l2_norm, params_.num_folds, params_.random_state, params_.cv_type, params_.inflection_point,
       params_.steepness, params_.min_rows, params_.multi_class, params_.output_features_to_drop,
       params_.copy, cluster_id_, te_coder_);
  }

 private:
  // A new, unfitted clusterer.
  void transform_init();
  framekit::Frame finish(const framekit::Frame& encoded);

  ClusterTEParams params_;
  std::shared_ptr<ClusterIdTransformer> cluster_id_;
  std::shared_ptr<CVTargetEncodeDT> te_coder_;
  ConvertedNames output_names_;
};

}  // namespace vennelcore::transformers
