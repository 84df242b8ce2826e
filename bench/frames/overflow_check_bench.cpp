// The overflow check on COLS float64 columns of ROWS values (default 100 x
// 1,000,000), one thread: prints "ours <seconds>" for one call of
// find_overflow_threatened_columns, best of REPS. overflow_check.sh runs
// NumPy's cumsum(sort(abs(x))) on the same columns and prints the ratio.
//
// With EDGE "edge" every column is scaled so that its sum lands at the
// largest double, where bounds cannot decide and every column is sorted.
//
//   overflow_check_bench ROWS COLS REPS [EDGE]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/experiment/diagnostics/datacheck.h"

int main(int argc, char** argv) {
  const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
  const long cols = argc > 2 ? std::atol(argv[2]) : 100;
  const int reps = argc > 3 ? std::atoi(argv[3]) : 3;
  const bool edge = argc > 4 && std::string(argv[4]) == "edge";
  // The peer draws the same values: RandomState(0).standard_normal, column by column, times 1e300.
  vennelcore::core::RandomState rs(0);
  std::vector<framekit::Column> columns;
  std::vector<std::string> names;
  for (long j = 0; j < cols; ++j) {
    std::vector<double> v = rs.standard_normal(rows);
    for (double& x : v) x *= 1e300;
    if (edge) {
      long double total = 0;
      for (const double x : v) total += std::fabs(x);
      const double f =
          static_cast<double>(static_cast<long double>(std::numeric_limits<double>::max()) / total);
      for (double& x : v) x *= f;
    }
    columns.push_back(framekit::Column::from_vector(v));
    names.push_back("c" + std::to_string(j));
  }
  const framekit::Frame df(std::move(columns), std::move(names));
  double best = 1e300;
  size_t found = 0;
  for (int r = 0; r < reps; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    const auto got = vennelcore::experiment::find_overflow_threatened_columns(df, 1);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    found = got ? got->size() : 0;
    if (s < best) best = s;
  }
  std::printf("ours %.6f threatened %zu\n", best, found);
  return 0;
}
