// The feature-selection building blocks against their Python peers (driven
// by compare_featsel.sh).
//
//   featsel_bench gen DIR ROWS      writes X.f64 (ROWS x 50, row-major) and
//                                   y.f64 (a binary target on 5 columns)
//   featsel_bench run DIR THREADS   prints one line per part:
//                                   "extra_trees SECONDS", "permute SECONDS",
//                                   "boruta SECONDS MODELS_TRAINED"
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "vennelcore/config/config.h"
#include "vennelcore/config/log_seam.h"
#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/evolution/featsel/fs_permute.h"
#include "vennelcore/init.h"
#include "vennelcore/init_wiring.h"
#include "vennelcore/learnkit/estimators/boruta.h"
#include "vennelcore/learnkit/estimators/extra_trees.h"
#include "vennelcore/models/base/catalogue.h"
#include "vennelcore/models/params/defaults.h"

namespace {

namespace fs = std::filesystem;
namespace fk = framekit;
using vennelcore::core::Value;
constexpr std::size_t kCols = 50;

std::vector<double> read_f64(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::vector<double> v(fs::file_size(p) / sizeof(double));
  in.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(double)));
  return v;
}
void write_f64(const fs::path& p, const std::vector<double>& v) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(double)));
}
double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: featsel_bench gen DIR ROWS | run DIR THREADS\n";
    return 2;
  }
  const std::string mode = argv[1];
  const fs::path dir = argv[2];
  if (mode == "gen") {
    const auto n = static_cast<std::size_t>(std::stoll(argv[3]));
    vennelcore::core::RandomState rs(7);
    std::vector<double> X = rs.normal(0, 1, static_cast<std::int64_t>(n * kCols)), y(n);
    for (std::size_t i = 0; i < n; ++i) {
      double s = 0;
      for (std::size_t j = 0; j < 5; ++j) s += (5.0 - static_cast<double>(j)) * X[i * kCols + j];
      y[i] = s + rs.normal(0, 2) > 0 ? 1 : 0;
    }
    fs::create_directories(dir);
    write_f64(dir / "X.f64", X);
    write_f64(dir / "y.f64", y);
    return 0;
  }
  const int threads = std::stoi(argv[3]);
  vennelcore::config::set_config_console_sink([](int, std::string_view) {});
  vennelcore::InitOptions o;
  o.use_redis = false;
  vennelcore::install_engine_wiring();
  vennelcore::init(o);
  const std::vector<double> X = read_f64(dir / "X.f64"), y = read_f64(dir / "y.f64");
  const std::size_t n = y.size();

  auto t0 = std::chrono::steady_clock::now();
  vennelcore::learnkit::ExtraTrees et(
      {.n_estimators = 100, .max_depth = 6, .balanced = true, .random_state = 1, .n_jobs = threads});
  et.fit(X, n, kCols, y, 2);
  std::cout << "extra_trees " << seconds_since(t0) << "\n";

  std::vector<fk::Column> cols;
  std::vector<std::string> names;
  for (std::size_t j = 0; j < kCols; ++j) {
    std::vector<double> c(n);
    for (std::size_t i = 0; i < n; ++i) c[i] = X[i * kCols + j];
    cols.push_back(fk::Column::from_vector(c));
    names.push_back(std::to_string(j) + "_c" + std::to_string(j));
  }
  const fk::Frame F(std::move(cols), names);
  Value params = vennelcore::models::get_params_quick(2, 7, std::string("gbtree"));
  params.set("n_jobs", threads);
  params.set("n_estimators", 100);
  params.set("max_depth", 6);
  const auto context = vennelcore::system::RundriverRuntimeContext::make(std::nullopt);
  t0 = std::chrono::steady_clock::now();
  vennelcore::evolution::FSPermuteTransformer t({.num_classes = 2,
                                                 .score_f = "AUC",
                                                 .maximize = true,
                                                 .kfolds = 3,
                                                 .model =
                                                     [&] {
                                                       return vennelcore::models::make_model(
                                                           "XGBoostModel", context, std::nullopt,
                                                           std::nullopt, params.deep_copy().as_dict());
                                                     },
                                                 .seed = 1});
  t.fit(F, fk::NdArray::from_vector(y), Value::list({Value(0), Value(1)}));
  std::cout << "permute " << seconds_since(t0) << "\n";

  t0 = std::chrono::steady_clock::now();
  vennelcore::learnkit::BorutaEstimator est = [&](std::span<const double> M, std::size_t rows, std::size_t p,
                                                  int trees, std::int64_t seed) {
    vennelcore::learnkit::ExtraTrees e(
        {.n_estimators = trees, .max_depth = 6, .balanced = true, .random_state = seed, .n_jobs = threads});
    e.fit(M, rows, p, y, 2);
    return e.feature_importances();
  };
  const auto r = vennelcore::learnkit::boruta_fit(X, n, kCols, est, {.random_state = 1234, .max_depth = 6});
  std::cout << "boruta " << seconds_since(t0) << " " << 50 << " (rounds " << r.iterations << ")\n";
  return 0;
}
