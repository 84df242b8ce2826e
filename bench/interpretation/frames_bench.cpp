// The interpretation frame service's window requests against a big stored
// frame: each request reads the records and opens "shapley.bin" anew, as the
// service does, and answers a window of rows in split orientation.
//
//   frames_bench gen DIR ROWS COLS   writes DIR/data/lumex_experiment_b/shapley.bin and DIR/values.f64
//   frames_bench serve DIR N WINDOW  N requests of WINDOW rows at spread offsets;
//                                    prints "ours <seconds per request> <bytes of the last answer>"
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "framekit/file/frame_file.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/init.h"
#include "vennelcore/interpretation/ondemand/frame_service.h"

namespace {

namespace fs = std::filesystem;
using vennelcore::Value;
namespace interp = vennelcore::interpretation;

// Times windowed reads of a stored frame through the interpretation service, with small in-memory
// doubles standing where the service expects its data store and processes. The gen mode must run
// first, since it writes the frame file that serve opens. In serve, a BenchUser hands the service
// a Store, whose canned records lead from a job through its entity to the file's path under the
// data directory. Each request then goes through get_lumex_frame_data, and only the request loop
// is on the clock.
class Store final : public interp::DataStore {
 public:
  explicit Store(std::string dir) : dir_(std::move(dir)) {
    auto p = interp::make_filled_record("InterpretParameters", {{"vaz_model_key", Value("")},
                                                                {"dataset_key", Value("d")},
                                                                {"qbin_cols", Value::list()},
                                                                {"qbin_count", Value(0)}});
    auto i = interp::make_filled_record("Interpretation", {{"tmp_dir", Value("lumex_experiment_b")}, {"parameters", Value(p)}});
    jobs_["interpretation"] = interp::make_filled_record("InterpretationJob", {{"entity", Value(i)}});
    auto d = interp::make_filled_record("Dataset", {{"bin_file_path", Value("lumex_experiment_b/shapley.bin")}});
    jobs_["dataset"] = interp::make_filled_record("DatasetJob", {{"entity", Value(d)}});
  }
  // The key is ignored, so whatever key a request carries it gets the one record of that kind,
  // built once in the constructor. A kind other than "interpretation" or "dataset" makes at()
  // throw std::out_of_range.
  vennelcore::records::RecordPtr read(const std::string& kind, const std::string&) override { return jobs_.at(kind); }
  std::string data_directory() const override { return dir_; }

 private:
  std::string dir_;
  std::map<std::string, vennelcore::records::RecordPtr> jobs_;
};

// Both posts throw, so a request that tried to reach another process would stop the run instead of
// adding unrelated time to the result.
class NoProxy final : public interp::ProcessProxy {
 public:
  std::string address() const override { return ""; }
  Value post_query(const Value&) override { throw vennelcore::RuntimeError("no service"); }
  Value post_vexoscore_proxy(const std::string&, const std::string&) override { throw vennelcore::RuntimeError("no proxy"); }
};

class BenchUser final : public interp::User {
 public:
  explicit BenchUser(std::string dir) : store_(std::move(dir)) {}
  interp::DataStore& data() override { return store_; }
  interp::ProcessProxy& process_proxy() override { return proxy_; }

 private:
  // The user owns both doubles and hands out references to them, so it has to outlive every
  // request that uses them.
  Store store_;
  NoProxy proxy_;
};

int gen(const fs::path& dir, std::size_t rows, std::size_t cols) {
  fs::create_directories(dir / "data/lumex_experiment_b");
  std::mt19937_64 rng(7);
  std::normal_distribution<double> normal(0.0, 1.0);
  // Values are held column by column, as the frame needs them. The fixed seed and this fill order
  // make a second run with the same ROWS and COLS give the same data.
  std::vector<std::vector<double>> values(cols, std::vector<double>(rows));
  for (auto& c : values)
    for (auto& v : c) v = normal(rng);
  std::vector<framekit::Column> columns;
  std::vector<std::string> names;
  for (std::size_t j = 0; j < cols; ++j) {
    columns.push_back(framekit::Column::from_vector(values[j]));
    names.push_back("contrib_f" + std::to_string(j));
  }
  framekit::write_frame_file(framekit::Frame(std::move(columns), names), dir / "data/lumex_experiment_b/shapley.bin");
  // The same values, row by row, for the peer.
  std::ofstream raw(dir / "values.f64", std::ios::binary);
  // Walking rows in the outer loop transposes the columns into a headerless row-major file: value
  // (i, j) starts at byte (i * cols + j) * 8, so with 3 columns row 1, column 2 is at byte 40.
  for (std::size_t i = 0; i < rows; ++i)
    for (std::size_t j = 0; j < cols; ++j) raw.write(reinterpret_cast<const char*>(&values[j][i]), sizeof(double));
  return 0;
}

int serve(const fs::path& dir, int n, std::int64_t window) {
  vennelcore::InitOptions o;
  // This is the same directory that BenchUser gets below, so the engine's environment and the
  // store agree on where relative file paths start.
  o.environment = std::map<std::string, std::string>{{"TORVANE_DATA_DIRECTORY", (dir / "data").string()}};
  o.use_redis = false;
  o.working_dir = dir;
  vennelcore::init(o);
  BenchUser user((dir / "data").string());
  const auto nrows = static_cast<std::int64_t>(framekit::read_frame_file_info(dir / "data/lumex_experiment_b/shapley.bin").nrows);
  std::string last;
  const auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < n; ++r) {
    // The stride scatters the windows, and the remainder stays below nrows - window, so a window
    // ends inside the frame. With 1,000,000 rows and a window of 100, requests 0, 1 and 2 start at
    // 0, 791,900 and 583,900. The max keeps the divisor from being zero or negative when the
    // window covers the whole frame; the offset is then 0. Widening r first keeps the product out
    // of int arithmetic.
    const std::int64_t offset = (static_cast<std::int64_t>(r) * 7919 * window) % std::max<std::int64_t>(1, nrows - window);
    last = *interp::get_lumex_frame_data(user, std::string("shapley.bin"), offset, window, std::string("b"));
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The figure is the mean over all n requests, not the best one, so the first request's warm-up
  // is included.
  std::printf("ours %.6f %zu\n", secs / n, last.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  // The size of 4 counts the mode word and its three arguments. Any other count or mode falls
  // through to the usage text and exit code 2.
  if (a.size() == 4 && a[0] == "gen") return gen(a[1], std::stoul(a[2]), std::stoul(a[3]));
  if (a.size() == 4 && a[0] == "serve") return serve(a[1], std::stoi(a[2]), std::stoll(a[3]));
  std::cerr << "usage: frames_bench gen DIR ROWS COLS | serve DIR N WINDOW\n";
  return 2;
}
