// The blender's fit against the reference implementation of the same search
// (driven by compare_blend.sh).
//
//   blend_bench gen DIR ROWS         writes a binary out-of-fold matrix of
//                                    three base models and its targets
//   blend_bench run DIR THREADS      fits the blender (log loss, hill
//                                    climbing, 5 repeats), prints
//                                    "blend fit_seconds" and its weights line
//
// Files are raw float64, row-major: oof_X.f64 (ROWS x 3), oof_y.f64.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/ensemble/blend/blender_ex.h"
#include "vennelcore/init.h"

namespace {

namespace fs = std::filesystem;
using framekit::NdArray;
constexpr std::size_t kModels = 3;

void write(const fs::path& p, const std::vector<double>& v) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(double)));
}

std::vector<double> read(const fs::path& p) {
  std::vector<double> v(fs::file_size(p) / sizeof(double));
  std::ifstream in(p, std::ios::binary);
  in.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(double)));
  return v;
}

double sigmoid(double z) {
  return 1.0 / (1.0 + std::exp(-z));
}

int gen(const fs::path& dir, std::size_t rows) {
  vennelcore::core::RandomState rs(0);
  std::vector<double> X, y;
  X.reserve(rows * kModels);
  for (std::size_t i = 0; i < rows; ++i) {
    const double z = 1.5 * rs.standard_normal();
    y.push_back(rs.random_sample() < sigmoid(z) ? 1.0 : 0.0);
    for (std::size_t m = 0; m < kModels; ++m)
      X.push_back(sigmoid(z + (0.8 + 0.2 * static_cast<double>(m)) * rs.standard_normal()));
  }
  write(dir / "oof_X.f64", X);
  write(dir / "oof_y.f64", y);
  return 0;
}

int run(const fs::path& dir, std::int64_t threads) {
  vennelcore::InitOptions o;
  o.use_redis = false;
  vennelcore::init(o);
  const std::vector<double> X = read(dir / "oof_X.f64");
  const std::vector<double> y = read(dir / "oof_y.f64");
  const NdArray Xa = NdArray::from_vector(X, y.size(), kModels);
  const NdArray ya = NdArray::from_vector(y);
  vennelcore::ensemble::LinearBlenderEx b({.num_classes = 2,
                                           .score_f = vennelcore::ensemble::BlendScorer::from_key("LOGLOSS"),
                                           .classification = true,
                                           .labels = std::vector<std::int64_t>{0, 1},
                                           .repeats = 5,
                                           .seed = 1234,
                                           .n_jobs = threads});
  const auto t0 = std::chrono::steady_clock::now();
  b.fit(Xa, ya, nullptr, {.logger = vennelcore::logging::LoggerArg::discard()});
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("blend %.4f\n", secs);
  std::printf("LinearBlenderEx: final weights = [");
  for (std::size_t m = 0; m < b.weights->size(); ++m) std::printf("%s%.3f", m ? ", " : "", (*b.weights)[m]);
  std::printf("] (arithmetic_mean)\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "gen" && argc == 4) return gen(argv[2], std::stoul(argv[3]));
  if (cmd == "run" && argc == 4) return run(argv[2], std::stoll(argv[3]));
  std::cerr << "usage: blend_bench gen DIR ROWS | blend_bench run DIR THREADS\n";
  return 2;
}
