// The lag aggregates on the inputs that lags_compare.py (its aggregates section) writes
// (driven by that script).
//
//   lags_aggregates_bench DIR THREADS LAGS
//     reads DIR/history.i64 (time, group), DIR/history.f64 (value) and
//     DIR/query.i64 (time, group); fits a LagsAggregatesTransformer with lag
//     sizes 1..LAGS and the eight aggregates on the history, transforms the
//     query rows on THREADS threads, then runs the eight row reductions
//     alone on the same lag matrix; prints "aggregates TRANSFORM_SECONDS
//     REDUCE_SECONDS CHECKSUM" (the checksum: the sum of every output).
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

#include "../engine_bench_support.h"
#include "framekit/frame/frame.h"
#include "framekit/matrix/to_matrix.h"
#include "vennelcore/pools/ordered_threads.h"
#include "vennelcore/transformers/lags/lags_aggregates.h"

namespace {

using bench_support::read_raw;
using bench_support::seconds_since;

namespace fs = std::filesystem;
namespace fk = framekit;
namespace vt = vennelcore::transformers;

// Splits interleaved pairs into two columns: {5, 1, 6, 1} becomes t = {5, 6} and g = {1, 1}. The
// halved size drops an unpaired last value.
fk::Frame keys(const fs::path& p) {
  const auto raw = read_raw<std::int64_t>(p);
  std::vector<std::int64_t> t(raw.size() / 2), g(raw.size() / 2);
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = raw[2 * i], g[i] = raw[2 * i + 1];
  return fk::Frame{{"t", fk::Column::from_vector(t)}, {"g", fk::Column::from_vector(g)}};
}

}  // namespace

// Runs the aggregates twice, once through the transformer and once as bare reductions over a
// prepared lag matrix, so the two timings separate the reductions from the rest of the work.
int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() != 3) {
    std::cerr << "usage: lags_aggregates_bench DIR THREADS LAGS\n";
    return 2;
  }
  bench_support::start_engine();
  const fs::path dir = args[0];
  const int threads = std::stoi(args[1]);
  const int nlags = std::stoi(args[2]);

  fk::Frame history = keys(dir / "history.i64");
  // Only the history gets values, matched to its keys by row position. The query frame carries
  // keys alone.
  history.set_column("value", fk::Column::from_vector(read_raw<double>(dir / "history.f64")));
  const fk::Frame query = keys(dir / "query.i64");
  std::vector<std::int64_t> sizes;
  // LAGS is an upper bound here, not a list as in lags_bench: 3 gives sizes {1, 2, 3}.
  for (int k = 1; k <= nlags; ++k) sizes.push_back(k);
  std::vector<std::string> all;
  // The same table supplies the names here and the reduce functions below, so both runs cover the
  // same aggregates.
  for (const vt::LagAggregate& a : vt::kLagAggregates) all.emplace_back(a.key);

  // Apart from the aggregates, these options must stay equal to those of the plain lags
  // transformer below, or the two checksums stop being comparable.
  vt::LagsAggregatesTransformer t({.time_column = "t",
                                   .tgc = {"t", "g"},
                                   .pred_gap = 0,
                                   .pred_periods = 0,
                                   .lag_sizes = sizes,
                                   .lag_feature = "value",
                                   .aggregates = all,
                                   .mfr = false,
                                   .n_jobs = threads});
  // Fitting stays outside the clock; only transform is timed.
  t.fit(history);
  auto t0 = std::chrono::steady_clock::now();
  const fk::Frame out = t.transform(query);
  const double transform_secs = seconds_since(t0);

  vt::LagsTransformer lags({.time_column = "t",
                            .tgc = {"t", "g"},
                            .pred_gap = 0,
                            .pred_periods = 0,
                            .lag_sizes = sizes,
                            .lag_feature = "value",
                            .mfr = false,
                            .n_jobs = threads});
  lags.fit(history);
  const fk::Frame lag_frame = lags.transform(query);
  // Sized up front because to_matrix writes straight into this buffer.
  vt::LagRows rows(static_cast<Eigen::Index>(lag_frame.nrows()),
                   static_cast<Eigen::Index>(lag_frame.ncols()));
  fk::to_matrix<double>(lag_frame, rows.data());
  // Restarted once the matrix is filled, so building the lags does not count towards the reduction
  // time.
  t0 = std::chrono::steady_clock::now();
  std::vector<std::function<std::vector<double>()>> calls;
  // Each task holds references to the matrix and to its table entry, not copies. The matrix must
  // therefore stay alive and unchanged until run_in_order returns.
  for (const vt::LagAggregate& a : vt::kLagAggregates)
    calls.emplace_back([&rows, &a] { return a.reduce(rows); });
  const auto reduced = vennelcore::pools::run_in_order<std::vector<double>>(threads, std::move(calls));
  const double reduce_secs = seconds_since(t0);

  // Nothing is filtered, so a single NaN cell turns the whole sum into NaN.
  double checksum = 0;
  for (const auto& c : out.columns())
    for (std::size_t i = 0; i < out.nrows(); ++i) checksum += c.get(i).as_double();
  double check2 = 0;
  for (const auto& c : reduced)
    for (double v : c) check2 += v;
  // Seventeen significant digits are enough to restore a double exactly. The last two fields are
  // the transformer's sum and the direct reductions' sum; they add in separate passes, so compare
  // them with a tolerance.
  std::cout << std::setprecision(17) << "aggregates " << transform_secs << " " << reduce_secs << " " << checksum << " " << check2
            << "\n";
  return 0;
}
