// The XGBoost estimator against the library's own Python wrapper on the same
// data with the same parameters (driven by compare_xgboost.sh).
//
//   xgb_bench gen DIR ROWS        writes the inputs of the three tasks
//   xgb_bench run DIR THREADS [TASK]  fits and predicts each task (or one), prints
//                                 "task fit_seconds predict_seconds" and
//                                 writes its predictions next to the inputs
//
// Tasks: binary (ROWS x 50, early stopping on a tenth as many rows), multi
// (five classes, ROWS/5 x 50), regression (ROWS/2 x 50). Files are raw
// float32, row-major: NAME_X.f32, NAME_y.f32, NAME_Xv.f32, NAME_yv.f32,
// NAME_Xt.f32, and our predictions NAME_pred_ours.f32.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "vennelcore/models/xgboost/estimator.h"

namespace {

namespace fs = std::filesystem;
using framekit::NdArray;
using vennelcore::core::Value;
using vennelcore::models::XgbEstimator;
using vennelcore::models::XgbFitArgs;
using vennelcore::models::XgbKind;
using vennelcore::models::XgbMatrix;

constexpr size_t kCols = 50;

struct Task {
  const char* name;
  XgbKind kind;
  size_t divisor;  // rows = ROWS / divisor
  int classes;     // 0 for regression
  int n_estimators;
};

constexpr Task kTasks[] = {
    {.name = "binary", .kind = XgbKind::classifier, .divisor = 1, .classes = 2, .n_estimators = 100},
    {.name = "multi", .kind = XgbKind::classifier, .divisor = 5, .classes = 5, .n_estimators = 50},
    {.name = "regression", .kind = XgbKind::regressor, .divisor = 2, .classes = 0, .n_estimators = 100},
};

#include "booster_bench_data.h"
  const auto Xt = XgbMatrix::from_array(matrix(read_f32(dir / (n + "_Xt.f32"))));
  const Value params = Value::dict({{Value("n_estimators"), Value(t.n_estimators)},
                                    {Value("max_depth"), Value(6)},
                                    {Value("learning_rate"), Value(0.1)},
                                    {Value("tree_method"), Value("hist")},
                                    {Value("n_jobs"), Value(threads)},
                                    {Value("random_state"), Value(0)}});
  XgbEstimator est(t.kind, params);
  XgbFitArgs args;
  args.eval_set.push_back({.X = Xv, .y = NdArray::from_vector(yv_raw)});
  args.early_stopping_rounds = 10;
  args.eval_metric = Value(t.classes == 2 ? "logloss" : t.classes > 2 ? "mlogloss" : "rmse");

  auto t0 = std::chrono::steady_clock::now();
  est.fit(X, NdArray::from_vector(y_raw), args);
  const double fit_s = seconds_since(t0);
  t0 = std::chrono::steady_clock::now();
  const NdArray pred = t.kind == XgbKind::classifier ? est.predict_proba(Xt) : est.predict(Xt);
  const double predict_s = seconds_since(t0);

  auto values = pred.values<float>();
  write_f32(dir / (n + "_pred_ours.f32"), std::vector<float>(values.begin(), values.end()));
  std::printf("%s %.4f %.4f %lld\n", t.name, fit_s, predict_s, static_cast<long long>(*est.best_iteration()));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::cerr << "usage: xgb_bench gen DIR ROWS | xgb_bench run DIR THREADS [TASK]\n";
    return 2;
  }
  const std::string mode = argv[1];
  const fs::path dir = argv[2];
  const long value = std::stol(argv[3]);
  fs::create_directories(dir);
  std::uint64_t seed = 1;
  const std::string only = argc == 5 ? argv[4] : "";
  for (const Task& t : kTasks) {
    if (!only.empty() && only != t.name) continue;
    if (mode == "gen") {
      generate(dir, t, static_cast<size_t>(value) / t.divisor, seed++);
    } else {
      run(dir, t, static_cast<int>(value));
    }
  }
  return 0;
}
