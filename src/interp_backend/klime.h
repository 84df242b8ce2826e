#pragma once
// K-LIME: linear surrogates of the model's prediction, one per cluster of
// rows and one over all rows. Clusters come from k-means on the standardised
// top columns (the count chosen by the cluster models' squared error on
// held-out rows: a larger count must cut it by 1%; a cluster of fewer than
// `min_cluster_rows` rows takes the global model), from a given cluster column, or from the leaves
// of the surrogate tree (LIME-SUP).
// Each linear model is an elastic net on the objective
// 1/(2n)·|y − b − Xw|² + λ·a·|w|₁ + λ·(1 − a)/2·|w|², fitted by coordinate
// descent, or solved exactly when a = 0.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace interp_backend {

// Row-major rows x cols.
struct DenseRows {
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::vector<double> v;
  double at(std::size_t i, std::size_t j) const { return v[i * cols + j]; }
};

struct LinearFit {
  std::vector<double> coef;
  double intercept = 0.0;
  double r2 = 0.0;
  double rmse = 0.0;
};

// `weights` (one per row of X, none negative) weigh the rows' squared
// errors; none: every row weighs 1.
LinearFit elastic_net(const DenseRows& X, const std::vector<double>& y, const std::vector<std::size_t>& rows,
                      double lambda, double l1_ratio, const std::vector<double>* weights = nullptr);

struct KlimeResult {
  std::vector<std::int32_t> cluster;  // per row
  std::vector<LinearFit> models;       // per cluster
  LinearFit global;
  std::vector<std::vector<double>> centers;  // per cluster, in the k-means columns' units
  std::vector<std::string> cluster_names;
  // The k-means inputs (columns of X) and their standardisation, so that
  // new rows find their cluster (empty when the clusters were given).
  std::vector<std::size_t> kmeans_cols;
  std::vector<double> kmeans_mean;
  std::vector<double> kmeans_sd;
};

// The name of the cluster of the rows whose given cluster column is
// missing: the last of the given clusters, when any row is missing.
inline constexpr const char* kMissingLevelCluster = "(missing)";

struct KlimeRequest {
  const DenseRows* X = nullptr;  // the linear models' inputs, missing values already filled
  std::vector<double> y;
  // Row weights (none negative), or every row 1. The clustering itself is
  // unweighted.
  std::optional<std::vector<double>> weights;
  double lambda = 1e-6;
  double l1_ratio = 0.0;
  // The k-means inputs (columns of X) unless clusters are given.
  std::vector<std::size_t> kmeans_cols;
  std::optional<std::vector<std::int32_t>> given_clusters;
  std::vector<std::string> given_names;
  std::int64_t seed = 0;
  // The largest cluster count tried, and the fewest rows a cluster needs.
  int max_clusters = 6;
  std::size_t min_cluster_rows = 20;
  // The threads the cluster counts are tried on, and what hears, one call
  // at a time, how many of them are tried.
  int nthreads = 1;
  std::function<void(std::size_t tried, std::size_t of)> counts_tried;
};

// Throws with "Zero models produced in k-LIME grid search!" when no cluster
// model can be fitted.
KlimeResult fit_klime(const KlimeRequest& r);

// One result per response of `ys` (each one value per row of X; `r.y` is
// not read), all on the same clusters: the cluster count is chosen by the
// held-out error of every response's cluster models pooled. A multinomial model's classes
// each get their surrogate this way.
std::vector<KlimeResult> fit_klime_responses(const KlimeRequest& r,
                                             const std::vector<std::vector<double>>& ys);

// The k-means cluster of one row of the linear models' inputs (`row` holds
// X's columns): the nearest centre in standardised units.
std::int32_t nearest_cluster(const KlimeResult& k, const double* row);

}  // namespace interp_backend
