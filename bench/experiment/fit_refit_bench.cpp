// Refits the XGBoost fits an experiment recorded (`debug_model_fit_records_dir`)
// in this one process, straight through the library's C API: the same
// parameter maps on the same matrices at the same thread counts, for the
// rounds each fit ran, evaluated each round on its evaluation sets as the
// engine does. Driven by experiment_overhead.sh.
//
//   fit_refit_bench DIR [--ordered-only]
//
// Prints "fits N", "max_concurrent K" (the most fits the experiment had
// running at once), "sequential_wall S" (every refit one after another),
// "sequential_cpu S" (their user + system time), and "parallel_wall S"
// (the refits in the experiment's start order, K at a time, whatever the
// experiment's phases allowed), and "ordered_wall" (each refit starts once
// every fit that had ended before its own start in the experiment has ended:
// the experiment's own order and overlap, without the work between fits).
// With --ordered-only just the ordered replay runs (a large experiment's
// refits one after another can take hours), and "sequential_cpu" is the
// replay's own user + system time; the two other walls are then 0.
#include <sys/resource.h>
#include <xgboost/c_api.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

void check(int rc) {
  if (rc != 0) throw std::runtime_error(XGBGetLastError());
}

// The matrices' bytes, read once and shared by every refit that uses them.
class Store {
 public:
  explicit Store(fs::path dir) : dir_(std::move(dir)) {}
  const std::string& bytes(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto it = files_.find(name);
    if (it != files_.end()) return *it->second;
    std::ifstream in(dir_ / name, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + (dir_ / name).string());
    auto data =
        std::make_unique<std::string>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return *files_.emplace(name, std::move(data)).first->second;
  }

 private:
  fs::path dir_;
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<std::string>> files_;
};

struct Fit {
  json j;
  double start = 0;
  double end = 0;
};

std::string interface_of(const std::string& bytes, const json& set) {
  const bool f64 = set["X"].get<std::string>().ends_with(".f8");
  std::ostringstream s;
  s << R"({"data": [)" << reinterpret_cast<std::uintptr_t>(bytes.data()) << R"(, true], "shape": [)"
    << set["rows"].get<std::size_t>() << ", " << set["cols"].get<std::size_t>() << R"(], "typestr": ")"
    << (f64 ? "<f8" : "<f4") << R"(", "version": 3})";
  return s.str();
}

DMatrixHandle matrix(Store& store, const json& set, const json& fit) {
  const std::string& x = store.bytes(set["X"].get<std::string>());
  const std::string missing = fit["missing"].is_null() ? "NaN" : std::to_string(fit["missing"].get<double>());
  const std::string config =
      R"({"missing": )" + missing + R"(, "nthread": )" + std::to_string(fit["nthread"].get<int>()) + "}";
  DMatrixHandle m = nullptr;
  check(XGDMatrixCreateFromDense(interface_of(x, set).c_str(), config.c_str(), &m));
  const std::string& y = store.bytes(set["y"].get<std::string>());
  check(
      XGDMatrixSetFloatInfo(m, "label", reinterpret_cast<const float*>(y.data()), y.size() / sizeof(float)));
  if (const std::string w = set["weight"].get<std::string>(); !w.empty()) {
    const std::string& wb = store.bytes(w);
    check(XGDMatrixSetFloatInfo(m, "weight", reinterpret_cast<const float*>(wb.data()),
                                wb.size() / sizeof(float)));
  }
  return m;
}

void refit(Store& store, const json& fit) {
  std::vector<DMatrixHandle> mats{matrix(store, fit["train"], fit)};
  for (const auto& e : fit["evals"]) mats.push_back(matrix(store, e, fit));
  BoosterHandle b = nullptr;
  check(XGBoosterCreate(mats.data(), mats.size(), &b));
  for (const auto& p : fit["params"]) {
    check(XGBoosterSetParam(b, p[0].get<std::string>().c_str(), p[1].get<std::string>().c_str()));
  }
  std::vector<std::string> names;
  for (std::size_t i = 1; i < mats.size(); ++i) names.push_back("validation_" + std::to_string(i - 1));
  std::vector<const char*> cnames;
  for (const auto& n : names) cnames.push_back(n.c_str());
  const auto rounds = fit["rounds"].get<int>();
  for (int i = 0; i < rounds; ++i) {
    check(XGBoosterUpdateOneIter(b, i, mats[0]));
    if (mats.size() > 1) {
      const char* out = nullptr;
      check(XGBoosterEvalOneIter(b, i, mats.data() + 1, cnames.data(), mats.size() - 1, &out));
    }
  }
  XGBoosterFree(b);
  for (auto m : mats) XGDMatrixFree(m);
}

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The most fits running at one time.
int max_concurrent(const std::vector<Fit>& fits) {
  std::vector<std::pair<double, int>> events;
  for (const auto& f : fits) {
    events.emplace_back(f.start, 1);
    events.emplace_back(f.end, -1);
  }
  std::sort(events.begin(), events.end());
  int running = 0;
  int most = 0;
  for (const auto& [t, d] : events) {
    running += d;
    most = std::max(most, running);
  }
  return std::max(most, 1);
}

// Replays the fits in the experiment's order: a fit waits for every fit that
// had ended before it started, and runs beside the others. Returns the wall;
// `fit_seconds` gets the sum of the replayed fits' own wall times.
double ordered_replay(Store& store, const std::vector<Fit>& fits, double& fit_seconds) {
  // fits are in start order; rank[i] is fit i's place in end order, and
  // need[i] how many fits had ended when fit i started.
  std::vector<std::size_t> by_end(fits.size());
  for (std::size_t i = 0; i < fits.size(); ++i) by_end[i] = i;
  std::sort(by_end.begin(), by_end.end(), [&](std::size_t a, std::size_t b) { return fits[a].end < fits[b].end; });
  std::vector<std::size_t> rank(fits.size());
  std::vector<double> ends(fits.size());
  for (std::size_t r = 0; r < by_end.size(); ++r) {
    rank[by_end[r]] = r;
    ends[r] = fits[by_end[r]].end;
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<char> done(fits.size(), 0);
  std::size_t ended = 0;  // the fits done from the first in end order on
  std::vector<std::thread> threads;
  const double t0 = now();
  for (std::size_t i = 0; i < fits.size(); ++i) {
    const auto need = static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), fits[i].start) - ends.begin());
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return ended >= need; });
    }
    threads.emplace_back([&, i] {
      const double start = now();
      refit(store, fits[i].j);
      const double took = now() - start;
      std::lock_guard lock(mutex);
      fit_seconds += took;
      done[rank[i]] = 1;
      while (ended < done.size() && done[ended]) ++ended;
      changed.notify_all();
    });
  }
  for (auto& t : threads) t.join();
  return now() - t0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool ordered_only = argc == 3 && std::string_view(argv[2]) == "--ordered-only";
  if (argc != 2 && !ordered_only) {
    std::cerr << "usage: fit_refit_bench DIR [--ordered-only]\n";
    return 2;
  }
  const fs::path dir = argv[1];
  check(XGBSetGlobalConfig(R"({"verbosity": 0})"));
  std::vector<Fit> fits;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (!name.starts_with("fit_") || !name.ends_with(".json")) continue;
    std::ifstream in(e.path());
    Fit f;
    f.j = json::parse(in);
    f.start = f.j["start"].get<double>();
    f.end = f.j["end"].get<double>();
    fits.push_back(std::move(f));
  }
  std::sort(fits.begin(), fits.end(), [](const Fit& a, const Fit& b) { return a.start < b.start; });
  Store store(dir);
  // Every matrix is read before any clock starts.
  for (const auto& f : fits) {
    for (const json* set : {&f.j["train"]}) store.bytes((*set)["X"].get<std::string>());
    for (const auto& e : f.j["evals"]) store.bytes(e["X"].get<std::string>());
  }
  const int k = max_concurrent(fits);

  double sequential = 0, cpu = 0, parallel = 0, ordered = 0, ordered_fits = 0;
  double experiment_fits = 0;
  for (const auto& f : fits) experiment_fits += f.end - f.start;
  if (ordered_only) {
    const double cpu0 = cpu_seconds();
    ordered = ordered_replay(store, fits, ordered_fits);
    cpu = cpu_seconds() - cpu0;
  } else {
    const double cpu0 = cpu_seconds();
    const double t0 = now();
    for (const auto& f : fits) refit(store, f.j);
    sequential = now() - t0;
    cpu = cpu_seconds() - cpu0;

    std::atomic<std::size_t> next{0};
    const double t1 = now();
    std::vector<std::thread> threads;
    for (int i = 0; i < k; ++i) {
      threads.emplace_back([&] {
        for (std::size_t n; (n = next.fetch_add(1)) < fits.size();) refit(store, fits[n].j);
      });
    }
    for (auto& t : threads) t.join();
    parallel = now() - t1;
    ordered = ordered_replay(store, fits, ordered_fits);
  }

  std::printf("fits %zu\nmax_concurrent %d\nsequential_wall %.3f\nsequential_cpu %.3f\nparallel_wall %.3f\n"
              "ordered_wall %.3f\nordered_fit_sum %.3f\nexperiment_fit_sum %.3f\n",
              fits.size(), k, sequential, cpu, parallel, ordered, ordered_fits, experiment_fits);
  return 0;
}
