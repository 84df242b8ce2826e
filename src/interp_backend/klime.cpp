#include "interp_backend/klime.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <numeric>
#include <random>

#include <Eigen/Dense>
#include <fmt/format.h>

#include "framekit/base/thread_pool.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/learnkit/estimators/mini_batch_kmeans.h"

namespace interp_backend {

namespace {

constexpr const char* kZeroModels = "Zero models produced in k-LIME grid search!";

// The share of the held-out error a further cluster must remove to be kept.
constexpr double kGainNeeded = 0.01;

// Rows dealt to up to 5 folds in a seeded random order (as many folds as
// rows when there are fewer; none below 2 rows, when nothing can be held out).
std::vector<std::int32_t> holdout_folds(std::size_t n, std::int64_t seed) {
  if (n < 2) return {};
  const std::size_t k = std::min<std::size_t>(5, n);
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::mt19937_64 rng(static_cast<std::uint64_t>(seed));
  std::shuffle(order.begin(), order.end(), rng);
  std::vector<std::int32_t> fold(n);
  for (std::size_t r = 0; r < n; ++r) fold[order[r]] = static_cast<std::int32_t>(r % k);
  return fold;
}

double weight_of(const std::vector<double>* w, std::size_t i) { return w ? (*w)[i] : 1.0; }

// The largest magnitude the fits take: sums of squares of larger values
// overflow, every cluster count's R² is then NaN and none can be chosen.
constexpr double kMaxMagnitude = 1e150;

// Refuses an input value the fits cannot square: "what" names the values.
void check_magnitudes(const std::vector<double>& values, std::size_t stride, const std::string& what) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double v = values[i];
    if (std::abs(v) <= kMaxMagnitude) continue;
    const std::string where = stride == 0 ? what : what + " " + std::to_string(i % stride);
    throw vennelcore::ValueError("K-LIME cannot fit " + where + ": it holds " + fmt::format("{}", v) +
                                 ", and the linear models take only finite values of magnitude up to 1e150; "
                                 "scale the column down or leave it out");
  }
}

// The fit's residual and total sums of squares over `rows` (weighted).
std::pair<double, double> sums_of_squares(const LinearFit& fit, const DenseRows& X, const std::vector<double>& y,
                                          const std::vector<std::size_t>& rows, const std::vector<double>* w) {
  double mean = 0, total = 0;
  for (const auto i : rows) {
    mean += weight_of(w, i) * y[i];
    total += weight_of(w, i);
  }
  mean = total > 0 ? mean / total : 0.0;
  double ss_res = 0, ss_tot = 0;
  for (const auto i : rows) {
    double p = fit.intercept;
    for (std::size_t j = 0; j < X.cols; ++j) p += fit.coef[j] * X.at(i, j);
    ss_res += weight_of(w, i) * (y[i] - p) * (y[i] - p);
    ss_tot += weight_of(w, i) * (y[i] - mean) * (y[i] - mean);
  }
  return {ss_res, ss_tot};
}

void score(LinearFit& fit, const DenseRows& X, const std::vector<double>& y, const std::vector<std::size_t>& rows,
           const std::vector<double>* w) {
  double total = 0;
  for (const auto i : rows) total += weight_of(w, i);
  const auto [ss_res, ss_tot] = sums_of_squares(fit, X, y, rows, w);
  fit.rmse = total > 0 ? std::sqrt(ss_res / total) : 0.0;
  fit.r2 = ss_tot > 0 ? 1.0 - ss_res / ss_tot : (ss_res == 0 ? 1.0 : 0.0);
}

}  // namespace

LinearFit elastic_net(const DenseRows& X, const std::vector<double>& y, const std::vector<std::size_t>& rows,
                      double lambda, double l1_ratio, const std::vector<double>* weights) {
  const std::size_t n = rows.size(), p = X.cols;
  LinearFit fit;
  fit.coef.assign(p, 0.0);
  if (n == 0) return fit;
  // Weights scaled to sum to the row count, so that unit weights give the
  // unweighted fit; each centred row then counts by its weight's root.
  double total = 0;
  for (const auto i : rows) total += weight_of(weights, i);
  if (total <= 0) return fit;
  std::vector<double> root(n);
  for (std::size_t r = 0; r < n; ++r) root[r] = std::sqrt(weight_of(weights, rows[r]) * static_cast<double>(n) / total);
  std::vector<double> xmean(p, 0.0);
  double ymean = 0;
  for (const auto i : rows) {
    const double wi = weight_of(weights, i) / total;
    ymean += wi * y[i];
    for (std::size_t j = 0; j < p; ++j) xmean[j] += wi * X.at(i, j);
  }
  // Centred columns and residuals.
  std::vector<double> xc(n * p), resid(n);
  std::vector<double> norm(p, 0.0);
  for (std::size_t r = 0; r < n; ++r) {
    resid[r] = root[r] * (y[rows[r]] - ymean);
    for (std::size_t j = 0; j < p; ++j) {
      xc[r * p + j] = root[r] * (X.at(rows[r], j) - xmean[j]);
      norm[j] += xc[r * p + j] * xc[r * p + j];
    }
  }
  const double nn = static_cast<double>(n);
  const double l1 = lambda * l1_ratio * nn, l2 = lambda * (1.0 - l1_ratio) * nn;
  if (l1 == 0.0) {
    // Without the L1 part the minimum solves (XᵀX + l2·I) w = Xᵀy exactly;
    // coordinate descent would crawl on correlated columns.
    Eigen::MatrixXd G = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(p), static_cast<Eigen::Index>(p));
    Eigen::VectorXd b = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(p));
    for (std::size_t r = 0; r < n; ++r) {
      for (std::size_t j = 0; j < p; ++j) {
        b(static_cast<Eigen::Index>(j)) += xc[r * p + j] * resid[r];
        for (std::size_t k = 0; k <= j; ++k) G(static_cast<Eigen::Index>(j), static_cast<Eigen::Index>(k)) += xc[r * p + j] * xc[r * p + k];
      }
    }
    for (std::size_t j = 0; j < p; ++j) {
      for (std::size_t k = 0; k < j; ++k) G(static_cast<Eigen::Index>(k), static_cast<Eigen::Index>(j)) = G(static_cast<Eigen::Index>(j), static_cast<Eigen::Index>(k));
      // A constant column keeps a zero coefficient.
      if (norm[j] == 0) G(static_cast<Eigen::Index>(j), static_cast<Eigen::Index>(j)) = 1.0;
      G(static_cast<Eigen::Index>(j), static_cast<Eigen::Index>(j)) += l2;
    }
    const Eigen::VectorXd w = G.ldlt().solve(b);
    for (std::size_t j = 0; j < p; ++j) fit.coef[j] = norm[j] == 0 ? 0.0 : w(static_cast<Eigen::Index>(j));
    fit.intercept = ymean;
    for (std::size_t j = 0; j < p; ++j) fit.intercept -= fit.coef[j] * xmean[j];
    score(fit, X, y, rows, weights);
    return fit;
  }
  for (int iter = 0; iter < 100000; ++iter) {
    double max_step = 0, max_w = 0;
    for (std::size_t j = 0; j < p; ++j) {
      if (norm[j] == 0) continue;
      const double old = fit.coef[j];
      double rho = 0;
      for (std::size_t r = 0; r < n; ++r) rho += xc[r * p + j] * (resid[r] + xc[r * p + j] * old);
      const double soft = std::copysign(std::max(std::abs(rho) - l1, 0.0), rho);
      const double w = soft / (norm[j] + l2);
      if (w != old) {
        for (std::size_t r = 0; r < n; ++r) resid[r] -= xc[r * p + j] * (w - old);
        fit.coef[j] = w;
      }
      max_step = std::max(max_step, std::abs(w - old));
      max_w = std::max(max_w, std::abs(w));
    }
    if (max_w == 0 || max_step / max_w < 1e-13) break;
  }
  fit.intercept = ymean;
  for (std::size_t j = 0; j < p; ++j) fit.intercept -= fit.coef[j] * xmean[j];
  score(fit, X, y, rows, weights);
  return fit;
}

std::vector<KlimeResult> fit_klime_responses(const KlimeRequest& r,
                                             const std::vector<std::vector<double>>& ys) {
  const DenseRows& X = *r.X;
  const std::size_t n = X.rows;
  if (n == 0 || ys.empty()) throw vennelcore::ValueError(kZeroModels);
  check_magnitudes(X.v, X.cols, "input column");
  for (const auto& y : ys) check_magnitudes(y, 0, "the model's prediction");
  std::vector<std::size_t> all(n);
  std::iota(all.begin(), all.end(), 0);
  const std::size_t T = ys.size();
  const std::vector<double>* w = r.weights ? &*r.weights : nullptr;
  std::vector<LinearFit> global(T);
  for (std::size_t t = 0; t < T; ++t) global[t] = elastic_net(X, ys[t], all, r.lambda, r.l1_ratio, w);

  // A cluster's model: its own fit over `fit_rows`, or the global one for a
  // cluster below `min_rows` rows (or of no weight).
  const auto cluster_fit = [&](const std::vector<std::size_t>& fit_rows, std::size_t cluster_rows,
                               std::size_t min_rows, const std::vector<double>& y, const LinearFit& fallback) {
    double weight = 0;
    for (const auto i : fit_rows) weight += weight_of(w, i);
    return cluster_rows >= std::max<std::size_t>(2, min_rows) && fit_rows.size() >= 2 && weight > 0
               ? elastic_net(X, y, fit_rows, r.lambda, r.l1_ratio, w)
               : fallback;
  };
  // Fits a model per cluster and response over all rows.
  const auto fit_clusters = [&](const std::vector<std::int32_t>& labels, int k, std::size_t min_rows,
                                std::vector<KlimeResult>& res) {
    res.assign(T, KlimeResult{});
    std::vector<std::vector<std::size_t>> members(static_cast<std::size_t>(k));
    for (std::size_t i = 0; i < n; ++i) members[static_cast<std::size_t>(labels[i])].push_back(i);
    for (std::size_t t = 0; t < T; ++t) {
      res[t].cluster = labels;
      res[t].global = global[t];
      for (const auto& m : members) {
        LinearFit f = cluster_fit(m, m.size(), min_rows, ys[t], global[t]);
        if (!m.empty()) score(f, X, ys[t], m, w);
        res[t].models.push_back(std::move(f));
      }
    }
  };

  if (r.given_clusters) {
    const int k = r.given_clusters->empty() ? 0 : *std::max_element(r.given_clusters->begin(), r.given_clusters->end()) + 1;
    std::vector<KlimeResult> out;
    fit_clusters(*r.given_clusters, k, 2, out);
    for (auto& o : out) o.cluster_names = r.given_names;
    return out;
  }

  // The held-out error of a clustering: every row predicted by its cluster's
  // model fitted on the other folds' rows (the global model of those rows
  // for a cluster too small for its own), squared errors weighted and every
  // response pooled. Fits over the same rows that predict them only improve
  // as clusters are added, so they cannot choose a count; held-out rows show
  // where further clusters stop explaining the model and start fitting noise.
  const std::vector<std::int32_t> fold = holdout_folds(n, r.seed);
  const std::int32_t nfold = fold.empty() ? 0 : *std::max_element(fold.begin(), fold.end()) + 1;
  const auto heldout_error = [&](const std::vector<std::int32_t>& labels, int k, std::size_t min_rows) {
    std::vector<std::size_t> sizes(static_cast<std::size_t>(k), 0);
    for (const auto l : labels) ++sizes[static_cast<std::size_t>(l)];
    double ss_res = 0;
    for (std::int32_t f = 0; f < nfold; ++f) {
      std::vector<std::size_t> rest;
      std::vector<std::vector<std::size_t>> train(static_cast<std::size_t>(k)), test(static_cast<std::size_t>(k));
      for (std::size_t i = 0; i < n; ++i) {
        auto& into = fold[i] == f ? test : train;
        into[static_cast<std::size_t>(labels[i])].push_back(i);
        if (fold[i] != f) rest.push_back(i);
      }
      for (std::size_t t = 0; t < T; ++t) {
        const LinearFit g = elastic_net(X, ys[t], rest, r.lambda, r.l1_ratio, w);
        for (std::size_t c = 0; c < static_cast<std::size_t>(k); ++c) {
          if (test[c].empty()) continue;
          const LinearFit m = cluster_fit(train[c], sizes[c], min_rows, ys[t], g);
          ss_res += sums_of_squares(m, X, ys[t], test[c], w).first;
        }
      }
    }
    return ss_res;
  };

  // Standardised k-means columns.
  const std::size_t q = r.kmeans_cols.size();
  std::vector<double> mean(q, 0), sd(q, 0);
  for (std::size_t c = 0; c < q; ++c) {
    for (std::size_t i = 0; i < n; ++i) mean[c] += X.at(i, r.kmeans_cols[c]);
    mean[c] /= static_cast<double>(n);
    for (std::size_t i = 0; i < n; ++i) sd[c] += std::pow(X.at(i, r.kmeans_cols[c]) - mean[c], 2);
    sd[c] = std::sqrt(sd[c] / static_cast<double>(n));
    if (sd[c] == 0) sd[c] = 1;
  }
  vennelcore::learnkit::RowMatrix Z(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(q));
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t c = 0; c < q; ++c) {
      Z(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(c)) = (X.at(i, r.kmeans_cols[c]) - mean[c]) / sd[c];
    }
  }
  const std::size_t min_rows = std::max<std::size_t>(1, r.min_cluster_rows);
  const int kmax = q == 0 ? 1 : std::min<int>(std::max(1, r.max_clusters), std::max<int>(1, static_cast<int>(n / min_rows)));
  // Each cluster count's clustering and held-out error, on the request's
  // threads; each count's work is its own, so the thread count changes none.
  struct Candidate {
    std::vector<std::int32_t> labels;
    std::vector<std::vector<double>> centers;
    double err = 0.0;
  };
  std::vector<Candidate> candidates(static_cast<std::size_t>(kmax));
  std::mutex tried_mu;
  std::size_t tried = 0;
  framekit::parallel_tasks(
      candidates.size(),
      [&](std::size_t at) {
        const int k = static_cast<int>(at) + 1;
        Candidate& cand = candidates[at];
        cand.labels.assign(n, 0);
        cand.centers.assign(1, mean);
        if (k > 1) {
          vennelcore::learnkit::MiniBatchKMeansParams p;
          p.n_clusters = k;
          p.random_state = r.seed;
          p.batch_size = static_cast<int>(std::min<std::size_t>(n, 1024));
          vennelcore::learnkit::MiniBatchKMeans km(p);
          km.fit(Z);
          cand.labels = km.predict(Z);
          cand.centers.clear();
          const auto& C = km.cluster_centers();
          for (Eigen::Index c = 0; c < C.rows(); ++c) {
            std::vector<double> row(q);
            for (std::size_t j = 0; j < q; ++j) row[j] = C(c, static_cast<Eigen::Index>(j)) * sd[j] + mean[j];
            cand.centers.push_back(std::move(row));
          }
        }
        cand.err = nfold == 0 ? 0.0 : heldout_error(cand.labels, k, min_rows);
        if (!r.counts_tried) return;
        std::lock_guard lock(tried_mu);
        r.counts_tried(++tried, candidates.size());
      },
      static_cast<std::size_t>(std::max(1, r.nthreads)));
  double best = std::numeric_limits<double>::infinity();
  std::vector<std::int32_t> best_labels;
  int best_k = 0;
  std::vector<std::vector<double>> best_centers;
  for (int k = 1; k <= kmax; ++k) {
    Candidate& cand = candidates[static_cast<std::size_t>(k - 1)];
    // A further cluster must cut the held-out error by a share, or the
    // fewer clusters stay: what it gains below that is noise.
    if (std::isnan(cand.err)) continue;
    if (best_labels.empty() || cand.err < best * (1.0 - kGainNeeded)) {
      best = cand.err;
      best_k = k;
      best_labels = std::move(cand.labels);
      best_centers = std::move(cand.centers);
    }
  }
  // Every cluster count's fit was no number.
  if (best_labels.empty()) throw vennelcore::ValueError(kZeroModels);
  std::vector<KlimeResult> best_res;
  fit_clusters(best_labels, best_k, min_rows, best_res);
  for (auto& b : best_res) {
    b.centers = best_centers;
    b.kmeans_cols = r.kmeans_cols;
    b.kmeans_mean = mean;
    b.kmeans_sd = sd;
    for (std::size_t c = 0; c < b.models.size(); ++c) b.cluster_names.push_back(std::to_string(c));
  }
  return best_res;
}

KlimeResult fit_klime(const KlimeRequest& r) {
  return fit_klime_responses(r, {r.y}).front();
}

std::int32_t nearest_cluster(const KlimeResult& k, const double* row) {
  std::int32_t best = 0;
  double best_d = std::numeric_limits<double>::infinity();
  for (std::size_t c = 0; c < k.centers.size(); ++c) {
    double d = 0;
    for (std::size_t j = 0; j < k.kmeans_cols.size(); ++j) {
      const double diff = (row[k.kmeans_cols[j]] - k.centers[c][j]) / k.kmeans_sd[j];
      d += diff * diff;
    }
    if (d < best_d) {
      best_d = d;
      best = static_cast<std::int32_t>(c);
    }
  }
  return best;
}

}  // namespace interp_backend
