// The "lightgbm" family's estimator (leaf-wise on the hist booster) against
// python3-xgboost's scikit-learn wrapper given the very parameters our
// mapping hands the booster (driven by compare_lgbm.sh).
//
//   lgbm_bench gen DIR ROWS             writes the inputs of the two tasks
//   lgbm_bench run DIR THREADS [TASK]   fits and predicts each task (or one),
//                                       prints "task fit_seconds predict_seconds
//                                       best_iteration", writes NAME_params.json
//                                       (the booster's parameters) and its
//                                       predictions NAME_pred_ours.f32
//
// Tasks: binary and multi (five classes), both ROWS x 50 with early stopping
// on a tenth as many rows. Files are raw float32, row-major, as xgb_bench's.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "vennelcore/core/pyjson.h"
#include "vennelcore/models/lightgbm/booster_plan.h"
#include "vennelcore/models/lightgbm/library_model.h"
#include "vennelcore/models/lightgbm/transcribe.h"

namespace {

namespace fs = std::filesystem;
using framekit::NdArray;
using vennelcore::core::Value;
using vennelcore::models::LgbLibraryModel;
using vennelcore::models::LgbTrainArgs;
using vennelcore::models::XgbEvalSet;
using vennelcore::models::XgbMatrix;

constexpr size_t kCols = 50;

struct Task {
  const char* name;
  size_t divisor;
  int classes;
  int n_estimators;
};

constexpr Task kTasks[] = {
    {.name = "binary", .divisor = 1, .classes = 2, .n_estimators = 100},
    {.name = "multi", .divisor = 1, .classes = 5, .n_estimators = 50},
};

#include "booster_bench_data.h"
  const framekit::Frame Xt = framekit::to_frame(matrix(read_f32(dir / (n + "_Xt.f32"))));
  // The engine's parameters of a lightgbm model, transcribed as a model does.
  Value map = Value::dict({{Value("num_classes"), Value(t.classes)},
                           {Value("n_estimators"), Value(t.n_estimators)},
                           {Value("learning_rate"), Value(0.1)},
                           {Value("grow_policy"), Value("lossguide")},
                           {Value("max_leaves"), Value(63)},
                           {Value("min_child_samples"), Value(20)},
                           {Value("random_state"), Value(0)},
                           {Value("n_jobs"), Value(threads)},
                           {Value("n_gpus"), Value(0)}});
  const auto tr = vennelcore::models::transcribe_lightgbm_params(
      map, {.default_lightgbm_max_bin = 256, .min_max_bin = 32});
  LgbLibraryModel est(tr.lightgbm_params, t.classes);
  LgbTrainArgs args;
  args.eval_set = XgbEvalSet{.X = Xv, .y = NdArray::from_vector(yv_raw)};
  args.early_stopping_rounds = 10;
  args.eval_metric = tr.eval_metric;

  auto t0 = std::chrono::steady_clock::now();
  est.fit(X, NdArray::from_vector(y_raw), args);
  const double fit_s = seconds_since(t0);
  t0 = std::chrono::steady_clock::now();
  const NdArray pred = est.predict_proba(Xt, {});
  const double predict_s = seconds_since(t0);

  // What the booster got, for the peer.
  const auto plan =
      vennelcore::models::lightgbm_booster_plan(est.record(), t.classes, tr.eval_metric, std::nullopt);
  Value p = plan.params.deep_copy();
  p.set("eval_metric", plan.eval_metric);
  p.set("base_score", est.estimator().attribute("base_score"));
  std::ofstream(dir / (n + "_params.json")) << vennelcore::core::py_json_dumps(p);
  auto values = pred.astype(framekit::DType::float32).values<float>();
  write_f32(dir / (n + "_pred_ours.f32"), std::vector<float>(values.begin(), values.end()));
  std::printf("%s %.4f %.4f %lld\n", t.name, fit_s, predict_s,
              static_cast<long long>(est.best_iteration().value_or(0)));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::cerr << "usage: lgbm_bench gen DIR ROWS | lgbm_bench run DIR THREADS [TASK]\n";
    return 2;
  }
  const std::string mode = argv[1];
  const fs::path dir = argv[2];
  const long value = std::stol(argv[3]);
  fs::create_directories(dir);
  std::uint64_t seed = 11;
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
