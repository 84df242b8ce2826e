#include "vennelcore/learnkit/truncated_svd.h"

#include <algorithm>
#include <cmath>

#include <Eigen/SVD>

namespace vennelcore::learnkit {

Eigen::MatrixXd TruncatedSVD::fit_transform(const Eigen::MatrixXd& X) {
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

Eigen::MatrixXd TruncatedSVD::transform(const Eigen::MatrixXd& X) const {
  return X * components_.transpose();
}

}  // namespace vennelcore::learnkit
