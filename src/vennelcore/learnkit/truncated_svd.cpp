/*
 * Reduces a matrix to its k strongest singular directions without centring the data first. Dense
 * input goes through a full SVD that is then cut to k, while sparse input gets its directions as
 * eigenvectors of a Gram matrix, either formed outright or applied as an operator inside Lanczos.
 * Both fits leave the directions as rows of components_ with matching singular_values_ and return
 * the scores U times s. The transform methods only project onto components_, so a fit has to come
 * first.
 */
#include "vennelcore/learnkit/truncated_svd.h"

#include <algorithm>
#include <cmath>

#include <thread>
#include <vector>

#include <Eigen/SVD>
#include <Spectra/SymEigsSolver.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/learnkit/messages.h"

namespace vennelcore::learnkit {

Eigen::MatrixXd TruncatedSVD::fit_transform(const Eigen::MatrixXd& X) {
  // The "arpack" setting gives up one component: a 10 x 4 matrix with n_components_ 4 yields k =
  // 3, otherwise k = 4. A negative request or an empty matrix ends at k = 0.
  const Eigen::Index limit = std::min(X.rows(), X.cols()) - (algorithm_ == "arpack" ? 1 : 0);
  const Eigen::Index k = std::max<Eigen::Index>(0, std::min<Eigen::Index>(n_components_, limit));
  components_.resize(k, X.cols());
  singular_values_.resize(k);
  if (k == 0) return Eigen::MatrixXd(X.rows(), 0);
  const Eigen::JacobiSVD<Eigen::MatrixXd> svd(X, Eigen::ComputeThinU | Eigen::ComputeThinV);
  Eigen::MatrixXd scores(X.rows(), k);
  for (Eigen::Index j = 0; j < k; ++j) {
    Eigen::VectorXd u = svd.matrixU().col(j);
    Eigen::VectorXd v = svd.matrixV().col(j);
    Eigen::Index at = 0;
    u.cwiseAbs().maxCoeff(&at);
    // An SVD fixes each pair (u, v) only up to a common sign, so the entry of u largest in
    // magnitude is made positive. u = (0.6, -0.8) becomes (-0.6, 0.8), and v must flip with it to
    // keep u s v' unchanged.
    if (u(at) < 0) {
      u = -u;
      v = -v;
    }
    components_.row(j) = v.transpose();
    singular_values_(j) = svd.singularValues()(j);
    scores.col(j) = u * singular_values_(j);
  }
  return scores;
}

namespace {

using SparseRows = Eigen::SparseMatrix<double, Eigen::RowMajor>;

// Runs f(begin, end) over [0, n) in up to `threads` contiguous blocks.
template <class F>
void blocks(Eigen::Index n, int threads, F f) {
  // A thread is added only per 2048 full rows: n = 5000 with 8 threads gives t = 2, step = 2500
  // and the blocks [0, 2500) and [2500, 5000). Zero or negative `threads` runs inline.
  const Eigen::Index t = std::max<Eigen::Index>(1, std::min<Eigen::Index>(threads, n / 2048));
  if (t == 1) {
    f(Eigen::Index{0}, n);
    return;
  }
  // The jthreads join when pool is destroyed, so blocks returns only after every block is done;
  // perform_op relies on this to read tmp_ in its second pass.
  std::vector<std::jthread> pool;
  const Eigen::Index step = (n + t - 1) / t;
  for (Eigen::Index b = 0; b < n; b += step) pool.emplace_back([&f, b, step, n] { f(b, std::min(n, b + step)); });
}

// y = X'X x without forming X'X: X x by rows, then X' (Xx) by the rows of
// the transposed copy, each row of the result owned by one thread.
class GramProduct {
 public:
  using Scalar = double;
  GramProduct(const SparseRows& X, const SparseRows& Xt, int threads)
      : X_(X), Xt_(Xt), threads_(threads), tmp_(X.rows()) {}
  Eigen::Index rows() const { return X_.cols(); }
  Eigen::Index cols() const { return X_.cols(); }
  void perform_op(const double* x_in, double* y_out) const {
    const Eigen::Map<const Eigen::VectorXd> x(x_in, X_.cols());
    blocks(X_.rows(), threads_, [&](Eigen::Index b, Eigen::Index e) {
      for (Eigen::Index i = b; i < e; ++i) tmp_(i) = X_.row(i).dot(x);
    });
    blocks(Xt_.rows(), threads_, [&](Eigen::Index b, Eigen::Index e) {
      for (Eigen::Index j = b; j < e; ++j) y_out[j] = Xt_.row(j).dot(tmp_);
    });
  }

 private:
  // Both matrices are held by reference and must outlive the operator.
  const SparseRows& X_;
  const SparseRows& Xt_;
  int threads_;
  // Scratch for Xx, overwritten by each perform_op, so one object must not run two products at
  // once.
  mutable Eigen::VectorXd tmp_;
};

}  // namespace

Eigen::MatrixXd TruncatedSVD::fit_transform(const SparseRows& X) {
  const Eigen::Index limit = std::min(X.rows(), X.cols()) - (algorithm_ == "arpack" ? 1 : 0);
  const Eigen::Index k = std::max<Eigen::Index>(0, std::min<Eigen::Index>(n_components_, limit));
  components_.resize(k, X.cols());
  singular_values_.resize(k);
  if (k == 0) return Eigen::MatrixXd(X.rows(), 0);
  const Eigen::Index n = X.cols();
  Eigen::MatrixXd V;
  Eigen::VectorXd lambda;
  if (k >= n - 1 || n <= 64) {
    // Few columns: the Gram matrix itself is small, and Lanczos needs k < n - 1.
    const Eigen::MatrixXd gram = Eigen::MatrixXd(X.transpose() * X);
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eig(gram);
    // The solver returns eigenvalues in ascending order; vectors and values are both reversed to
    // put the largest first.
    V = eig.eigenvectors().rowwise().reverse().leftCols(k);
    lambda = eig.eigenvalues().reverse().head(k);
  } else {
    // Lanczos on the smaller of the two Gram products: X'X (columns) or
    // XX' (rows, then V = X'U / s); the work per restart grows with its size.
    const SparseRows Xt = X.transpose();
    const Eigen::Index m = X.rows();
    // The row side is taken only if it is smaller and still leaves Lanczos room, k < m - 1.
    const bool by_rows = m < n && k < m - 1;
    const Eigen::Index dim = by_rows ? m : n;
    // Swapping the two arguments makes the same class compute XX'x instead of X'Xx.
    GramProduct op = by_rows ? GramProduct(Xt, X, n_threads_) : GramProduct(X, Xt, n_threads_);
    // The Lanczos basis must exceed k but not dim: k = 5 gives 20, k = 30 gives 61, each capped at
    // dim.
    const Eigen::Index ncv = std::min<Eigen::Index>(dim, std::max<Eigen::Index>(2 * k + 1, 20));
    Spectra::SymEigsSolver<GramProduct> eigs(op, k, ncv);
    eigs.init();
    eigs.compute(Spectra::SortRule::LargestAlge, 1000 + 10 * dim, 1e-12);
    if (eigs.info() != Spectra::CompInfo::Successful) throw ValueError(std::string(messages::kSvdNoConvergence));
    lambda = eigs.eigenvalues();
    if (by_rows) {
      const Eigen::MatrixXd U = eigs.eigenvectors();
      V = Xt * U;
      for (Eigen::Index j = 0; j < k; ++j) {
        // Each column of X'U has length s, so dividing by its norm gives the unit direction. A
        // zero column stays zero instead of turning into NaN.
        const double norm = V.col(j).norm();
        if (norm > 0) V.col(j) /= norm;
      }
    } else {
      V = eigs.eigenvectors();
    }
  }
  Eigen::MatrixXd scores = X * V;  // U times s
  for (Eigen::Index j = 0; j < k; ++j) {
    // Rounding can push an eigenvalue near zero slightly below it, and its square root would be
    // NaN.
    const double s = std::sqrt(std::max(0.0, lambda(j)));
    Eigen::Index at = 0;
    scores.col(j).cwiseAbs().maxCoeff(&at);
    if (scores(at, j) < 0) {
      scores.col(j) = -scores.col(j);
      V.col(j) = -V.col(j);
    }
    components_.row(j) = V.col(j).transpose();
    singular_values_(j) = s;
  }
  return scores;
}

Eigen::MatrixXd TruncatedSVD::transform(const SparseRows& X) const { return X * components_.transpose(); }

Eigen::MatrixXd TruncatedSVD::transform(const Eigen::MatrixXd& X) const {
  return X * components_.transpose();
}

}  // namespace vennelcore::learnkit
