// The second window generator's fit and transform on the inputs that
// windows_compare.py writes (driven by that script).
//
//   windows_bench DIR   reads DIR/fit.i64 and DIR/test.i64 (day, store per
//                       row) with DIR/fit.f64 and DIR/test.f64 (sales),
//                       fits on the first frame, transforms the second and
//                       prints "windows FIT_SECONDS TRANSFORM_SECONDS CHECKSUM"
//                       (the sum of the computed features).
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "../engine_bench_support.h"
#include "framekit/frame/frame.h"
#include "vennelcore/transformers/windows/time_transfomerv2.h"
#include "vennelcore/utils/date_parse.h"

namespace {

using bench_support::read_raw;
using bench_support::seconds_since;

namespace fs = std::filesystem;
namespace fk = framekit;
using vennelcore::core::Value;

// day and store interleaved per row; sales apart.
fk::Frame frame_of(const fs::path& dir, const std::string& stem) {
  const auto ints = read_raw<std::int64_t>(dir / (stem + ".i64"));
  const auto sales = read_raw<double>(dir / (stem + ".f64"));
  const std::size_t n = sales.size();
  const std::int64_t start = vennelcore::utils::days_from_civil(2000, 1, 1);
  std::vector<fk::Scalar> date(n);
  std::vector<std::int64_t> store(n);
  for (std::size_t i = 0; i < n; ++i) {
    date[i] = fk::Scalar::time_ms((start + ints[2 * i]) * 86'400'000);
    store[i] = ints[2 * i + 1];
  }
  return fk::Frame{{"date", fk::Column::from_scalars(date, fk::SType::time64)},
                   {"store", fk::Column::from_vector(store)},
                   {"sales", fk::Column::from_vector(sales)}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: windows_bench DIR\n";
    return 2;
  }
  bench_support::start_engine();
  const fs::path dir = argv[1];
  const fk::Frame fit = frame_of(dir, "fit"), test = frame_of(dir, "test");

  vennelcore::transformers::TimeTransfomerV2Settings s;
  s.datetimecol = "date";
  s.lags = std::vector<Value>{Value(7), Value(28), Value(91)};
  s.measures = std::vector<std::string>{"mean", "std", "max", "freq"};
  s.groups = std::vector<std::vector<std::string>>{{"store"}};
  s.targets = std::vector<std::string>{"sales"};
  s.logger = vennelcore::logging::LoggerArg::discard();
  vennelcore::transformers::time_transfomerv2 g(s);
  auto t0 = std::chrono::steady_clock::now();
  g.fit(fit);
  const double fit_s = seconds_since(t0);
  t0 = std::chrono::steady_clock::now();
  const fk::Frame out = g.transform(test);
  const double transform_s = seconds_since(t0);
  double checksum = 0;
  for (std::size_t c = test.ncols(); c + 1 < out.ncols(); ++c) {
    const fk::Column f = out.column(c).cast(fk::SType::float64);
    for (double v : f.span<double>())
      if (v != -1.0 && !std::isnan(v)) checksum += v;
  }
  std::cout << fmt::format("windows {:.4f} {:.4f} {:.6e}\n", fit_s, transform_s, checksum);
  return 0;
}
