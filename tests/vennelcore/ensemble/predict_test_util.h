#pragma once
// Shared scaffolding of the ensemble tests: an engine started on a fresh
// directory with the program's wiring, small seeded frames, and fold models
// fitted here and kept as the bytes of their model files.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vennelcore/core/rng_numpy.h"
#include "ensemble_test_util.h"
#include "vennelcore/engine_test.h"
#include "vennelcore/experiment/final/model_store.h"
#include "vennelcore/init_wiring.h"
#include "vennelcore/models/xgboost/model.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/system/runtime_context.h"

namespace vennelcore::ensemble::predict_testing {

namespace fk = framekit;

class EnsembleTest : public test_support::EngineTest {
 protected:
  explicit EnsembleTest(std::string prefix) : EngineTest(std::move(prefix)) {}
  void SetUp() override {
    EngineTest::SetUp();
    install_engine_wiring();
    // The wiring registers the real model families; the stand-in family the
    // other ensemble tests fit keeps its place.
    testing::register_mean_model();
    work_ = dir_ / "work";
    std::filesystem::create_directories(work_);
    context_ = system::RundriverRuntimeContext::make(work_.string(), "exp1", work_.string());
  }

  // Files in the working directory but the pools' diagnostics, the
  // captured output of tasks and the experiment's logs.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(work_)) {
      const std::string name = e.path().filename().string();
      const bool output = name.ends_with(".stdout") || name.ends_with(".stderr") || name.ends_with(".stack");
      const bool log = name.rfind("vennel_experiment_", 0) == 0;
      if (name.rfind("pool_diagnostics_", 0) != 0 && !output && !log && !testing::is_fold_index_file(name))
        out.push_back(name);
    }
    return out;
  }

  std::filesystem::path work_;
  std::shared_ptr<system::RundriverRuntimeContext> context_;
};

// A setting changed for the scope's life.
class Setting {
 public:
  Setting(std::string key, Value v) : key_(std::move(key)), saved_(config::config().get(key_)) {
    config::config().set(key_, std::move(v));
  }
  ~Setting() { config::config().set(key_, saved_); }
  Setting(const Setting&) = delete;
  Setting& operator=(const Setting&) = delete;

 private:
  std::string key_;
  Value saved_;
};

// n rows of three float features; the target of class k (k classes, or a
// regression for k = 1) depends on f0 and f1.
struct Data {
  fk::Frame X;
  fk::NdArray y;
};

inline Data make_data(std::size_t n, std::int64_t k, std::uint32_t seed = 7) {
  core::RandomState rs(seed);
  std::vector<float> f(n * 3);
  std::vector<double> y(n);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < 3; ++j) f[i * 3 + j] = static_cast<float>(rs.random_sample() * 2 - 1);
    const double s = f[i * 3] + 0.5 * f[i * 3 + 1] + 0.3 * (rs.random_sample() - 0.5);
    if (k == 1)
      y[i] = s;
    else if (k == 2)
      y[i] = s > 0 ? 1 : 0;
    else
      y[i] =
          std::min<double>(static_cast<double>(k - 1), std::floor((s + 1.5) / 3.0 * static_cast<double>(k)));
  }
  return {fk::to_frame(fk::NdArray::from_vector(f, n, 3), {"f0", "f1", "f2"}), fk::NdArray::from_vector(y)};
}

inline ValueMap xgb_params(std::int64_t k, std::int64_t seed, std::int64_t n_estimators = 8) {
  const char* objective = k == 1 ? "reg:squarederror" : (k == 2 ? "binary:logistic" : "multi:softprob");
  return {{"objective", objective},
          {"num_classes", k},
          {"n_estimators", n_estimators},
          {"max_depth", 3},
          {"learning_rate", 0.3},
          {"random_state", seed},
          {"n_jobs", 1},
          {"n_gpus", 0}};
}

// A fitted XGBoost model on the given rows.
inline std::shared_ptr<models::XGBoostModel> fit_xgb(
    const std::shared_ptr<system::RundriverRuntimeContext>& ctx, const fk::Frame& X, const fk::NdArray& y,
    std::int64_t k, std::int64_t seed, std::int64_t n_estimators = 8) {
  auto m = std::make_shared<models::XGBoostModel>(ctx, std::nullopt, std::nullopt,
                                                  xgb_params(k, seed, n_estimators));
  m->fit(X, y);
  return m;
}

// The model's stored file, byte for byte.
inline std::string model_bytes(models::MainModel& m, const std::filesystem::path& scratch) {
  const std::string p = (scratch / "bytes.tmp").string();
  experiment::save_model_file(m, p);
  std::string b = storage::read_file_bytes(p);
  std::filesystem::remove(p);
  return b;
}

}  // namespace vennelcore::ensemble::predict_testing
