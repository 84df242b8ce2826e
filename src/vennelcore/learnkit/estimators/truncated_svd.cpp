#include "vennelcore/learnkit/estimators/truncated_svd.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <vector>

#include <Spectra/LinAlg/Lanczos.h>
#include <Spectra/MatOp/internal/ArnoldiOp.h>
#include <Spectra/SymEigsSolver.h>
#include <Eigen/QR>
#include <Eigen/SVD>

#include "framekit/base/thread_pool.h"

#include "vennelcore/core/errors.h"
#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/learnkit/messages.h"

namespace vennelcore::learnkit {

namespace {

template <class S>
using Mat = Eigen::Matrix<S, Eigen::Dynamic, Eigen::Dynamic>;

// Columns the range finder draws beyond the components asked for.
constexpr Eigen::Index kOversamples = 10;

// P L of the partial-pivot LU A = P L U, rows by min(rows, cols): each
// column pivots on the first row of largest magnitude, as LAPACK's getrf.
// It normalises the power iterations without changing the range spanned.
template <class S>
Mat<S> permuted_lower(Mat<S> a) {
  const Eigen::Index m = a.rows();
  const Eigen::Index n = a.cols();
  const Eigen::Index r = std::min(m, n);
  std::vector<Eigen::Index> from(static_cast<std::size_t>(m));
  std::iota(from.begin(), from.end(), Eigen::Index{0});
  for (Eigen::Index j = 0; j < r; ++j) {
    Eigen::Index p = 0;
    a.col(j).tail(m - j).cwiseAbs().maxCoeff(&p);
    p += j;
    if (p != j) {
      a.row(j).swap(a.row(p));
      std::swap(from[static_cast<std::size_t>(j)], from[static_cast<std::size_t>(p)]);
    }
    const S pivot = a(j, j);
    if (pivot != S(0)) a.col(j).tail(m - j - 1) *= S(1) / pivot;
    a.bottomRightCorner(m - j - 1, n - j - 1).noalias() -=
        a.col(j).tail(m - j - 1) * a.row(j).tail(n - j - 1);
  }
  Mat<S> pl = Mat<S>::Zero(m, r);
  for (Eigen::Index i = 0; i < m; ++i) {
    const Eigen::Index to = from[static_cast<std::size_t>(i)];
    const Eigen::Index d = std::min(i, r);
    pl.row(to).head(d) = a.row(i).head(d);
    if (i < r) pl(to, i) = S(1);
  }
  return pl;
}

}  // namespace

template <class S, class M>
Eigen::MatrixXd TruncatedSVD::fit_randomized(const M& X) {
  const Eigen::Index m = X.rows();
  const Eigen::Index n = X.cols();
  const Eigen::Index k = std::max<Eigen::Index>(0, std::min<Eigen::Index>(n_components_, std::min(m, n)));
  components_.resize(k, n);
  singular_values_.resize(k);
  if (k == 0) return Eigen::MatrixXd(m, 0);
  // A is X, or X' when X is wide; `forward` is A B and `backward` A' B.
  const bool transpose = m < n;
  const Eigen::Index width = transpose ? m : n;
  const Eigen::Index size = k + kOversamples;
  const std::vector<double> draws = core::RandomState(*random_state_).normal(0.0, 1.0, width * size);
  using RowDraws = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
  Mat<S> Q = Eigen::Map<const RowDraws>(draws.data(), width, size).template cast<S>();
  auto forward = [&](const Mat<S>& B) -> Mat<S> {
    if (transpose) return X.transpose() * B;
    return X * B;
  };
  auto backward = [&](const Mat<S>& B) -> Mat<S> {
    if (transpose) return X * B;
    return X.transpose() * B;
  };
  const bool lu = n_iter_ > 2;
  for (int i = 0; i < n_iter_; ++i) {
    Q = lu ? permuted_lower<S>(forward(Q)) : forward(Q);
    Q = lu ? permuted_lower<S>(backward(Q)) : backward(Q);
  }
  const Mat<S> Y = forward(Q);
  const Eigen::HouseholderQR<Mat<S>> qr(Y);
  const Mat<S> basis = qr.householderQ() * Mat<S>::Identity(Y.rows(), std::min(Y.rows(), Y.cols()));
  // The SVD of Q'A, its left vectors taken back through Q.
  const Mat<S> B = backward(basis).transpose();
  const Eigen::JacobiSVD<Mat<S>> small(B, Eigen::ComputeThinU | Eigen::ComputeThinV);
  const Mat<S> left = basis * small.matrixU();
  Mat<S> U = transpose ? Mat<S>(small.matrixV()) : left;
  Mat<S> V = transpose ? left : Mat<S>(small.matrixV());
  const Eigen::Index found = std::min<Eigen::Index>(k, U.cols());
  components_.resize(found, n);
  singular_values_.resize(found);
  for (Eigen::Index j = 0; j < found; ++j) {
    Eigen::Index at = 0;
    U.col(j).cwiseAbs().maxCoeff(&at);
    if (U(at, j) < S(0)) V.col(j) = -V.col(j);
    components_.row(j) = V.col(j).transpose().template cast<double>();
    singular_values_(j) = static_cast<double>(small.singularValues()(j));
  }
  const Mat<S> scores = X * V.leftCols(found);
  return scores.template cast<double>();
}

Eigen::MatrixXd TruncatedSVD::fit_transform(const Eigen::MatrixXd& X) {
  if (randomized()) return fit_randomized<double>(X);
  // The sparse solver's early stop serves a dense matrix too.
  if (algorithm_ == "arpack" && tol_ > 0)
    return fit_transform(Eigen::SparseMatrix<double, Eigen::RowMajor>(X.sparseView()));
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

// Rows go to threads in blocks of this many, fixed whatever the thread
// count, so that sums over blocks add up in the same order on any number of
// threads.
constexpr Eigen::Index kRowBlock = 4096;

Eigen::Index n_row_blocks(Eigen::Index n) { return std::max<Eigen::Index>(1, (n + kRowBlock - 1) / kRowBlock); }

// f(block, begin, end) for each block of rows of [0, n), on up to `threads`
// threads.
template <class F>
void row_blocks(Eigen::Index n, int threads, F&& f) {
  const Eigen::Index nb = n_row_blocks(n);
  auto one = [&](std::size_t c) {
    const auto b = static_cast<Eigen::Index>(c) * kRowBlock;
    f(static_cast<Eigen::Index>(c), b, std::min(n, b + kRowBlock));
  };
  if (nb == 1 || threads <= 1) {
    for (std::size_t c = 0; c < static_cast<std::size_t>(nb); ++c) one(c);
    return;
  }
  framekit::parallel_tasks(static_cast<std::size_t>(nb), one, static_cast<std::size_t>(threads));
}

// A times B, rows of A shared among the threads.
Eigen::MatrixXd sparse_times(const SparseRows& A, const Eigen::MatrixXd& B, int threads) {
  Eigen::MatrixXd out(A.rows(), B.cols());
  row_blocks(A.rows(), threads, [&](Eigen::Index, Eigen::Index b, Eigen::Index e) {
    out.middleRows(b, e - b).noalias() = A.middleRows(b, e - b) * B;
  });
  return out;
}

// res = X'y, one partial product per block of rows added in block order.
// `before(b, e)` first updates rows b to e of y, on the same thread and
// just before they are read, so that one pass over X serves both.
template <class M, class V, class Before>
void blocked_trans_product(const M& x, V& y, Eigen::Ref<Eigen::VectorXd> res, int threads, Before&& before) {
  constexpr Eigen::Index kSub = 512;  // rows of X that stay in cache between the update and the product
  const Eigen::Index nb = n_row_blocks(x.rows());
  Eigen::MatrixXd part = Eigen::MatrixXd::Zero(x.cols(), nb);
  row_blocks(x.rows(), threads, [&](Eigen::Index c, Eigen::Index b, Eigen::Index e) {
    for (Eigen::Index s = b; s < e; s += kSub) {
      const Eigen::Index t = std::min(e, s + kSub);
      before(s, t);
      part.col(c).noalias() += x.middleRows(s, t - s).transpose() * y.segment(s, t - s);
    }
  });
  res = part.col(0);
  for (Eigen::Index c = 1; c < nb; ++c) res += part.col(c);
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
  int threads() const { return threads_; }
  void perform_op(const double* x_in, double* y_out) const {
    const Eigen::Map<const Eigen::VectorXd> x(x_in, X_.cols());
    row_blocks(X_.rows(), threads_, [&](Eigen::Index, Eigen::Index b, Eigen::Index e) {
      for (Eigen::Index i = b; i < e; ++i) tmp_(i) = X_.row(i).dot(x);
    });
    row_blocks(Xt_.rows(), threads_, [&](Eigen::Index, Eigen::Index b, Eigen::Index e) {
      for (Eigen::Index j = b; j < e; ++j) y_out[j] = Xt_.row(j).dot(tmp_);
    });
  }

 private:
  const SparseRows& X_;
  const SparseRows& Xt_;
  int threads_;
  mutable Eigen::VectorXd tmp_;
};

}  // namespace
}  // namespace vennelcore::learnkit

// The Lanczos solver on the Gram product with its dense steps on the
// product's threads: the basis is a (dimension x ncv) matrix swept two or
// three times per step and once per restart, which on 10^5 rows outweighs
// the sparse product itself. The steps are those of the solver's own
// Lanczos factorisation; only where the sweeps run changes.
namespace Spectra {

template <>
class ArnoldiOp<double, vennelcore::learnkit::GramProduct, IdentityBOp> {
 public:
  ArnoldiOp(const vennelcore::learnkit::GramProduct& op, const IdentityBOp&) : op_(op) {}
  Eigen::Index rows() const { return op_.rows(); }
  int threads() const { return op_.threads(); }
  template <class A1, class A2>
  double inner_product(const A1& x, const A2& y) const {
    return x.dot(y);
  }
  // X'y: one partial product per block of rows, added in block order.
  template <class A1, class A2>
  void trans_product(const A1& x, const A2& y, Eigen::Ref<Eigen::VectorXd> res) const {
    vennelcore::learnkit::blocked_trans_product(x, y, res, threads(), [](Eigen::Index, Eigen::Index) {});
  }
  template <class A>
  double norm(const A& x) const {
    return x.norm();
  }
  void perform_op(const double* x_in, double* y_out) const { op_.perform_op(x_in, y_out); }

 private:
  const vennelcore::learnkit::GramProduct& op_;
};

template <>
class Lanczos<double, ArnoldiOp<double, vennelcore::learnkit::GramProduct, IdentityBOp>>
    : public Arnoldi<double, ArnoldiOp<double, vennelcore::learnkit::GramProduct, IdentityBOp>> {
  using Op = ArnoldiOp<double, vennelcore::learnkit::GramProduct, IdentityBOp>;
  using Base = Arnoldi<double, Op>;
  using Index = Eigen::Index;
  using Matrix = Eigen::MatrixXd;
  using Vector = Eigen::VectorXd;
  using MapMat = Eigen::Map<Matrix>;
  using MapVec = Eigen::Map<Vector>;
  using MapConstMat = Eigen::Map<const Matrix>;
  using MapConstVec = Eigen::Map<const Vector>;
  using Base::m_beta;
  using Base::m_eps;
  using Base::m_fac_f;
  using Base::m_fac_H;
  using Base::m_fac_V;
  using Base::m_k;
  using Base::m_m;
  using Base::m_n;
  using Base::m_near_0;
  using Base::m_op;

 public:
  template <typename T>
  Lanczos(T&& op, Index m) : Base(std::forward<T>(op), m) {}

  // The first basis vector is the start vector itself, normalised, as the
  // reference's solver takes it (the solver's own start moves it into the
  // range of the operator first, which changes where an early stop lands).
  void init(MapConstVec& v0, Index& op_counter) {
    m_fac_V.resize(m_n, m_m);
    m_fac_H.resize(m_m, m_m);
    m_fac_f.resize(m_n);
    m_fac_H.setZero();
    const double v0norm = m_op.norm(v0);
    if (v0norm < m_near_0) throw std::invalid_argument("initial residual vector cannot be zero");
    MapVec v(m_fac_V.data(), m_n);
    v.noalias() = v0 / v0norm;
    Vector w(m_n);
    m_op.perform_op(v.data(), w.data());
    op_counter++;
    m_fac_H(0, 0) = m_op.inner_product(v, w);
    m_fac_f.noalias() = w - v * m_fac_H(0, 0);
    if (m_fac_f.cwiseAbs().maxCoeff() < m_eps) {
      m_fac_f.setZero();
      m_beta = 0.0;
    } else {
      m_beta = m_op.norm(m_fac_f);
    }
    m_k = 1;
  }

  void factorize_from(Index from_k, Index to_m, Index& op_counter) override {
    if (to_m <= from_k) return;
    if (from_k > m_k) throw std::invalid_argument("Lanczos: from_k is larger than the current subspace dimension");
    const double beta_thresh = m_eps * std::sqrt(static_cast<double>(m_n));
    Vector Vf(to_m);
    Vector w(m_n);
    m_fac_H.rightCols(m_m - from_k).setZero();
    m_fac_H.block(from_k, 0, m_m - from_k, from_k).setZero();
    for (Index i = from_k; i <= to_m - 1; i++) {
      bool restart = false;
      // beta 0: the next basis vector is a fresh one orthogonal to V.
      if (m_beta < m_near_0) {
        MapConstMat V(m_fac_V.data(), m_n, i);
        this->expand_basis(V, 2 * i, m_fac_f, m_beta, op_counter);
        restart = true;
      }
      MapVec v(&m_fac_V(0, i), m_n);
      v.noalias() = m_fac_f / m_beta;
      m_fac_H(i, i - 1) = restart ? 0.0 : m_beta;
      m_fac_H(i - 1, i) = m_fac_H(i, i - 1);
      m_op.perform_op(v.data(), w.data());
      op_counter++;
      if (!restart) w.noalias() -= m_fac_H(i, i - 1) * m_fac_V.col(i - 1);
      m_fac_H(i, i) = m_op.inner_product(v, w);
      m_fac_f.noalias() = w - m_fac_H(i, i) * v;
      m_beta = m_op.norm(m_fac_f);
      // Re-orthogonalise f against V until V'f is negligible.
      const Index i1 = i + 1;
      MapMat Vs(m_fac_V.data(), m_n, i1);
      m_op.trans_product(Vs, m_fac_f, Vf.head(i1));
      double ortho_err = Vf.head(i1).cwiseAbs().maxCoeff();
      for (int count = 0; count < 5 && ortho_err > m_eps * m_beta; ++count) {
        if (m_beta < beta_thresh) {
          m_fac_f.setZero();
          m_beta = 0.0;
          break;
        }
        // f <- f - V Vf, then V'f, in one pass over V.
        const Vector correction = Vf.head(i1);
        vennelcore::learnkit::blocked_trans_product(Vs, m_fac_f, Vf.head(i1), m_op.threads(), [&](Index b, Index e) {
          m_fac_f.segment(b, e - b).noalias() -= Vs.middleRows(b, e - b) * correction;
        });
        m_fac_H(i - 1, i) += correction[i - 1];
        m_fac_H(i, i - 1) = m_fac_H(i - 1, i);
        m_fac_H(i, i) += correction[i];
        m_beta = m_op.norm(m_fac_f);
        ortho_err = Vf.head(i1).cwiseAbs().maxCoeff();
      }
    }
    m_k = to_m;
  }

  void compress_H(const TridiagQR<double>& decomp) {
    decomp.matrix_QtHQ(m_fac_H);
    m_k--;
  }

  // V <- V Q (first k + 1 columns), one block of rows at a time: each row
  // of the result needs only the same row of V.
  void compress_V(const Matrix& Q) {
    const Index k1 = m_k + 1;
    vennelcore::learnkit::row_blocks(m_n, m_op.threads(), [&](Index, Index b, Index e) {
      const Matrix rows = m_fac_V.middleRows(b, e - b) * Q.leftCols(k1);
      m_fac_V.block(b, 0, e - b, k1) = rows;
    });
    Vector fk = m_fac_f * Q(m_m - 1, m_k - 1) + m_fac_V.col(m_k) * m_fac_H(m_k, m_k - 1);
    m_fac_f.swap(fk);
    m_beta = m_op.norm(m_fac_f);
  }
};

}  // namespace Spectra

namespace vennelcore::learnkit {

Eigen::MatrixXd TruncatedSVD::fit_transform(const SparseRows& X) {
  if (randomized()) return fit_randomized<double>(X);
  const Eigen::Index limit = std::min(X.rows(), X.cols()) - (algorithm_ == "arpack" ? 1 : 0);
  const Eigen::Index k = std::max<Eigen::Index>(0, std::min<Eigen::Index>(n_components_, limit));
  components_.resize(k, X.cols());
  singular_values_.resize(k);
  if (k == 0) return Eigen::MatrixXd(X.rows(), 0);
  const Eigen::Index m = X.rows();
  const Eigen::Index n = X.cols();
  // A tolerance stops the solver early, as the reference's does, whatever
  // the matrix's size.
  const bool loose = algorithm_ == "arpack" && tol_ > 0;
  Eigen::MatrixXd V;
  Eigen::MatrixXd scores;  // U times s
  Eigen::VectorXd s;
  if (!loose && (k >= n - 1 || n <= 64)) {
    // Few columns: the Gram matrix itself is small, and Lanczos needs k < n - 1.
    const Eigen::MatrixXd gram = Eigen::MatrixXd(X.transpose() * X);
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eig(gram);
    V = eig.eigenvectors().rowwise().reverse().leftCols(k);
    s = eig.eigenvalues().reverse().head(k).cwiseMax(0.0).cwiseSqrt();
    scores = sparse_times(X, V, n_threads_);
  } else {
    // Lanczos on the smaller of the two Gram products: X'X (columns) or
    // XX' (rows, then V = X'U / s); the work per restart grows with its size.
    // Ties take the columns.
    const SparseRows Xt = X.transpose();
    const bool by_rows = loose ? m < n : (m < n && k < m - 1);
    const Eigen::Index dim = by_rows ? m : n;
    GramProduct op = by_rows ? GramProduct(Xt, X, n_threads_) : GramProduct(X, Xt, n_threads_);
    const Eigen::Index ncv = std::min<Eigen::Index>(dim, std::max<Eigen::Index>(2 * k + 1, 20));
    Spectra::SymEigsSolver<GramProduct> eigs(op, k, ncv);
    if (random_state_) {
      const std::vector<double> v0 = core::RandomState(*random_state_).uniform(-1.0, 1.0, dim);
      eigs.init(v0.data());
    } else {
      eigs.init();
    }
    const Eigen::Index maxit = loose ? 10 * dim : 1000 + 10 * dim;
    eigs.compute(Spectra::SortRule::LargestAlge, maxit, loose ? tol_ * tol_ : 1e-12);
    if (eigs.info() != Spectra::CompInfo::Successful) throw ValueError(std::string(messages::kSvdNoConvergence));
    if (loose) {
      // The singular triplets of X on the subspace found: an SVD of X (or
      // X') times an orthonormal basis of it.
      const Eigen::HouseholderQR<Eigen::MatrixXd> qr(eigs.eigenvectors());
      const Eigen::MatrixXd Q = qr.householderQ() * Eigen::MatrixXd::Identity(dim, k);
      const Eigen::MatrixXd XQ = sparse_times(by_rows ? Xt : X, Q, n_threads_);
      const Eigen::JacobiSVD<Eigen::MatrixXd> small(XQ, Eigen::ComputeThinU | Eigen::ComputeThinV);
      s = small.singularValues();
      if (by_rows) {
        V = small.matrixU();
        scores = Q * small.matrixV() * s.asDiagonal();
      } else {
        V = Q * small.matrixV();
        scores = small.matrixU() * s.asDiagonal();
      }
    } else {
      s = eigs.eigenvalues().cwiseMax(0.0).cwiseSqrt();
      if (by_rows) {
        const Eigen::MatrixXd U = eigs.eigenvectors();
        V = sparse_times(Xt, U, n_threads_);
        for (Eigen::Index j = 0; j < k; ++j) {
          const double norm = V.col(j).norm();
          if (norm > 0) V.col(j) /= norm;
        }
      } else {
        V = eigs.eigenvectors();
      }
      scores = sparse_times(X, V, n_threads_);
    }
  }
  for (Eigen::Index j = 0; j < k; ++j) {
    Eigen::Index at = 0;
    scores.col(j).cwiseAbs().maxCoeff(&at);
    if (scores(at, j) < 0) {
      scores.col(j) = -scores.col(j);
      V.col(j) = -V.col(j);
    }
    components_.row(j) = V.col(j).transpose();
    singular_values_(j) = s(j);
  }
  return scores;
}

Eigen::MatrixXd TruncatedSVD::fit_transform(const Eigen::SparseMatrix<float, Eigen::RowMajor>& X) {
  if (randomized()) return fit_randomized<float>(X);
  Eigen::MatrixXd scores = fit_transform(SparseRows(X.cast<double>()));
  components_ = components_.cast<float>().cast<double>();
  singular_values_ = singular_values_.cast<float>().cast<double>();
  return scores.cast<float>().cast<double>();
}

Eigen::MatrixXd TruncatedSVD::transform(const SparseRows& X) const {
  return sparse_times(X, components_.transpose(), n_threads_);
}

Eigen::MatrixXd TruncatedSVD::transform(const Eigen::MatrixXd& X) const {
  return X * components_.transpose();
}

}  // namespace vennelcore::learnkit
