// The lags transformer's fit and transform on the inputs lags_compare.py
// writes (driven by that script).
//
//   lags_bench DIR THREADS LAGS   reads DIR/lags_keys.i64 (date, store) and
//                                 DIR/lags_y.f64, fits a target-lag
//                                 transformer with the comma-separated lag
//                                 sizes and transforms the same rows on
//                                 THREADS threads; prints "lags FIT_SECONDS
//                                 TRANSFORM_SECONDS CHECKSUM"
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "../engine_bench_support.h"
#include "framekit/frame/frame.h"
#include "vennelcore/transformers/lags/lags.h"

namespace {

using bench_support::read_raw;
using bench_support::seconds_since;

namespace fs = std::filesystem;
namespace fk = framekit;

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() != 3) {
    std::cerr << "usage: lags_bench DIR THREADS LAGS\n";
    return 2;
  }
  bench_support::start_engine();
  const fs::path dir = args[0];
  const int threads = std::stoi(args[1]);
  std::vector<std::int64_t> lags;
  std::stringstream ss(args[2]);
  for (std::string tok; std::getline(ss, tok, ',');) lags.push_back(std::stoll(tok));

  const std::vector<std::int64_t> keys = read_raw<std::int64_t>(dir / "lags_keys.i64");
  const std::size_t n = keys.size() / 2;
  std::vector<std::int64_t> date(n), store(n);
  for (std::size_t i = 0; i < n; ++i) {
    date[i] = keys[2 * i];
    store[i] = keys[2 * i + 1];
  }
  const fk::Frame X{{"date", fk::Column::from_vector(date)}, {"store", fk::Column::from_vector(store)}};
  const fk::Column y = fk::Column::from_vector(read_raw<double>(dir / "lags_y.f64"));

  vennelcore::transformers::LagsTransformer t({.time_column = "date", .tgc = {"date", "store"}, .pred_gap = 0,
                                               .pred_periods = 0, .lag_sizes = lags, .mfr = false,
                                               .n_jobs = threads, .target = "y"});
  auto t0 = std::chrono::steady_clock::now();
  t.fit(X, y);
  const double fit_s = seconds_since(t0);
  t0 = std::chrono::steady_clock::now();
  const fk::Frame out = t.transform(X);
  const double transform_s = seconds_since(t0);
  double checksum = 0;
  for (const fk::Column& c : out.columns())
    for (const double v : c.span<double>()) checksum += v;
  std::cout << std::setprecision(17) << "lags " << fit_s << " " << transform_s << " " << checksum << "\n";
  return 0;
}
