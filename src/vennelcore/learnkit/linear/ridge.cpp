/*
 * Solves a centred least-squares system for the weights, then derives the intercept from the
 * column and target means. The `Data` overload of `fit` hands over to the sparse one, which sets
 * `coef_`, `intercept_` and `fitted_`; `predict` reads all three and throws until a fit has
 * finished. Changed settings take effect at the next fit.
 */
#include "vennelcore/learnkit/linear/ridge.h"

#include <cmath>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/learnkit/messages.h"

namespace vennelcore::learnkit {
namespace {

constexpr std::string_view kRidgeWho = "Ridge";
constexpr double kSolveTol = 1e-12;

}  // namespace

void Ridge::fit(const Data& x, const std::vector<double>& y) {
  fit(sparse_input(x, kRidgeWho), y);
}

void Ridge::fit(const SparseRowMatrix& x, const std::vector<double>& y) {
  if (static_cast<std::size_t>(x.rows()) != y.size())
    throw ValueError(core::pyformat(messages::kInconsistentSamples, static_cast<std::int64_t>(x.rows()),
                                    static_cast<std::int64_t>(y.size())));
  // Written as a negation so that NaN is refused too. A positive alpha also keeps `p.dot(ap)`
  // above zero for a non-zero p, which the step length below divides by.
  if (!(params_.alpha > 0)) throw ValueError(core::pyformat(messages::kNonPositiveAlpha, params_.alpha));
  const Eigen::Index n = x.rows(), m = x.cols();
  const Eigen::Map<const Eigen::VectorXd> yv(y.data(), n);
  // Both means stay zero without an intercept, so the same solve then runs on the raw columns.
  Eigen::VectorXd x_mean = Eigen::VectorXd::Zero(m);
  double y_mean = 0;
  if (params_.fit_intercept && n > 0) {
    x_mean = (Eigen::RowVectorXd::Ones(n) * x).transpose() / static_cast<double>(n);
    y_mean = yv.mean();
  }
  const Eigen::VectorXd yc = yv.array() - y_mean;
  // A v = Xc' Xc v + alpha v, with Xc = X - 1 x_mean'.
  auto apply = [&](const Eigen::VectorXd& v) -> Eigen::VectorXd {
    Eigen::VectorXd u = x * v;
    // Centring shifts every row of Xv by the same number, so X itself is never changed and stays
    // sparse.
    u.array() -= x_mean.dot(v);
    Eigen::VectorXd out = x.transpose() * u;
    out -= x_mean * u.sum();
    return out + params_.alpha * v;
  };
  Eigen::VectorXd b = x.transpose() * yc;
  b -= x_mean * yc.sum();
  Eigen::VectorXd w = Eigen::VectorXd::Zero(m);
  Eigen::VectorXd r = b, p = r;
  double rr = r.squaredNorm();
  // Squared because rr is a squared norm. A zero b gives rr = 0, so the loop never starts and w
  // stays zero instead of becoming 0/0.
  const double stop = kSolveTol * kSolveTol * std::max(b.squaredNorm(), 1e-300);
  for (Eigen::Index it = 0; it < 10 * std::max<Eigen::Index>(m, 10) && rr > stop; ++it) {
    const Eigen::VectorXd ap = apply(p);
    const double a = rr / p.dot(ap);
    w += a * p;
    r -= a * ap;
    const double rr_new = r.squaredNorm();
    p = r + (rr_new / rr) * p;
    rr = rr_new;
  }
  coef_.assign(w.data(), w.data() + m);
  // With x = 1, 3, y = 2, 6 and alpha = 2: b = 4, A = 4, w = 1, and the intercept is 4 - 2 * 1 =
  // 2.
  intercept_ = params_.fit_intercept ? y_mean - x_mean.dot(w) : 0.0;
  fitted_ = true;
}

std::vector<double> Ridge::predict(const SparseRowMatrix& x) const {
  if (!fitted_) throw ValueError(core::pyformat(messages::kNotFitted, std::string(kRidgeWho)));
  if (static_cast<std::size_t>(x.cols()) != coef_.size())
    throw ValueError(core::pyformat(messages::kFeatureCount, static_cast<std::int64_t>(x.cols()),
                                    static_cast<std::int64_t>(coef_.size())));
  const Eigen::Map<const Eigen::VectorXd> w(coef_.data(), static_cast<Eigen::Index>(coef_.size()));
  const Eigen::VectorXd p = (x * w).array() + intercept_;
  return {p.data(), p.data() + p.size()};
}

core::ValueMap Ridge::get_params() const {
  return {{core::Value("alpha"), core::Value(params_.alpha)},
          {core::Value("fit_intercept"), core::Value(params_.fit_intercept)},
          {core::Value("tol"), core::Value(params_.tol)}};
}

void Ridge::set_params(const core::ValueMap& values) {
  // Edits a copy, so a value that throws midway leaves `params_` as it was.
  RidgeParams p = params_;
  for (const auto& [k, v] : values) {
    const std::string key = k.is_string() ? k.as_string() : std::string();
    if (key == "alpha")
      p.alpha = params::number(v, key, kRidgeWho);
    else if (key == "fit_intercept")
      p.fit_intercept = params::flag(v, key, kRidgeWho);
    else if (key == "tol")
      p.tol = params::number(v, key, kRidgeWho);
    else
      params::unknown(k, kRidgeWho);
  }
  params_ = p;
}

}  // namespace vennelcore::learnkit
