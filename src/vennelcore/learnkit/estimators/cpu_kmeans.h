#pragma once
// The engine's mini-batch k-means on the estimator protocol: the toolkit's
// fit, then the clean-up of its centres (those no row took and those within
// 1e-6 of another go, `n_clusters` is lowered to the centres left and `keep`
// names the survivors). transform gives each row's distances to the centres;
// `vexo_predict`, set by the owner, chooses what the scoring pipeline gives
// (true: the nearest centre's label, false: the distances).
#include <memory>
#include <optional>
#include <vector>

#include "vennelcore/learnkit/estimators/estimator.h"
#include "vennelcore/learnkit/estimators/kmeans_cleanup.h"
#include "vennelcore/learnkit/estimators/mini_batch_kmeans.h"

namespace vennelcore::learnkit {

class CPUKMeans : public Estimator {
 public:
  CPUKMeans() = default;
  explicit CPUKMeans(MiniBatchKMeansParams params) : km_(params) {}

  std::string_view class_name() const override { return "CPUKMeans"; }
  // A dense or sparse matrix; the toolkit's errors, then the clean-up's.
  void fit(const Data& x, const std::vector<double>& y) override;
  // Rows by centres of Euclidean distances, dense.
  Data transform(const Data& x) const override;
  std::vector<std::int32_t> predict(const Data& x) const;
  // n_clusters, max_iter, batch_size, tol, compute_labels, random_state.
  core::ValueMap get_params() const override;
  void set_params(const core::ValueMap& params) override;
  std::shared_ptr<Estimator> clone() const override;

  const MiniBatchKMeans& kmeans() const { return km_; }
  MiniBatchKMeans& kmeans() { return km_; }
  int n_clusters() const { return km_.params().n_clusters; }
  const RowMatrix& cluster_centers() const { return km_.cluster_centers(); }
  const std::vector<int>& keep() const { return keep_; }
  bool fitted() const { return km_.fitted(); }

  std::optional<bool> vexo_predict;

 private:
  MiniBatchKMeans km_;
  std::vector<int> keep_;
};

// Euclidean distances of each row to each centre.
RowMatrix centre_distances(const RowMatrix& X, const RowMatrix& centres);
RowMatrix centre_distances(const SparseRowMatrix& X, const RowMatrix& centres);

}  // namespace vennelcore::learnkit
