// Equal-population binning of one float64 column against pandas' qcut plus
// NumPy's digitize, date parts of date texts against pandas' to_datetime and
// its dt accessors, and cluster distances against scikit-learn's mini-batch
// k-means, on the same inputs (driven by compare_dates_bins.sh).
//
//   dates_bins_bench gen DIR ROWS    writes ROWS float64 values (about 1%
//                                    missing) to DIR/bins_x.f64, ROWS date
//                                    texts to DIR/dates.txt and ROWS / 10
//                                    rows of 8 float64 columns to
//                                    DIR/cluster_x.f64
//   dates_bins_bench bins DIR        fits 10 bins and codes the column,
//                                    prints "bins seconds checksum"
//   dates_bins_bench dates DIR       reads the ten date parts of the texts,
//                                    prints "dates seconds checksum"
//   dates_bins_bench cluster DIR     distances to 10 centres, prints
//                                    "cluster seconds inertia"
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/core/value.h"
#include "vennelcore/init.h"
#include "vennelcore/transformers/dates/dates.h"
#include "vennelcore/transformers/numeric/cluster_dist.h"
#include "vennelcore/transformers/numeric/equal_bin.h"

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

  // Stamps from 1990 to 2030, to the second.
  std::ofstream dates(dir / "dates.txt");
  char buf[128];
  for (std::size_t i = 0; i < rows; ++i) {
    const std::int64_t t = 631152000 + rs.randint(0, 1262304000);
    const std::int64_t days = t / 86400, secs = t % 86400;
    // Civil date of a day count (days since 1970-01-01).
    const std::int64_t z = days + 719468, era = z / 146097, doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t y = yoe + era * 400 + (m <= 2);
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld\n", static_cast<long long>(y),
                  static_cast<long long>(m), static_cast<long long>(d), static_cast<long long>(secs / 3600),
                  static_cast<long long>(secs / 60 % 60), static_cast<long long>(secs % 60));
    dates << buf;
  }

  // Eight columns around ten centres, about 1% missing.
  const std::size_t crow = rows / 10;
  std::vector<double> centres(10 * 8), c(crow * 8);
  for (double& v : centres) v = 10 * rs.random_sample();
  for (std::size_t i = 0; i < crow; ++i) {
    const auto k = static_cast<std::size_t>(rs.randint(0, 10));
    for (std::size_t j = 0; j < 8; ++j)
      c[i * 8 + j] = rs.random_sample() < 0.01 ? std::numeric_limits<double>::quiet_NaN()
                                               : centres[k * 8 + j] + rs.standard_normal();
  }
  std::ofstream cfile(dir / "cluster_x.f64", std::ios::binary);
  cfile.write(reinterpret_cast<const char*>(c.data()),
              static_cast<std::streamsize>(c.size() * sizeof(double)));
  return 0;
}

// The transformers read settings: the packaged defaults, data kept under `dir`.
void start_engine(const fs::path& dir) {
  vennelcore::InitOptions o;
  o.environment = std::map<std::string, std::string>{{"TORVANE_DATA_DIRECTORY", dir.string()}};
  o.use_redis = false;
  o.working_dir = dir;
  vennelcore::init(o);
}

int dates(const fs::path& dir) {
  start_engine(dir);
  std::vector<std::string> texts;
  std::ifstream in(dir / "dates.txt");
  for (std::string line; std::getline(in, line);) texts.push_back(line);
  const framekit::Frame X({framekit::Column::from_strings(texts)}, {"d"});
  const auto t0 = std::chrono::steady_clock::now();
  vennelcore::transformers::DatesTransformer t(vennelcore::core::Value("d"), vennelcore::core::Value::none(),
                                               {}, vennelcore::core::Value::none(), true,
                                               "%Y-%m-%d %H:%M:%S");
  const framekit::Frame out = t.fit_transform(X);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  double checksum = 0;
  for (const framekit::Column& col : out.columns())
    for (const double v : col.cast(framekit::SType::float64).span<double>()) checksum += v;
  std::printf("dates %.4f %.0f\n", secs, checksum);
  return 0;
}

int cluster(const fs::path& dir) {
  start_engine(dir);
  const fs::path p = dir / "cluster_x.f64";
  std::vector<double> x(fs::file_size(p) / sizeof(double));
  std::ifstream in(p, std::ios::binary);
  in.read(reinterpret_cast<char*>(x.data()), static_cast<std::streamsize>(x.size() * sizeof(double)));
  const std::size_t rows = x.size() / 8;
  std::vector<framekit::Column> cols;
  std::vector<std::string> names;
  for (std::size_t j = 0; j < 8; ++j) {
    std::vector<double> v(rows);
    for (std::size_t i = 0; i < rows; ++i) v[i] = x[i * 8 + j];
    cols.push_back(framekit::Column::from_vector(v));
    names.push_back("x" + std::to_string(j));
  }
  const framekit::Frame X(std::move(cols), names);
  const auto t0 = std::chrono::steady_clock::now();
  vennelcore::transformers::ClusterDistTransformer t({.clust_num = {10}, .num_cols = names});
  const framekit::Frame out = t.fit_transform(X);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("cluster %.4f %.6f\n", secs, t.kmeans(0).inertia());
  return out.ncols() > 0 ? 0 : 1;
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
  if (args.size() == 2 && args[0] == "dates") return dates(args[1]);
  if (args.size() == 2 && args[0] == "cluster") return cluster(args[1]);
  std::cerr << "usage: dates_bins_bench gen DIR ROWS | bins DIR | dates DIR | cluster DIR\n";
  return 2;
}
