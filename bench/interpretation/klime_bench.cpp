// The stand-in backend's K-LIME on 100,000 rows x 20 columns: k-means on the
// top 6 standardised columns for 1 to 6 clusters, an elastic net per cluster
// and a global one, the best cluster count kept. Prints one line:
// "klime_fit_seconds <s>" (the best of three runs). Its peer is
// peer_klime.py (scikit-learn's KMeans and ElasticNet on the same data);
// compare_klime.sh prints both and their ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

#include "interp_backend/klime.h"

int main() {
  constexpr std::size_t n = 100000, p = 20;
  std::mt19937_64 rng(51);
  std::normal_distribution<double> z(0, 1);
  interp_backend::DenseRows X{n, p, std::vector<double>(n * p)};
  std::vector<double> y(n);
  for (std::size_t i = 0; i < n; ++i) {
    double t = 0;
    for (std::size_t j = 0; j < p; ++j) {
      X.v[i * p + j] = z(rng);
      t += (j % 3 == 0 ? 1.0 : 0.2) * X.v[i * p + j];
    }
    y[i] = t + (X.v[i * p] > 0 ? 1.5 : 0.0) + 0.1 * z(rng);
  }
  interp_backend::KlimeRequest r;
  r.X = &X;
  r.y = y;
  r.lambda = 1e-6;
  r.l1_ratio = 0.0;
  for (std::size_t j = 0; j < 6; ++j) r.kmeans_cols.push_back(j);
  double best = 1e300;
  for (int run = 0; run < 3; ++run) {
    const auto t0 = std::chrono::steady_clock::now();
    const auto k = interp_backend::fit_klime(r);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    best = std::min(best, s);
    if (run == 0) std::fprintf(stderr, "clusters %zu global r2 %.4f\n", k.models.size(), k.global.r2);
  }
  std::printf("klime_fit_seconds %.4f\n", best);
  return 0;
}
