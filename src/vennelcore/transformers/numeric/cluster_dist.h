#pragma once
// Distances of each row to k-means centres over a group of numeric columns:
// the columns are mean-imputed (a column without values at fit leaves, and
// with none left one zero column stands in), standardised (or each row
// scaled to unit length with `l2_norm`), and one mini-batch k-means model
// per configured cluster count gives the Euclidean distance of the row to
// each of its centres. The model "ClusterDist<count>:<columns joined by ':'>"
// names its outputs "<model>.<centre>".
//
// A fit starts from the count each k-means holds, capped at the row count;
// the centres no training row took and centres within 1e-6 of a lower one
// are removed after the fit, so a model may have fewer outputs than its
// count, and a refit starts from what the last fit left (the model keys keep
// the configured counts).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/learnkit/estimators/mean_imputer.h"
#include "vennelcore/learnkit/estimators/mini_batch_kmeans.h"
#include "vennelcore/learnkit/estimators/standard_scaler.h"
#include "vennelcore/transformers/base/transformer.h"
#include "vennelcore/transformers/numeric/cluster_id.h"
#include "vennelcore/vexo/base/frame.h"
#include "vennelcore/vexo/base/writer.h"

namespace vennelcore::transformers {

// The cluster-id transformer's parameters.
using ClusterDistParams = ClusterIdParams;

// learnkit's clean-up after a k-means fit (learnkit/estimators/kmeans_cleanup.h), with
// the debug line of the centres it removed. Returns the kept positions,
// highest first.
std::vector<int> drop_empty_and_repeated_centres(learnkit::MiniBatchKMeans& km);
// That debug line: "Only found <after> actual centroids (instead of <before>).".
void report_fewer_centres(int after, int before);

class ClusterDistTransformer : public FrameTransformer {
 public:
  static constexpr std::string_view kClassName = "ClusterDistTransformer";
  static constexpr int kMaxIter = 100;
  static constexpr int kBatchSize = 10000;
  static constexpr double kTol = 0.001;

  ClusterDistTransformer() = default;
  explicit ClusterDistTransformer(ClusterDistParams params);
  // `clust_num` is one count or a list of counts.
  static std::shared_ptr<Transformer> make(const core::ValueMap& bound);
  const TransformerClassInfo& class_info() const override;

  // Fits every model on the input columns of X; y and fit_params are
  // ignored. AssertionError "No columns left in fit for
  // ClusterDistTransformer: ..." when X gives no input column.
  ClusterDistTransformer& fit(const framekit::Frame& X, const Target& y = std::nullopt,
                              const FitParams& fit_params = {}) override;
  // The kept distance columns, models in count order, as the engine's
  // precision; records every output name. ValueError before a fit and for a
  // transformer without models.
  framekit::Frame transform(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;
  std::vector<std::string> feature_desc(const FitParams& fit_params = {}) override;
  // Per model, from the same input columns: the imputation (columns without
  // training values left out, one zero column when none is left), the
  // scaling or row normalisation, and one KMeans op of distances, its
  // columns renamed to the model's outputs; the kept outputs in transform's
  // order, as float64. ValueError before a fit.
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const;

  const ClusterDistParams& params() const { return params_; }
  // The model keys, in count order (also before a fit).
  std::vector<std::string> model_keys() const;
  // The steps of every model: impute, consistency, l2norm or scale, calc.
  std::vector<std::string> step_names() const;
  // "cpu" or "gpu": the path of the most recently built model.
  const std::string& algotype() const { return algotype_; }
  const learnkit::MiniBatchKMeans& kmeans(std::size_t i) const { return models_.at(i).kmeans; }
  // The output names of model i after a fit.
  const std::vector<std::string>& features_names(std::size_t i) const { return models_.at(i).names; }

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<FrameTransformer>(this), params_.clust_num, params_.num_cols, params_.unique_vals,
       params_.l2_norm, params_.random_state, params_.output_features_to_drop, params_.copy, imputer_,
       scaler_, widened_, models_, algotype_, fitted_);
  }

 private:
  struct Model {
    std::string key;
    int requested = 0;
    learnkit::MiniBatchKMeans kmeans;
    std::vector<std::string> names;
    std::vector<std::string> descs;
    template <class A>
    void serialize(A& ar) {
      ar(key, requested, kmeans, names, descs);
    }
  };
  // The k-means of one model, on the GPU when the class may use one and
  // building it succeeds, else on the CPU.
  learnkit::MiniBatchKMeans build_kmeans(int count);
  // Imputation, widening and scaling, as fitted.
  learnkit::RowMatrix prepare(const learnkit::RowMatrix& X) const;

  ClusterDistParams params_;
  learnkit::MeanImputer imputer_;
  learnkit::StandardScaler scaler_;
  bool widened_ = false;
  std::vector<Model> models_;
  std::string algotype_;
  bool fitted_ = false;
};

}  // namespace vennelcore::transformers
