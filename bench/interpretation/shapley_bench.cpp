// The Shapley files of an interpretation of a binary XGBoost model on
// 100,000 rows x 100 columns: predictions, contributions, "shapley.bin",
// "shapley.csv", "shapley_globalvarimp.json" and the per-row reason codes
// "shapley_formatted.csv". The data are the raw little-endian files its peer
// peer_shapley.py writes (X: rows x columns float64, y: rows float64); both
// train the same booster (100 trees of depth 6, untimed) and time the rest.
// Prints "shapley_files_seconds <s>" (the best of three runs).
//
//   shapley_bench DATA_DIR THREADS
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "../engine_bench_support.h"
#include "framekit/frame/frame.h"
#include "vennelcore/experiment/final/final_model.h"
#include "vennelcore/interpretation/shapley.h"
#include "vennelcore/models/xgboost/model.h"
#include "vennelcore/system/runtime_context.h"

namespace fs = std::filesystem;
using namespace vennelcore;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: shapley_bench DATA_DIR THREADS\n");
    return 2;
  }
  const fs::path dir = argv[1];
  const int threads = std::stoi(argv[2]);
  bench_support::start_engine();
  models::register_xgboost_model();
  const auto X = bench_support::read_raw<double>(dir / "X.f64");
  const auto y = bench_support::read_raw<double>(dir / "y.f64");
  const std::size_t n = y.size(), p = X.size() / n;
  std::vector<framekit::Column> cols;
  std::vector<std::string> names;
  for (std::size_t j = 0; j < p; ++j) {
    std::vector<double> c(n);
    for (std::size_t i = 0; i < n; ++i) c[i] = X[i * p + j];
    cols.push_back(framekit::Column::from_vector(c));
    names.push_back("f" + std::to_string(j));
  }
  const framekit::Frame df(std::move(cols), names);
  const fs::path work = dir / "ours";
  fs::create_directories(work);
  auto ctx = system::RundriverRuntimeContext::make(work.string(), "bench", work.string());
  auto model = std::make_shared<models::XGBoostModel>(ctx, std::nullopt, std::nullopt,
                                                      ValueMap{{"n_gpus", 0},
                                                               {"objective", "binary:logistic"},
                                                               {"num_classes", 2},
                                                               {"n_estimators", 100},
                                                               {"max_depth", 6},
                                                               {"learning_rate", 0.1},
                                                               {"tree_method", "hist"},
                                                               {"n_jobs", threads}});
  model->fit(df, framekit::NdArray::from_vector(y));
  // The training columns' types, which an experiment's final model keeps.
  ValueMap dtypes;
  for (const auto& name : names) dtypes.set(name, "float64");
  model->dtypes = Value::dict(std::move(dtypes));
  const std::shared_ptr<experiment::FinalModel> final_model = experiment::as_final_model(model);
  double best = 1e300;
  for (int run = 0; run < 3; ++run) {
    framekit::Frame rows = df;
    interpretation::ShapleyRequest r;
    r.model = final_model.get();
    r.classes = 2;
    r.labels = {"0", "1"};
    r.tmp_dir = work.string();
    r.experiment_id = "bench";
    const auto t0 = std::chrono::steady_clock::now();
    interpretation::run_preds_and_shapley(r, rows);
    best = std::min(best, bench_support::seconds_since(t0));
  }
  std::printf("shapley_files_seconds %.4f\n", best);
  return 0;
}
