/*
 * Fits a two-class or multinomial logistic regression with liblbfgs and turns scores into class
 * probabilities. fit_matrix encodes the target, starts from zero and hands a Problem to the
 * library, which calls back for the objective and gradient and, after each iteration, for the
 * decision to stop. The parameters travel as one flat vector, coefficient rows first and
 * intercepts after, and are unpacked into the members once the search ends. Dense and sparse
 * inputs share the same templates.
 */
#include "vennelcore/learnkit/linear/lbfgs_logistic.h"

#include <lbfgs.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/learnkit/messages.h"

namespace vennelcore::learnkit {

namespace {

// The relative decrease below which the search stops (the factor 1e7 times
// the machine epsilon).
constexpr double kFtol = 1e7 * std::numeric_limits<double>::epsilon();

// Splits on the sign so the exponential never overflows; z = 1000 gives 1000.
double log1pexp(double z) { return z > 0 ? z + std::log1p(std::exp(-z)) : std::log1p(std::exp(z)); }
double sigmoid(double z) {
  if (z >= 0) return 1.0 / (1.0 + std::exp(-z));
  const double e = std::exp(z);
  return e / (1.0 + e);
}

// The objective and its gradient over the packed parameters: K rows of d
// coefficients, then K intercepts (K = 1 for two classes).
template <class M>
struct Problem {
  // Both matrices are held by reference and must outlive the search.
  const M& X;
  const Eigen::MatrixXd& Y;  // n x K, 0/1 (binary: the positive class)
  std::size_t K, d;
  bool intercept;
  double inv_C;
  double tol;
  // fit_matrix replaces this with the objective at zero, so that the first iteration has a real
  // value to compare with.
  double previous = std::numeric_limits<double>::infinity();
  int iterations = 0;

  std::size_t size() const { return K * d + (intercept ? K : 0); }

  // Writes the gradient to `g` in the same packing as `x` and returns the objective.
  double evaluate(const double* x, double* g) const {
    const Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>> W(
        x, static_cast<Eigen::Index>(K), static_cast<Eigen::Index>(d));
    Eigen::MatrixXd Z = X * W.transpose();
    if (intercept)
      for (std::size_t k = 0; k < K; ++k) Z.col(static_cast<Eigen::Index>(k)).array() += x[K * d + k];
    Eigen::MatrixXd R(Z.rows(), Z.cols());  // d loss / d z
    double loss = 0;
    if (K == 1) {
      for (Eigen::Index i = 0; i < Z.rows(); ++i) {
        const double z = Z(i, 0), y = Y(i, 0);
        // Loss of one row from its raw score: at z = 0 with y = 1 it is log 2, about 0.693, and
        // the residual is -0.5.
        loss += log1pexp(z) - y * z;
        R(i, 0) = sigmoid(z) - y;
      }
    } else {
      for (Eigen::Index i = 0; i < Z.rows(); ++i) {
        // Taking out the largest score keeps the exponentials at 1 or below, and adding it back to
        // the logarithm leaves the loss unchanged. Scores 1000 and 1001 become e^-1 and 1, which
        // sum to about 1.368.
        const double top = Z.row(i).maxCoeff();
        const Eigen::RowVectorXd e = (Z.row(i).array() - top).exp();
        const double sum = e.sum();
        loss += top + std::log(sum) - Z.row(i).dot(Y.row(i));
        R.row(i) = e / sum - Y.row(i);
      }
    }
    // The chain rule through Z = X W^T: residuals times features give the loss part of each
    // coefficient's gradient.
    const Eigen::MatrixXd GW = R.transpose() * X;  // K x d
    double penalty = 0;
    for (std::size_t k = 0; k < K; ++k)
      for (std::size_t j = 0; j < d; ++j) {
        const double w = x[k * d + j];
        penalty += w * w;
        // Derivative of the penalty, half of inv_C times the square; the intercepts below get no
        // such term.
        g[k * d + j] = GW(static_cast<Eigen::Index>(k), static_cast<Eigen::Index>(j)) + inv_C * w;
      }
    if (intercept)
      for (std::size_t k = 0; k < K; ++k) g[K * d + k] = R.col(static_cast<Eigen::Index>(k)).sum();
    return loss + 0.5 * inv_C * penalty;
  }

  // Whether to stop after an iteration ending at objective `fx`.
  bool done(const double* g, int n, double fx) {
    ++iterations;
    double top = 0;
    for (int i = 0; i < n; ++i) top = std::max(top, std::abs(g[i]));
    // The floor of 1.0 makes the test absolute for small objectives: a fall from 0.5 to 0.5 - 1e-9
    // counts as flat, being under 2.22e-9. A rise counts as flat too.
    const bool flat = (previous - fx) <= kFtol * std::max({std::abs(previous), std::abs(fx), 1.0});
    previous = fx;
    return top <= tol || flat;
  }
};

// `instance` is the Problem whose address was given to lbfgs(), and it must be the same M; the
// cast cannot check that.
template <class M>
lbfgsfloatval_t evaluate_cb(void* instance, const lbfgsfloatval_t* x, lbfgsfloatval_t* g, int, lbfgsfloatval_t) {
  return static_cast<Problem<M>*>(instance)->evaluate(x, g);
}

// A non-zero return makes the library end the search.
template <class M>
int progress_cb(void* instance, const lbfgsfloatval_t*, const lbfgsfloatval_t* g, lbfgsfloatval_t fx,
                lbfgsfloatval_t, lbfgsfloatval_t, lbfgsfloatval_t, int n, int, int) {
  return static_cast<Problem<M>*>(instance)->done(g, n, fx) ? 1 : 0;
}

}  // namespace

void LbfgsLogisticRegression::fit(const RowMatrix& X, const std::vector<double>& y) { fit_matrix(X, y); }
void LbfgsLogisticRegression::fit(const SparseRowMatrix& X, const std::vector<double>& y) { fit_matrix(X, y); }
RowMatrix LbfgsLogisticRegression::predict_proba(const RowMatrix& X) const { return proba_matrix(X); }
RowMatrix LbfgsLogisticRegression::predict_proba(const SparseRowMatrix& X) const { return proba_matrix(X); }

// The template is defined here and not in the header; the public overloads above instantiate it
// for the two matrix types.
template <class M>
void LbfgsLogisticRegression::fit_matrix(const M& X, const std::vector<double>& y) {
  if (static_cast<std::size_t>(X.rows()) != y.size())
    throw ValueError(core::pyformat(messages::kLbfgsRows, {core::Value(static_cast<std::int64_t>(X.rows())),
                                                           core::Value(static_cast<std::int64_t>(y.size()))}));
  // Written as a negation so that NaN is refused as well.
  if (!(params_.C > 0)) throw ValueError(core::pyformat(messages::kLbfgsC, core::Value(params_.C)));
  if (params_.max_iter < 0) throw ValueError(core::pyformat(messages::kLbfgsMaxIter, core::Value(params_.max_iter)));
  std::vector<double> classes = y;
  std::sort(classes.begin(), classes.end());
  classes.erase(std::unique(classes.begin(), classes.end()), classes.end());
  if (classes.size() < 2)
    throw ValueError(core::pyformat(messages::kOneClass, classes.empty() ? core::Value() : core::Value(classes[0])));
  // Two classes need one score, more need one per class.
  const std::size_t K = classes.size() == 2 ? 1 : classes.size();
  const auto n = static_cast<Eigen::Index>(y.size());
  Eigen::MatrixXd Y = Eigen::MatrixXd::Zero(n, static_cast<Eigen::Index>(K));
  for (Eigen::Index i = 0; i < n; ++i) {
    // Position of the label among the sorted distinct ones: with classes {2, 5, 9}, label 5 gives
    // 1. In the two-class case position 1 is the positive class.
    const auto k = std::lower_bound(classes.begin(), classes.end(), y[static_cast<std::size_t>(i)]) - classes.begin();
    if (K == 1)
      Y(i, 0) = k == 1 ? 1.0 : 0.0;
    else
      Y(i, k) = 1.0;
  }
  Problem<M> p{.X = X, .Y = Y, .K = K, .d = static_cast<std::size_t>(X.cols()), .intercept = params_.fit_intercept,
               .inv_C = 1.0 / params_.C, .tol = params_.tol};
  const int size = static_cast<int>(p.size());
  std::vector<double> x(static_cast<std::size_t>(size), 0.0), g(static_cast<std::size_t>(size));
  const double f0 = p.evaluate(x.data(), g.data());
  double top = 0;
  for (double v : g) top = std::max(top, std::abs(v));
  p.previous = f0;
  // If zero already satisfies the tolerance, the search is skipped and zero is the result, with 0
  // iterations. The max_iter test is needed because liblbfgs reads a limit of 0 as unlimited.
  if (top > params_.tol && params_.max_iter > 0) {
    lbfgs_parameter_t lp;
    lbfgs_parameter_init(&lp);
    lp.m = 10;
    // Zero for `epsilon` and `past` takes the library's own convergence tests out of play, leaving
    // the stopping rule to done().
    lp.epsilon = 0;
    lp.past = 0;
    lp.max_iterations = static_cast<int>(params_.max_iter);
    lp.max_linesearch = 20;
    double fx = 0;
    // Every outcome leaves the last accepted point in x: convergence, the
    // iteration limit (as the toolkit, a result that may not be converged),
    // or a line search that could not improve it further.
    lbfgs(size, x.data(), &fx, evaluate_cb<M>, progress_cb<M>, &p, &lp);
  }
  n_iter_ = p.iterations;
  // The fitted members change only from here on, so the input errors above leave an earlier fit in
  // place.
  classes_ = std::move(classes);
  coef_.resize(static_cast<Eigen::Index>(K), X.cols());
  for (std::size_t k = 0; k < K; ++k)
    for (std::size_t j = 0; j < p.d; ++j)
      coef_(static_cast<Eigen::Index>(k), static_cast<Eigen::Index>(j)) = x[k * p.d + j];
  // Zeros stand in when no intercept is fitted, so prediction can add this vector unconditionally.
  intercept_.assign(K, 0.0);
  if (params_.fit_intercept)
    for (std::size_t k = 0; k < K; ++k) intercept_[k] = x[K * p.d + k];
}

template <class M>
RowMatrix LbfgsLogisticRegression::proba_matrix(const M& X) const {
  if (!fitted()) throw ValueError(std::string(messages::kLbfgsNotFitted));
  if (X.cols() != coef_.cols())
    throw ValueError(core::pyformat(messages::kLbfgsFeatures, {core::Value(static_cast<std::int64_t>(X.cols())),
                                                               core::Value(static_cast<std::int64_t>(coef_.cols()))}));
  Eigen::MatrixXd Z = X * coef_.transpose();
  for (Eigen::Index k = 0; k < Z.cols(); ++k) Z.col(k).array() += intercept_[static_cast<std::size_t>(k)];
  RowMatrix out(Z.rows(), static_cast<Eigen::Index>(classes_.size()));
  for (Eigen::Index i = 0; i < Z.rows(); ++i) {
    // One score column still yields two probability columns, the first as the complement of the
    // second.
    if (Z.cols() == 1) {
      const double p1 = sigmoid(Z(i, 0));
      out(i, 0) = 1.0 - p1;
      out(i, 1) = p1;
    } else {
      // Same shift by the largest score as in evaluate(); it cancels in the quotient.
      const double top = Z.row(i).maxCoeff();
      const Eigen::RowVectorXd e = (Z.row(i).array() - top).exp();
      out.row(i) = e / e.sum();
    }
  }
  return out;
}

}  // namespace vennelcore::learnkit
