// Pairwise interactions and the isolation forest against NumPy and
// scikit-learn on the same generated data (driven by compare_encoders.sh).
//
//   encoders_bench gen DIR ROWS COLS   writes a ROWS x COLS float64 matrix
//                                      (row-major, about 1% missing) to DIR/x.f64
//   encoders_bench interactions DIR    every pair of columns under the four
//                                      operations, one pair at a time, in the
//                                      engine's float32 precision
//   encoders_bench forest DIR          20 trees of 8192 rows: fit, then score
//                                      every row
// Each timing mode prints "<mode> seconds checksum".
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

#include "framekit/frame.h"
#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/init.h"
#include "vennelcore/learnkit/isolation_forest.h"
#include "vennelcore/transformers/interactions.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Matrix {
  std::size_t rows = 0, cols = 0;
  std::vector<double> v;
};

Matrix read(const fs::path& dir) {
  Matrix m;
  std::ifstream shape(dir / "shape.txt");
  shape >> m.rows >> m.cols;
  m.v.resize(m.rows * m.cols);
  std::ifstream in(dir / "x.f64", std::ios::binary);
  in.read(reinterpret_cast<char*>(m.v.data()), static_cast<std::streamsize>(m.v.size() * sizeof(double)));
  return m;
}

int gen(const fs::path& dir, std::size_t rows, std::size_t cols) {
  vennelcore::core::RandomState rs(0);
  std::vector<double> x(rows * cols);
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double z = rs.standard_normal() * static_cast<double>(1 + i % cols);
    x[i] = rs.random_sample() < 0.01 ? std::numeric_limits<double>::quiet_NaN() : z;
  }
  fs::create_directories(dir);
  std::ofstream(dir / "shape.txt") << rows << " " << cols << "\n";
  std::ofstream out(dir / "x.f64", std::ios::binary);
  out.write(reinterpret_cast<const char*>(x.data()), static_cast<std::streamsize>(x.size() * sizeof(double)));
  return 0;
}

int interactions(const fs::path& dir) {
  // The engine's precision (float32 as packaged) comes from its settings.
  vennelcore::InitOptions o;
  o.use_redis = false;
  vennelcore::init(o);
  const Matrix m = read(dir);
  std::vector<framekit::Column> cols;
  std::vector<std::string> names;
  for (std::size_t j = 0; j < m.cols; ++j) {
    std::vector<double> c(m.rows);
    for (std::size_t i = 0; i < m.rows; ++i) c[i] = m.v[i * m.cols + j];
    cols.push_back(framekit::Column::from_vector(c));
    names.push_back("c" + std::to_string(j));
  }
  const framekit::Frame X(std::move(cols), names);
  double checksum = 0;
  const auto t0 = Clock::now();
  for (std::size_t a = 0; a < m.cols; ++a) {
    for (std::size_t b = a + 1; b < m.cols; ++b) {
      vennelcore::transformers::BulkInteractionsTransformer t({names[a], names[b]}, std::nullopt);
      const framekit::Frame out = t.fit_transform(X);
      for (const framekit::Column& c : out.columns()) {
        const framekit::Column f = c.cast(framekit::SType::float64);
        const double v = f.span<double>()[m.rows / 2];
        if (std::isfinite(v)) checksum += v;
      }
    }
  }
  std::printf("interactions %.4f %.6g\n", std::chrono::duration<double>(Clock::now() - t0).count(), checksum);
  return 0;
}

int forest(const fs::path& dir) {
  const Matrix m = read(dir);
  // The transformer hands the forest float32 values with missing ones filled.
  vennelcore::learnkit::RowMatrix X(static_cast<Eigen::Index>(m.rows), static_cast<Eigen::Index>(m.cols));
  for (std::size_t i = 0; i < m.v.size(); ++i)
    X.data()[i] = std::isnan(m.v[i]) ? 100.0 : static_cast<double>(static_cast<float>(m.v[i]));
  const auto t0 = Clock::now();
  vennelcore::learnkit::IsolationForest f({.n_estimators = 20, .max_samples = 8192, .random_state = 42});
  const std::vector<double> s = f.fit(X).decision_function(X);
  const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  double mean = 0;
  for (const double v : s) mean += v / static_cast<double>(s.size());
  std::printf("forest %.4f %.6f\n", secs, mean);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "gen") return gen(args[1], std::stoull(args[2]), std::stoull(args[3]));
  if (args.size() == 2 && args[0] == "interactions") return interactions(args[1]);
  if (args.size() == 2 && args[0] == "forest") return forest(args[1]);
  std::cerr << "usage: encoders_bench gen DIR ROWS COLS | interactions DIR | forest DIR\n";
  return 2;
}
