#pragma once
// The cluster id of every row over a group of numeric columns: missing
// values are imputed with the training column means, the columns are
// standardised (or each row scaled to unit length with `l2_norm`), and a
// mini-batch k-means model per configured cluster count gives the index of
// the nearest centre, one integer column per count named
// "ClusterID<count>:<sorted column names joined by ':'>".
//
// A fit on fewer rows than a count lowers that count to the row count, for
// that fit and every later one; centres that no training row chose, and
// centres equal to an earlier one, are removed after the fit. A fit that
// fails (no rows to cluster) leaves the previous fitted state as it was.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/learnkit/estimators/mean_imputer.h"
#include "vennelcore/learnkit/estimators/mini_batch_kmeans.h"
#include "vennelcore/learnkit/estimators/standard_scaler.h"
#include "vennelcore/transformers/base/transformer.h"

namespace vennelcore::transformers {

struct ClusterIdParams {
  std::vector<int> clust_num = {};
  std::vector<std::string> num_cols = {};
  // Fit on the distinct rows only, judged on the values as given.
  bool unique_vals = false;
  bool l2_norm = false;
  std::optional<std::int64_t> random_state = 42;
  std::vector<std::string> output_features_to_drop = {};
  bool copy = false;
};

// The parameters from their bound values (the cluster-distance transformer
// takes the same ones). TypeError naming `clust_num` unless it is an integer
// or a list of integers.
ClusterIdParams bind_cluster_params(const core::ValueMap& bound);

class ClusterIdTransformer : public FrameTransformer {
 public:
  static constexpr std::string_view kClassName = "ClusterIdTransformer";
  static constexpr int kMaxIter = 30;
  static constexpr int kBatchSize = 10000;
  static constexpr double kTol = 0.01;

  ClusterIdTransformer() = default;
  explicit ClusterIdTransformer(ClusterIdParams params);
  // `clust_num` is one count or a list of counts.
  static std::shared_ptr<Transformer> make(const core::ValueMap& bound);
  const TransformerClassInfo& class_info() const override;

  // Fits every model on the input columns of X; y and fit_params are ignored.
  ClusterIdTransformer& fit(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;
  // One int32 column of nearest-centre indices per kept model name.
  // ValueError before a fit.
  framekit::Frame transform(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;

  // Per model its imputation, scaling and nearest-centre ops, one int32
  // column per kept model name. ValueError before a fit.
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override;

  const ClusterIdParams& params() const { return params_; }
  // The model names, in count order (also before a fit).
  std::vector<std::string> model_names() const;
  // The steps of every model: impute, consistency, l2norm or scale, calc.
  std::vector<std::string> step_names() const;
  // "cpu": no GPU k-means is built in.
  const std::string& algotype() const { return algotype_; }
  const learnkit::MiniBatchKMeans& kmeans(std::size_t i) const { return models_.at(i).kmeans; }

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<FrameTransformer>(this), params_.clust_num, params_.num_cols, params_.unique_vals,
       params_.l2_norm, params_.random_state, params_.output_features_to_drop, params_.copy, imputer_,
       scaler_, widened_, models_, algotype_);
  }

 private:
  struct Model {
    std::string name;
    learnkit::MiniBatchKMeans kmeans;
    template <class A>
    void serialize(A& ar) {
      ar(name, kmeans);
    }
  };
  // The input columns as a float matrix of the engine's precision.
  learnkit::RowMatrix input_matrix(const framekit::Frame& X, std::string_view empty_message) const;
  // Fits the imputation, widening, scaling and every model on the rows.
  void fit_models(const learnkit::RowMatrix& rows);
  // Imputation, widening and scaling, as fitted.
  learnkit::RowMatrix prepare(const learnkit::RowMatrix& X) const;

  ClusterIdParams params_;
  learnkit::MeanImputer imputer_;
  learnkit::StandardScaler scaler_;
  bool widened_ = false;
  std::vector<Model> models_;
  std::string algotype_ = "cpu";
};

}  // namespace vennelcore::transformers
