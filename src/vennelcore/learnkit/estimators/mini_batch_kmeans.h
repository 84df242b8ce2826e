#pragma once
// Mini-batch k-means, placed as scikit-learn's MiniBatchKMeans places its
// centres for the same seed: k-means++ seeding on `n_init` candidate sets
// (the one with the lowest inertia on a validation sample wins), then
// `max_iter * rows / batch_size` steps on minibatches drawn with
// replacement, with the reference's low-count reassignment and its two
// early stops (small centre movement, no inertia improvement).
//
// Labels are the index of the nearest centre (the first on a tie).
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <Eigen/Dense>
#include <Eigen/SparseCore>

namespace vennelcore::learnkit {

struct MiniBatchKMeansParams {
  int n_clusters = 8;
  int max_iter = 100;
  int batch_size = 1024;
  double tol = 0.0;
  bool compute_labels = true;
  std::optional<std::int64_t> random_state = std::nullopt;
  int n_init = 3;
  int max_no_improvement = 10;
  double reassignment_ratio = 0.01;

  template <class A>
  void serialize(A& ar) {
    ar(n_clusters, max_iter, batch_size, tol, compute_labels, random_state, n_init, max_no_improvement,
       reassignment_ratio);
  }
};

using RowMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
// Compressed rows; fitting and prediction never make it dense.
using SparseRowMatrix = Eigen::SparseMatrix<double, Eigen::RowMajor>;

class MiniBatchKMeans {
 public:
  MiniBatchKMeans() = default;
  explicit MiniBatchKMeans(MiniBatchKMeansParams params) : params_(params) {}

  // Fits on X (rows by features). ValueError for a cluster count below 1,
  // or above the row count.
  MiniBatchKMeans& fit(const RowMatrix& X);
  MiniBatchKMeans& fit(const SparseRowMatrix& X);
  // Index of the nearest centre per row. ValueError before a fit or for
  // another column count.
  std::vector<std::int32_t> predict(const RowMatrix& X) const;
  std::vector<std::int32_t> predict(const SparseRowMatrix& X) const;

  MiniBatchKMeansParams& params() { return params_; }
  const MiniBatchKMeansParams& params() const { return params_; }
  bool fitted() const { return fitted_; }
  const RowMatrix& cluster_centers() const { return centers_; }
  // Replaces the centres (after a caller's clean-up of unused ones).
  void set_cluster_centers(RowMatrix centers) { centers_ = std::move(centers); }
  // Labels and inertia of the training rows (when compute_labels).
  const std::vector<std::int32_t>& labels() const { return labels_; }
  double inertia() const { return inertia_; }
  int n_steps() const { return n_steps_; }
  // Rows each centre took over the minibatch steps (with the reassignment's
  // resets), as the reference's `counts_`. Known right after a fit only: the
  // stored form leaves them out.
  const std::vector<double>& counts() const { return counts_; }
  // Replaces the counts with the centres (a caller's clean-up).
  void set_counts(std::vector<double> counts) { counts_ = std::move(counts); }

  template <class A>
  void serialize(A& ar) {
    ar(params_, fitted_, n_steps_, inertia_, labels_);
    if constexpr (A::is_loading::value) {
      Eigen::Index rows = 0, cols = 0;
      std::vector<double> flat;
      ar(rows, cols, flat);
      centers_ = Eigen::Map<const RowMatrix>(flat.data(), rows, cols);
    } else {
      std::vector<double> flat(centers_.data(), centers_.data() + centers_.size());
      ar(centers_.rows(), centers_.cols(), flat);
    }
  }

 private:
  template <class M>
  MiniBatchKMeans& fit_any(const M& X);
  template <class M>
  std::vector<std::int32_t> predict_any(const M& X) const;

  MiniBatchKMeansParams params_;
  bool fitted_ = false;
  RowMatrix centers_;
  std::vector<std::int32_t> labels_;
  double inertia_ = 0;
  int n_steps_ = 0;
  std::vector<double> counts_;
};

// Nearest centre per row (first on a tie) and the summed squared distance.
std::vector<std::int32_t> nearest_centres(const RowMatrix& X, const RowMatrix& centres,
                                          double* inertia = nullptr);

}  // namespace vennelcore::learnkit
