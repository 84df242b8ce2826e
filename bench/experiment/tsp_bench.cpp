// The time-series properties record and the datetime label encoder on
// generated data (driven by tsp_compare.py, which times the same steps in
// pandas and NumPy).
//
//   tsp_bench record ROWS GROUPS   ROWS daily rows over GROUPS series (time
//                                  column and group column given), with a
//                                  test frame of the next 10 days; prints
//                                  "record seconds train_periods test_periods"
//   tsp_bench encode ROWS          fits the encoder on 1000 daily times and
//                                  labels ROWS times; prints
//                                  "encode seconds label_sum"
//
// Row i of the training frame is day i / GROUPS of 2000-01-01 on, in series
// i % GROUPS; the times to label are day (i * 7919) % 1500.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/experiment/timeseries/properties.h"
#include "vennelcore/init.h"
#include "vennelcore/transformers/dates/dt_label_encoder.h"

namespace {

constexpr std::int64_t kDay = 86'400'000'000'000;
constexpr std::int64_t kStart = 10'957 * kDay;  // 2000-01-01

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

framekit::Frame frame(std::int64_t rows, std::int64_t groups, std::int64_t first_day) {
  std::vector<std::int64_t> t(static_cast<std::size_t>(rows)), g(static_cast<std::size_t>(rows));
  for (std::int64_t i = 0; i < rows; ++i) {
    t[static_cast<std::size_t>(i)] = kStart + (first_day + i / groups) * kDay;
    g[static_cast<std::size_t>(i)] = i % groups;
  }
  return framekit::Frame{{"t", framekit::Column::from_vector(t)}, {"g", framekit::Column::from_vector(g)}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: tsp_bench record ROWS GROUPS | encode ROWS\n");
    return 2;
  }
  // Settings from the packaged defaults, data kept in a scratch folder.
  const auto dir = std::filesystem::temp_directory_path() / "tsp_bench";
  std::filesystem::create_directories(dir);
  vennelcore::InitOptions o;
  o.environment = std::map<std::string, std::string>{{"TORVANE_DATA_DIRECTORY", dir.string()}};
  o.use_redis = false;
  o.working_dir = dir;
  vennelcore::init(o);
  const std::string mode = argv[1];
  const std::int64_t rows = std::atoll(argv[2]);
  if (mode == "record" && argc >= 4) {
    const std::int64_t groups = std::atoll(argv[3]);
    const framekit::Frame tr = frame(rows, groups, 0);
    const framekit::Frame te = frame(10 * groups, groups, rows / groups);
    const auto t0 = std::chrono::steady_clock::now();
    const vennelcore::experiment::TimeSeriesProperties p(tr, &te, "t", std::vector<std::string>{"t", "g"});
    std::printf("record %.6f %lld %lld\n", seconds_since(t0), static_cast<long long>(p.train_periods()),
                static_cast<long long>(p.test_periods().value_or(-1)));
    return 0;
  }
  if (mode == "encode") {
    std::vector<std::int64_t> fit(1000);
    for (std::size_t d = 0; d < fit.size(); ++d) fit[d] = kStart + static_cast<std::int64_t>(d) * kDay;
    vennelcore::transformers::DateTimeLabelEncoder enc("t", 1.0 / 8.64e13);
    enc.fit_times(fit);
    std::vector<std::optional<std::int64_t>> times(static_cast<std::size_t>(rows));
    for (std::int64_t i = 0; i < rows; ++i) times[static_cast<std::size_t>(i)] = kStart + (i * 7919 % 1500) * kDay;
    const auto t0 = std::chrono::steady_clock::now();
    const std::vector<std::int64_t> labels = enc.labels(times);
    const double secs = seconds_since(t0);
    long long sum = 0;
    for (const auto l : labels) sum += l;
    std::printf("encode %.6f %lld\n", secs, sum);
    return 0;
  }
  std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
  return 2;
}
