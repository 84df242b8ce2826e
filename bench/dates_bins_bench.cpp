// Equal-population binning of one float64 column against pandas' qcut plus
// NumPy's digitize on the same values (driven by compare_dates_bins.sh).
//
//   dates_bins_bench gen DIR ROWS    writes ROWS float64 values (about 1%
//                                    missing) to DIR/bins_x.f64
//   dates_bins_bench bins DIR        fits 10 bins and codes the column,
//                                    prints "bins seconds checksum"
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/transformers/equal_bin.h"

namespace {

namespace fs = std::filesystem;
using framekit::NdArray;

int gen(const fs::path& dir, std::size_t rows) {
  vennelcore::core::RandomState rs(0);
  std::vector<double> x(rows);
  for (double& v : x)
    v = rs.random_sample() < 0.01 ? std::numeric_limits<double>::quiet_NaN() : 3 * rs.standard_normal();
  fs::create_directories(dir);
  std::ofstream out(dir / "bins_x.f64", std::ios::binary);
  out.write(reinterpret_cast<const char*>(x.data()), static_cast<std::streamsize>(x.size() * sizeof(double)));
  return 0;
}

int bins(const fs::path& dir) {
  const fs::path p = dir / "bins_x.f64";
  std::vector<double> x(fs::file_size(p) / sizeof(double));
  std::ifstream in(p, std::ios::binary);
  in.read(reinterpret_cast<char*>(x.data()), static_cast<std::streamsize>(x.size() * sizeof(double)));
  const NdArray X = NdArray::from_vector(x);
  const auto t0 = std::chrono::steady_clock::now();
  vennelcore::transformers::EqualBinTransformerEx binner(10);
  const NdArray codes = binner.fit_transform(X);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  double checksum = 0;
  for (const double c : codes.values<double>()) checksum += c;
  std::printf("bins %.4f %.0f\n", secs, checksum);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "gen") return gen(args[1], std::stoull(args[2]));
  if (args.size() == 2 && args[0] == "bins") return bins(args[1]);
  std::cerr << "usage: dates_bins_bench gen DIR ROWS | bins DIR\n";
  return 2;
}
