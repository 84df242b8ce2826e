#pragma once
// Truncated singular value decomposition of an uncentred matrix, with the
// placement of scikit-learn's TruncatedSVD: components in descending order
// of singular value, each signed so that the row of the training matrix
// with the largest absolute score has a positive score (the sign rule of
// the reference, so stored projections stay comparable across runs).
//
// "arpack" asks for at most min(rows, columns) - 1 components, as the
// reference's sparse solver can give no more; any other algorithm name may
// give up to min(rows, columns).
//
// A sparse matrix (a term matrix of 10^5 columns) is never made dense: its
// leading singular vectors come from the symmetric eigenproblem of the
// implicit product X'X (Spectra's Lanczos solver), V the eigenvectors and
// U = XV / s, with the same order and sign rule.
//
// With a tolerance, "arpack" stops where the reference's sparse solver
// stops: the Lanczos solver runs on the Gram product of the smaller side at
// the tolerance squared (the Gram matrix's eigenvalues are the squared
// singular values), at most 10 times its size restarts, from the start
// vector NumPy's RandomState(random_state).uniform(-1, 1) draws; the
// singular triplets are then those of X on the subspace found (a small SVD
// of X times that basis). Without one it converges fully. A dense matrix
// takes the same path as a sparse one.
//
// Any other algorithm, given a seed, is the reference's randomized SVD:
// n_iter power iterations (normalised by a partial-pivot LU from the third
// on) of a range finder of n_components + 10 columns drawn by NumPy's
// RandomState(random_state).normal, on X or, when X has fewer rows than
// columns, on its transpose; a QR of the range, a small SVD of the matrix
// projected onto it, and the components scored as X times their transpose.
// The signs follow the same rule, read on the left singular vectors.
// Without a seed it converges fully.
//
// A single-precision matrix gives a single-precision fit: the components
// and singular values are held at float's precision, as the reference
// keeps the element type of what it was fitted on.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <Eigen/SparseCore>

#include "vennelcore/core/errors.h"
#include "vennelcore/learnkit/messages.h"

namespace vennelcore::learnkit {

// The tolerance the engine's numeric and categorical reducers fit with
// (beside the default 5 iterations).
inline constexpr double kReducerTol = 0.05;

class TruncatedSVD {
 public:
  TruncatedSVD() = default;
  TruncatedSVD(int n_components, std::string algorithm, double tol = 0.0,
               std::optional<std::int64_t> random_state = std::nullopt, int n_iter = 5)
      : n_components_(n_components),
        algorithm_(std::move(algorithm)),
        tol_(tol),
        random_state_(random_state),
        n_iter_(n_iter) {}

  // Fits on X (rows by features) and returns the scores (rows by the
  // components found, never more than n_components; none when X cannot
  // give one).
  Eigen::MatrixXd fit_transform(const Eigen::MatrixXd& X);
  Eigen::MatrixXd fit_transform(const Eigen::SparseMatrix<double, Eigen::RowMajor>& X);
  Eigen::MatrixXd fit_transform(const Eigen::SparseMatrix<float, Eigen::RowMajor>& X);
  // X times the transposed components.
  Eigen::MatrixXd transform(const Eigen::MatrixXd& X) const;
  Eigen::MatrixXd transform(const Eigen::SparseMatrix<double, Eigen::RowMajor>& X) const;

  // Threads of the sparse products (1: the calling thread only).
  void set_n_threads(int n) { n_threads_ = n < 1 ? 1 : n; }

  // Components by features, one row per component.
  const Eigen::MatrixXd& components() const { return components_; }
  const Eigen::VectorXd& singular_values() const { return singular_values_; }
  int n_components_found() const { return static_cast<int>(components_.rows()); }
  int n_components() const { return n_components_; }
  const std::string& algorithm() const { return algorithm_; }
  double tol() const { return tol_; }
  const std::optional<std::int64_t>& random_state() const { return random_state_; }
  int n_iter() const { return n_iter_; }

  template <class A>
  void save(A& ar) const {
    std::vector<double> flat(components_.data(), components_.data() + components_.size());
    std::vector<double> sv(singular_values_.data(), singular_values_.data() + singular_values_.size());
    ar(n_components_, algorithm_, static_cast<std::int64_t>(components_.rows()),
       static_cast<std::int64_t>(components_.cols()), flat, sv);
  }
  template <class A>
  void load(A& ar) {
    std::int64_t rows = 0, cols = 0;
    std::vector<double> flat, sv;
    ar(n_components_, algorithm_, rows, cols, flat, sv);
    if (rows < 0 || cols < 0 || flat.size() != static_cast<std::size_t>(rows * cols) ||
        sv.size() != static_cast<std::size_t>(rows)) {
      throw ValueError(std::string(messages::kSvdStoredShape));
    }
    components_ = Eigen::Map<const Eigen::MatrixXd>(flat.data(), rows, cols);
    singular_values_ = Eigen::Map<const Eigen::VectorXd>(sv.data(), static_cast<Eigen::Index>(sv.size()));
  }

 private:
  // The randomized SVD, when the algorithm and the seed ask for it.
  bool randomized() const { return algorithm_ != "arpack" && random_state_.has_value(); }
  template <class S, class M>
  Eigen::MatrixXd fit_randomized(const M& X);

  int n_components_ = 2;
  std::string algorithm_ = "randomized";
  // Settings of the fit only: not stored with the components.
  double tol_ = 0.0;
  std::optional<std::int64_t> random_state_;
  int n_iter_ = 5;
  int n_threads_ = 1;
  Eigen::MatrixXd components_;
  Eigen::VectorXd singular_values_;
};

}  // namespace vennelcore::learnkit
