/*
 * Fits y by least squares, then regresses the residuals on the same regressors plus their own
 * lagged copies. If the lags explain much of the residuals, they are serially correlated. The
 * joint size of the lag coefficients gives the F statistic, and the R-squared of the second fit
 * gives the LM statistic. Both fits go through ols, whose rank-based degrees of freedom let the
 * second one hold a repeated constant.
 */
#include "vennelcore/learnkit/stats/serial_corr.h"

#include <Eigen/Dense>
#include <algorithm>
#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/fisher_f.hpp>
#include <limits>
#include <string>

#include "vennelcore/core/errors.h"
#include "vennelcore/learnkit/messages.h"

namespace vennelcore::learnkit {

namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

struct Fit {
  VectorXd params;
  VectorXd resid;
  MatrixXd normalized_cov;  // pinv(X) pinv(X)'
  double df_resid = 0;
  double ssr = 0;
  double centered_tss = 0;
};

// NumPy's pinv (singular values below 1e-15 x the largest dropped) and
// matrix_rank (tolerance largest x max(m, n) x eps).
Fit ols(const VectorXd& y, const MatrixXd& X) {
  Eigen::JacobiSVD<MatrixXd> svd(X, Eigen::ComputeThinU | Eigen::ComputeThinV);
  const VectorXd& s = svd.singularValues();
  const double smax = s.size() ? s.maxCoeff() : 0.0;
  const double cutoff = 1e-15 * smax;
  // Looser than the cutoff for inversion: with 100 rows and 3 columns it is about 2.2e-14 * smax,
  // so a singular value of 1e-14 * smax is still inverted but not counted in the rank.
  const double rank_tol =
      smax * static_cast<double>(std::max(X.rows(), X.cols())) * std::numeric_limits<double>::epsilon();
  VectorXd inv = VectorXd::Zero(s.size());
  Eigen::Index rank = 0;
  for (Eigen::Index i = 0; i < s.size(); ++i) {
    if (s[i] > cutoff) inv[i] = 1.0 / s[i];
    if (s[i] > rank_tol) ++rank;
  }
  const MatrixXd pinv = svd.matrixV() * inv.asDiagonal() * svd.matrixU().transpose();
  Fit f;
  f.params = pinv * y;
  f.resid = y - X * f.params;
  // Equals the pseudo-inverse of X'X, so it also exists when columns are collinear; scaled by the
  // residual variance it is the covariance of params.
  f.normalized_cov = pinv * pinv.transpose();
  f.df_resid = static_cast<double>(X.rows() - rank);
  f.ssr = f.resid.squaredNorm();
  f.centered_tss = (y.array() - y.mean()).matrix().squaredNorm();
  return f;
}

}  // namespace

BreuschGodfrey breusch_godfrey(std::span<const double> y, const std::optional<std::vector<std::vector<double>>>& X,
                               std::optional<std::int64_t> nlags) {
  const auto n = static_cast<Eigen::Index>(y.size());
  // An X that is given but empty leaves the constant alone; only a missing X brings in the trend
  // column.
  const Eigen::Index k = X ? static_cast<Eigen::Index>(X->size()) : 1;
  MatrixXd exog(n, 1 + k);
  exog.col(0).setOnes();
  for (Eigen::Index j = 0; j < k; ++j) {
    if (X && static_cast<Eigen::Index>((*X)[static_cast<std::size_t>(j)].size()) != n)
      throw ValueError(std::string(messages::kSerialCorrLengths));
    for (Eigen::Index i = 0; i < n; ++i)
      exog(i, 1 + j) = X ? (*X)[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)] : static_cast<double>(i);
  }
  const VectorXd yv = Eigen::Map<const VectorXd>(y.data(), n);
  const Fit first = ols(yv, exog);
  // Integer division: 23 observations give 4 lags, 50 or more give 10, and 4 give 0, which is
  // refused below.
  const std::int64_t lags = nlags.value_or(std::min<std::int64_t>(10, n / 5));
  if (lags < 1) throw ValueError(std::string(messages::kSerialCorrNoLags));
  // Auxiliary regression: the fit's regressors, a constant and the lagged
  // residuals (zeros before the first observation).
  MatrixXd aux(n, exog.cols() + 1 + lags);
  aux.leftCols(exog.cols()) = exog;
  aux.col(exog.cols()).setOnes();
  for (std::int64_t j = 1; j <= lags; ++j)
    for (Eigen::Index t = 0; t < n; ++t) aux(t, exog.cols() + j) = t >= j ? first.resid[t - j] : 0.0;
  const Fit second = ols(first.resid, aux);
  // Five observations with the defaults have one lag and four auxiliary columns, of rank at most 3
  // because the constant repeats, which leaves at least 2 degrees of freedom.
  if (second.df_resid <= 0) throw ValueError(std::string(messages::kSerialCorrTooShort));
  const auto q = static_cast<Eigen::Index>(lags);
  // The lag columns were put last in aux, so their coefficients and covariance block are the tail
  // and the bottom-right corner.
  const VectorXd rb = second.params.tail(q);
  const double scale = second.ssr / second.df_resid;
  const MatrixXd cov = second.normalized_cov.bottomRightCorner(q, q) * scale;
  // Collinear lag columns can make this block singular, where a plain inverse would fail.
  const MatrixXd invcov = cov.completeOrthogonalDecomposition().pseudoInverse();
  BreuschGodfrey out;
  out.fvalue = rb.dot(invcov * rb) / static_cast<double>(q);
  const double rsquared = 1.0 - second.ssr / second.centered_tss;
  out.lm = static_cast<double>(n) * rsquared;
  // Boost's distributions by default throw on a negative or non-finite argument, so such a
  // statistic gets a NaN p-value instead.
  if (std::isfinite(out.fvalue) && out.fvalue >= 0) {
    const boost::math::fisher_f fdist(static_cast<double>(q), second.df_resid);
    out.f_pvalue = boost::math::cdf(boost::math::complement(fdist, out.fvalue));
  } else {
    out.f_pvalue = std::numeric_limits<double>::quiet_NaN();
  }
  if (std::isfinite(out.lm) && out.lm >= 0) {
    const boost::math::chi_squared chi(static_cast<double>(q));
    out.lm_pvalue = boost::math::cdf(boost::math::complement(chi, out.lm));
  } else {
    out.lm_pvalue = std::numeric_limits<double>::quiet_NaN();
  }
  return out;
}

double check_serial_corr(std::span<const double> y, const std::optional<std::vector<std::vector<double>>>& X,
                         std::optional<std::int64_t> nlags) {
  return breusch_godfrey(y, X, nlags).f_pvalue;
}

}  // namespace vennelcore::learnkit
