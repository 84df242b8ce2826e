// framekit's aggregation for plotting on ROWS rows (default 10,000,000):
// one numeric column into 100 bins, two into a 25 x 25 grid, each best of
// REPS, printed as "1d <seconds>" and "2d <seconds>"; then the exemplar pass
// over ND_ROWS x 10 numeric columns (default ROWS) with at most 500
// exemplars, printed as "nd <seconds> <rows per second> <exemplars>".
// visual_aggregate.sh runs numpy.histogram and histogram2d on columns of the
// same size and prints the ratios.
//
//   framekit_aggregate_bench ROWS REPS [ND_ROWS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "framekit/ops/aggregate.h"

namespace {

std::vector<double> normal_column(std::mt19937_64& gen, long rows) {
  std::normal_distribution<double> d;
  std::vector<double> v(static_cast<size_t>(rows));
  for (double& x : v) x = d(gen);
  return v;
}

framekit::Frame frame_of(const std::vector<std::vector<double>>& cols) {
  std::vector<framekit::Column> columns;
  std::vector<std::string> names;
  for (size_t j = 0; j < cols.size(); ++j) {
    columns.push_back(framekit::Column::from_vector(cols[j]));
    names.push_back("c" + std::to_string(j));
  }
  return framekit::Frame(std::move(columns), std::move(names));
}

// Best wall time of `reps` aggregations, each of a fresh frame (building it
// is not timed); the last run's exemplar count in `exemplars`.
double best_of(const std::vector<std::vector<double>>& cols, const framekit::AggregateOptions& o, int reps,
               size_t& exemplars) {
  double best = 1e300;
  for (int r = 0; r < reps; ++r) {
    framekit::Frame f = frame_of(cols);
    const auto t0 = std::chrono::steady_clock::now();
    framekit::aggregate(f, o);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    exemplars = f.nrows();
    if (s < best) best = s;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const long rows = argc > 1 ? std::atol(argv[1]) : 10000000;
  const int reps = argc > 2 ? std::atoi(argv[2]) : 3;
  const long nd_rows = argc > 3 ? std::atol(argv[3]) : rows;
  std::mt19937_64 gen(0);
  const auto x = normal_column(gen, rows);
  const auto y = normal_column(gen, rows);
  size_t exemplars = 0;
  std::printf("1d %.6f\n", best_of({x}, {.n_bins = 100}, reps, exemplars));
  std::printf("2d %.6f\n", best_of({x, y}, {.nx_bins = 25, .ny_bins = 25}, reps, exemplars));
  std::vector<std::vector<double>> nd;
  for (int j = 0; j < 10; ++j) nd.push_back(normal_column(gen, nd_rows));
  const double s = best_of(nd, {.nd_max_bins = 500}, 1, exemplars);
  std::printf("nd %.6f %.0f %zu\n", s, static_cast<double>(nd_rows) / s, exemplars);
  return 0;
}
