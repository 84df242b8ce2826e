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
//   encoders_bench gencat DIR ROWS COMBOS
//                                      two integer keys with about COMBOS
//                                      combinations, a numeric column (about 1%
//                                      missing), a binary target and a fold id
//                                      per row (5 folds), as raw files in DIR
//   encoders_bench woe DIR             weight of evidence of the two keys, out
//                                      of fold under those folds
//   encoders_bench catnum DIR          mean, sd, min and max of the numeric
//                                      column by the two keys, out of fold
//   encoders_bench catnumf DIR         the text-keyed variant's out-of-fold
//                                      mean by the two keys, once in one
//                                      grouped pass ("catnumf-onepass") and
//                                      once fold by fold ("catnumf-byfold")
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

#include "framekit/frame/frame.h"
#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/init.h"
#include "vennelcore/learnkit/estimators/isolation_forest.h"
#include "vennelcore/transformers/categorical/cat_num_encode.h"
#include "vennelcore/transformers/categorical/cat_num_encode_f.h"
#include "vennelcore/transformers/categorical/weight_of_evidence.h"
#include "vennelcore/transformers/numeric/interactions.h"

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

template <class T>
void write_raw(const fs::path& file, const std::vector<T>& v) {
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(T)));
}

template <class T>
std::vector<T> read_raw(const fs::path& file, std::size_t n) {
  std::vector<T> v(n);
  std::ifstream in(file, std::ios::binary);
  in.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(n * sizeof(T)));
  return v;
}

int gencat(const fs::path& dir, std::size_t rows, std::size_t combos) {
  vennelcore::core::RandomState rs(0);
  const auto side = static_cast<std::int64_t>(std::ceil(std::sqrt(static_cast<double>(combos))));
  std::vector<std::int64_t> k1(rows), k2(rows), y(rows);
  std::vector<double> x(rows);
  std::vector<std::int32_t> fold(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    k1[i] = static_cast<std::int64_t>(rs.random_sample() * static_cast<double>(side));
    k2[i] = static_cast<std::int64_t>(rs.random_sample() * static_cast<double>(side));
    const double z = rs.standard_normal() + 0.01 * static_cast<double>(k1[i] - k2[i]);
    x[i] = rs.random_sample() < 0.01 ? std::numeric_limits<double>::quiet_NaN() : z;
    y[i] = rs.random_sample() < 1.0 / (1.0 + std::exp(-z)) ? 1 : 0;
    fold[i] = static_cast<std::int32_t>(rs.random_sample() * 5);
  }
  fs::create_directories(dir);
  std::ofstream(dir / "shape.txt") << rows << "\n";
  write_raw(dir / "k1.i64", k1);
  write_raw(dir / "k2.i64", k2);
  write_raw(dir / "x.f64", x);
  write_raw(dir / "y.i64", y);
  write_raw(dir / "fold.i32", fold);
  return 0;
}

struct CatData {
  framekit::Frame X;
  framekit::Column y;
  vennelcore::utils::FoldSet folds;
};

CatData read_cat(const fs::path& dir) {
  std::size_t rows = 0;
  std::ifstream(dir / "shape.txt") >> rows;
  const auto fold = read_raw<std::int32_t>(dir / "fold.i32", rows);
  vennelcore::utils::FoldSet folds(5);
  for (std::size_t i = 0; i < rows; ++i) {
    for (std::int32_t f = 0; f < 5; ++f) {
      auto& part = f == fold[i] ? folds[static_cast<std::size_t>(f)].test : folds[static_cast<std::size_t>(f)].train;
      part.push_back(static_cast<std::int64_t>(i));
    }
  }
  framekit::Frame X({framekit::Column::from_vector(read_raw<std::int64_t>(dir / "k1.i64", rows)),
                     framekit::Column::from_vector(read_raw<std::int64_t>(dir / "k2.i64", rows)),
                     framekit::Column::from_vector(read_raw<double>(dir / "x.f64", rows))},
                    {"k1", "k2", "x"});
  return {.X = std::move(X), .y = framekit::Column::from_vector(read_raw<std::int64_t>(dir / "y.i64", rows)),
          .folds = std::move(folds)};
}

// The sum of an output frame's finite cells, as the peer sums its own.
double checksum_of(const framekit::Frame& out) {
  double sum = 0;
  for (const framekit::Column& c : out.columns()) {
    const framekit::Column f = c.cast(framekit::SType::float64);
    for (const double v : f.span<double>())
      if (std::isfinite(v)) sum += v;
  }
  return sum;
}

int woe(const fs::path& dir) {
  vennelcore::InitOptions o;
  o.use_redis = false;
  vennelcore::init(o);
  const CatData d = read_cat(dir);
  const auto t0 = Clock::now();
  vennelcore::transformers::WeightOfEvidenceTransformer t({"k1", "k2"});
  const framekit::Frame out = t.fit_transform_folds(d.X.select(std::vector<std::string>{"k1", "k2"}), d.y, d.folds);
  const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  std::printf("woe %.4f %.6g\n", secs, checksum_of(out));
  return 0;
}

int catnum(const fs::path& dir) {
  vennelcore::InitOptions o;
  o.use_redis = false;
  vennelcore::init(o);
  const CatData d = read_cat(dir);
  const auto t0 = Clock::now();
  vennelcore::transformers::CVCatNumEncodeDT t({"k1", "k2"}, {"x"}, {"mean", "sd", "min", "max"});
  const framekit::Frame out = t.fit_transform_folds(d.X, d.folds);
  const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  std::printf("catnum %.4f %.6g\n", secs, checksum_of(out));
  return 0;
}

int catnumf(const fs::path& dir) {
  vennelcore::InitOptions o;
  o.use_redis = false;
  vennelcore::init(o);
  const CatData d = read_cat(dir);
  // The text "mean" takes the one-pass mean, a function named mean the
  // fold-by-fold one; both give the same values.
  for (const bool by_fold : {false, true}) {
    const auto t0 = Clock::now();
    vennelcore::transformers::CVCatNumEncodeF t({"k1", "k2"}, {"x"}, {{.name = "mean", .function = by_fold}});
    const framekit::Frame out = t.fit_transform_folds(d.X, d.folds);
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("%s %.4f %.6g\n", by_fold ? "catnumf-byfold" : "catnumf-onepass", secs, checksum_of(out));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "gen") return gen(args[1], std::stoull(args[2]), std::stoull(args[3]));
  if (args.size() == 2 && args[0] == "interactions") return interactions(args[1]);
  if (args.size() == 2 && args[0] == "forest") return forest(args[1]);
  if (args.size() == 4 && args[0] == "gencat") return gencat(args[1], std::stoull(args[2]), std::stoull(args[3]));
  if (args.size() == 2 && args[0] == "woe") return woe(args[1]);
  if (args.size() == 2 && args[0] == "catnum") return catnum(args[1]);
  if (args.size() == 2 && args[0] == "catnumf") return catnumf(args[1]);
  std::cerr << "usage: encoders_bench gen DIR ROWS COLS | interactions DIR | forest DIR | gencat DIR ROWS COMBOS"
               " | woe DIR | catnum DIR | catnumf DIR\n";
  return 2;
}
