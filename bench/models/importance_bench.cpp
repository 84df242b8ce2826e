// Times the variable importance a search fit computes after training, stage
// by stage, on a booster fitted from one fit an experiment recorded
// (`debug_model_fit_records_dir`): the text dump, its parse, the reading of
// the same trees from the binary model, that reading laid out for the walk
// as the search uses it in their place, and the whole interaction table
// (trees, walk, merge and rows).
//
//   importance_bench RECORDS_DIR FIT_JSON MODEL_FILE [REPEATS] [N_TREES]
//
// The booster is fitted once and kept in MODEL_FILE; later runs load it.
// N_TREES (200, as the search takes) limits the trees read. Prints each
// stage's best time of REPEATS and a digest of the table (rows, the sum of
// the gains, the first rows), so that two builds can be checked to give the
// same table.
#include <xgboost/c_api.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vennelcore/models/importance/booster_trees.h"
#include "vennelcore/models/importance/tree_dump.h"
#include "vennelcore/models/importance/varimp.h"
#include "vennelcore/models/xgboost/booster.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using vennelcore::models::XgbBooster;

void check(int rc) {
  if (rc != 0) throw std::runtime_error(XGBGetLastError());
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

XgbBooster fit_recorded(const fs::path& dir, const json& rec) {
  const json& t = rec.at("train");
  const std::string X = read_file(dir / t.at("X").get<std::string>());
  const std::string y = read_file(dir / t.at("y").get<std::string>());
  const auto rows = t.at("rows").get<std::size_t>(), cols = t.at("cols").get<std::size_t>();
  DMatrixHandle m = nullptr;
  check(XGDMatrixCreateFromMat(reinterpret_cast<const float*>(X.data()), rows, cols, std::nanf(""), &m));
  check(XGDMatrixSetFloatInfo(m, "label", reinterpret_cast<const float*>(y.data()), rows));
  BoosterHandle b = nullptr;
  check(XGBoosterCreate(&m, 1, &b));
  for (const auto& kv : rec.at("params"))
    check(XGBoosterSetParam(b, kv.at(0).get<std::string>().c_str(), kv.at(1).get<std::string>().c_str()));
  check(XGBoosterSetParam(b, "nthread", std::to_string(rec.at("nthread").get<int>()).c_str()));
  const int rounds = std::max(1, rec.at("rounds").get<int>());
  for (int i = 0; i < rounds; ++i) check(XGBoosterUpdateOneIter(b, i, m));
  XGDMatrixFree(m);
  return XgbBooster(b);
}

template <class F>
double best_of(int repeats, F&& f) {
  double best = 1e300;
  for (int i = 0; i < repeats; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: importance_bench RECORDS_DIR FIT_JSON MODEL_FILE [REPEATS] [N_TREES]\n";
    return 2;
  }
  try {
    const fs::path dir = argv[1];
    const json rec = json::parse(read_file(argv[2]));
    const fs::path model_file = argv[3];
    const int repeats = argc > 4 ? std::stoi(argv[4]) : 3;
    const std::int64_t n_trees = argc > 5 ? std::stoll(argv[5]) : 200;
    const std::int64_t nthread = rec.at("nthread").get<std::int64_t>();
    XgbBooster booster = fs::exists(model_file) ? XgbBooster::load_raw(read_file(model_file)) : [&] {
      XgbBooster b = fit_recorded(dir, rec);
      std::ofstream(model_file, std::ios::binary) << b.save_raw("ubj");
      return b;
    }();

    std::vector<std::string> dump;
    const double t_dump = best_of(repeats, [&] { dump = booster.get_dump(true); });
    const vennelcore::models::XgbModelParser parser;
    std::size_t trees = 0;
    const double t_parse = best_of(repeats, [&] {
      trees = parser.get_xgb_model_from_memory(dump, n_trees).trees().size();
    });
    std::size_t read = 0;
    const double t_read = best_of(repeats, [&] {
      const auto trees = vennelcore::models::booster_trees(booster, n_trees);
      read = trees ? trees->size() : 0;
    });
    std::size_t laid_out = 0;
    const double t_forest = best_of(repeats, [&] {
      const auto forest = vennelcore::models::booster_forest(booster, n_trees);
      laid_out = forest ? forest->trees.size() : 0;
    });
    vennelcore::models::RawImportance table;
    const double t_all = best_of(repeats, [&] {
      table = vennelcore::models::booster_feature_interactions(booster, 7, n_trees, nthread);
    });
    double sum = 0;
    for (const auto& r : table.rows) sum += r.gain;
    std::printf("trees %zu nthread %lld\n", trees, static_cast<long long>(nthread));
    std::printf("dump %.3f ms\nparse %.3f ms\nread from the model %.3f ms (%zu trees)\n", 1e3 * t_dump,
                1e3 * t_parse, 1e3 * t_read, read);
    std::printf("read laid out for the walk %.3f ms (%zu trees)\n", 1e3 * t_forest, laid_out);
    std::printf("interactions (all stages) %.3f ms\n", 1e3 * t_all);
    std::printf("rows %zu gain_sum %.17g\n", table.rows.size(), sum);
    for (std::size_t i = 0; i < std::min<std::size_t>(table.rows.size(), 5); ++i)
      std::printf("  %s depth %lld gain %.17g\n", table.rows[i].fi.c_str(),
                  static_cast<long long>(table.rows[i].fi_depth), table.rows[i].gain);
    // A digest of every row, in order.
    std::size_t h = 0;
    for (const auto& r : table.rows) {
      std::ostringstream s;
      s.precision(17);
      s << r.fi << '|' << r.fi_depth << '|' << r.gain;
      h = h * 1000003u ^ std::hash<std::string>{}(s.str());
    }
    std::printf("digest %zx\n", h);
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
  return 0;
}
