// The time-group key search and the adversarial shift check on the inputs
// that ts_detect_compare.py writes (driven by that script).
//
//   ts_detect_bench groups DIR THREADS   reads DIR/groups.i64 (date, store,
//                                        dept) and DIR/groups_noise.f64 (20
//                                        columns), prints "groups SECONDS KEY"
//   ts_detect_bench shift DIR THREADS    reads DIR/shift_train.f64 and
//                                        DIR/shift_test.f64 (40 columns each),
//                                        runs the whole-frame and then the
//                                        per-column test, prints "shift
//                                        SECONDS_WHOLE SECONDS_COLUMNS SHIFTED DROPPED"
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "../engine_bench_support.h"
#include "framekit/frame/frame.h"
#include "vennelcore/core/value.h"
#include "vennelcore/experiment/timeseries/shift.h"
#include "vennelcore/experiment/timeseries/time_groups.h"
#include "vennelcore/system/runtime_context.h"

namespace {

using bench_support::read_raw;
using bench_support::seconds_since;

namespace fs = std::filesystem;
namespace fk = framekit;
using vennelcore::Value;

// Splits a row-major matrix into ncols columns, copying the values so that the input can be a
// temporary. The row count comes from integer division, so values beyond the last full row are
// dropped; ncols must not be zero.
template <class T>
std::vector<fk::Column> columns_of(const std::vector<T>& rowmajor, std::size_t ncols) {
  const std::size_t n = rowmajor.size() / ncols;
  std::vector<fk::Column> out;
  for (std::size_t j = 0; j < ncols; ++j) {
    std::vector<T> c(n);
    // With ncols 3, six values make n = 2, and column j = 1 takes elements 1 and 4.
    for (std::size_t i = 0; i < n; ++i) c[i] = rowmajor[i * ncols + j];
    out.push_back(fk::Column::from_vector(c));
  }
  return out;
}

// Times the key search on three key columns followed by 20 noise columns. The files hold bare
// values, so the column counts and names are fixed here and must match the layout written.
int groups(const fs::path& dir, int threads) {
  auto cols = columns_of(read_raw<std::int64_t>(dir / "groups.i64"), 3);
  std::vector<std::string> names{"date", "store", "dept"};
  auto noise = columns_of(read_raw<double>(dir / "groups_noise.f64"), 20);
  // Names and columns grow in step, ending at 23 of each: the noise columns follow dept as noise0
  // to noise19.
  for (std::size_t j = 0; j < noise.size(); ++j) {
    cols.push_back(std::move(noise[j]));
    names.push_back("noise" + std::to_string(j));
  }
  const fk::Frame X(std::move(cols), names);
  // The clock starts once the files are read and the frame is built, so the seconds cover only the
  // detector's construction and its fit_transform.
  const auto t0 = std::chrono::steady_clock::now();
  vennelcore::experiment::TimeGroupsDetector det({.time_column = "date", .n_jobs = threads});
  const auto keys = det.fit_transform(X);
  const double secs = seconds_since(t0);
  // Only the first key found is printed, its columns joined by commas, as in "store,dept". If none
  // is found the field stays empty, and the line ends after the seconds and a space.
  std::string key;
  if (!keys.empty())
    for (const auto& k : keys.front()) key += (key.empty() ? "" : ",") + k;
  std::cout << "groups " << secs << " " << key << "\n";
  return 0;
}

// Runs both forms of the shift test on the same two frames and model template, so their times
// compare directly. The size threshold is set before either detector is built: 1,000 training rows
// give 1,000 * 40 * 2 = 80,000, the cells of both frames when the test side has as many rows.
int shift(const fs::path& dir, int threads) {
  constexpr std::size_t kCols = 40;
  // One list names both frames, so column j is called the same in train and test.
  std::vector<std::string> names;
  for (std::size_t j = 0; j < kCols; ++j) names.push_back("c" + std::to_string(j));
  const fk::Frame train(columns_of(read_raw<double>(dir / "shift_train.f64"), kCols), names);
  const fk::Frame test(columns_of(read_raw<double>(dir / "shift_test.f64"), kCols), names);
  // No row sample: both sides fit the same rows.
  vennelcore::config::config().set("aux_threshold_data_size_large",
                                           Value(static_cast<double>(train.nrows() * kCols * 2)));
  vennelcore::experiment::ShiftModelTemplate t;
  t.context = vennelcore::system::RundriverRuntimeContext::make(std::nullopt);
  // The thread count goes into the model's parameters here and is also passed to each detector
  // below.
  for (const auto& [k, v] : std::vector<std::pair<std::string, Value>>{{"n_gpus", Value(0)},
                                                                        {"booster", Value("gbtree")},
                                                                        {"tree_method", Value("hist")},
                                                                        {"grow_policy", Value("depthwise")},
                                                                        {"max_bin", Value(256)},
                                                                        {"objective", Value("binary:logistic")},
                                                                        {"n_estimators", Value(100)},
                                                                        {"max_depth", Value(4)},
                                                                        {"learning_rate", Value(0.3)},
                                                                        {"colsample_bytree", Value(1)},
                                                                        {"subsample", Value(1)},
                                                                        {"n_jobs", Value(threads)},
                                                                        {"random_state", Value(1234)}})
    t.params.set(Value(k), v);
  auto t0 = std::chrono::steady_clock::now();
  const vennelcore::experiment::TrainTestImbalanceDetector whole(t, train, false, std::nullopt, false, 1, threads);
  const auto r = whole.is_there_imbalance(test, "training", "test");
  const double secs_whole = seconds_since(t0);
  // The clock is restarted, so the second figure leaves out the whole-frame run. The third
  // constructor argument, true instead of false, is all that differs between the two detectors.
  t0 = std::chrono::steady_clock::now();
  const vennelcore::experiment::TrainTestImbalanceDetector per(t, train, true, std::nullopt, false, 1, threads);
  const auto rc = per.is_there_imbalance(test, "training", "test");
  const double secs_columns = seconds_since(t0);
  // The 1 or 0 for a shift comes from the whole-frame result, the number of dropped features from
  // the per-column one.
  std::cout << "shift " << secs_whole << " " << secs_columns << " " << (r.has_significant_difference ? 1 : 0)
            << " " << rc.drop_features.size() << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() != 3 || (args[0] != "groups" && args[0] != "shift")) {
    std::cerr << "usage: ts_detect_bench groups|shift DIR THREADS\n";
    return 2;
  }
  // The engine starts after the argument check, so a wrong call ends with the usage text alone,
  // and before either benchmark, so its start-up is in no printed time.
  bench_support::start_engine();
  const int threads = std::stoi(args[2]);
  // The check above admits only two modes, so whatever is not "groups" is "shift".
  return args[0] == "groups" ? groups(args[1], threads) : shift(args[1], threads);
}
