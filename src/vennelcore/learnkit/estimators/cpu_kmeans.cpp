/*
 * Adapts the mini-batch k-means held in km_ to the estimator interface. fit trains it on a sparse
 * or dense matrix and then cleans up its centres; transform turns rows into distances to those
 * centres, and predict returns labels. The parameters live in km_ alone, so get_params, set_params
 * and clone all work from that one copy.
 */
#include "vennelcore/learnkit/estimators/cpu_kmeans.h"

#include <algorithm>
#include <cmath>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/learnkit/messages.h"

namespace vennelcore::learnkit {

using core::Value;

RowMatrix centre_distances(const RowMatrix& X, const RowMatrix& centres) {
  RowMatrix d(X.rows(), centres.rows());
  for (Eigen::Index i = 0; i < X.rows(); ++i)
    for (Eigen::Index c = 0; c < centres.rows(); ++c) d(i, c) = (X.row(i) - centres.row(c)).norm();
  return d;
}

RowMatrix centre_distances(const SparseRowMatrix& X, const RowMatrix& centres) {
  // |x - c|^2 = |x|^2 - 2 x.c + |c|^2, with the sparse product.
  const Eigen::VectorXd cn = centres.rowwise().squaredNorm();
  const RowMatrix dots = X * centres.transpose();
  RowMatrix d(X.rows(), centres.rows());
  for (Eigen::Index i = 0; i < X.rows(); ++i) {
    const double xn = X.row(i).squaredNorm();
    // For a row lying on a centre, rounding can push the sum just below 0; the clamp keeps sqrt
    // from returning NaN.
    for (Eigen::Index c = 0; c < centres.rows(); ++c) d(i, c) = std::sqrt(std::max(0.0, xn - 2 * dots(i, c) + cn(c)));
  }
  return d;
}

void CPUKMeans::fit(const Data& x, const std::vector<double>& /*y*/) {
  if (const auto* s = std::get_if<SparseRowMatrix>(&x)) {
    km_.fit(*s);
  } else if (const auto* m = std::get_if<RowMatrix>(&x)) {
    km_.fit(*m);
  } else {
    throw TypeError(core::pyformat(messages::kWantsSparse, std::string(class_name())));
  }
  // The clean-up works on fitted centres, so it has to follow the fit.
  keep_ = clean_up_centres(km_, fewer_centres_report()).keep;
}

Data CPUKMeans::transform(const Data& x) const {
  // Checked before the input type, so an unfitted object raises ValueError even for documents.
  if (!km_.fitted()) throw ValueError(std::string(messages::kKMeansNotFitted));
  if (const auto* s = std::get_if<SparseRowMatrix>(&x)) return centre_distances(*s, km_.cluster_centers());
  if (const auto* m = std::get_if<RowMatrix>(&x)) return centre_distances(*m, km_.cluster_centers());
  throw TypeError(core::pyformat(messages::kWantsSparse, std::string(class_name())));
}

std::vector<std::int32_t> CPUKMeans::predict(const Data& x) const {
  if (const auto* s = std::get_if<SparseRowMatrix>(&x)) return km_.predict(*s);
  if (const auto* m = std::get_if<RowMatrix>(&x)) return km_.predict(*m);
  throw TypeError(core::pyformat(messages::kWantsSparse, std::string(class_name())));
}

core::ValueMap CPUKMeans::get_params() const {
  // An unset random_state is given as null, which set_params turns back into unset, so the map can
  // be passed straight back.
  const MiniBatchKMeansParams& p = km_.params();
  return {{Value("n_clusters"), Value(std::int64_t{p.n_clusters})},
          {Value("max_iter"), Value(std::int64_t{p.max_iter})},
          {Value("batch_size"), Value(std::int64_t{p.batch_size})},
          {Value("tol"), Value(p.tol)},
          {Value("compute_labels"), Value(p.compute_labels)},
          {Value("random_state"), p.random_state ? Value(*p.random_state) : Value()}};
}

void CPUKMeans::set_params(const core::ValueMap& values) {
  // The changes gather in a copy, so a bad value or an unknown name throws before km_ has taken on
  // any of them.
  MiniBatchKMeansParams p = km_.params();
  const std::string_view who = class_name();
  for (const auto& [k, v] : values) {
    // A key that is not a string becomes empty, matches no name and ends in params::unknown, which
    // reports the original key.
    const std::string key = k.is_string() ? k.as_string() : std::string();
    if (key == "n_clusters") p.n_clusters = static_cast<int>(params::integer(v, key, who));
    else if (key == "max_iter") p.max_iter = static_cast<int>(params::integer(v, key, who));
    else if (key == "batch_size") p.batch_size = static_cast<int>(params::integer(v, key, who));
    else if (key == "tol") p.tol = params::number(v, key, who);
    else if (key == "compute_labels") p.compute_labels = params::flag(v, key, who);
    else if (key == "random_state") p.random_state = v.is_null() ? std::nullopt : std::optional(params::integer(v, key, who));
    else params::unknown(k, who);
  }
  km_.params() = p;
}

std::shared_ptr<Estimator> CPUKMeans::clone() const {
  auto c = std::make_shared<CPUKMeans>(km_.params());
  // This flag is not among the parameters, so it has to be copied by hand.
  c->vexo_predict = vexo_predict;
  return c;
}

}  // namespace vennelcore::learnkit
