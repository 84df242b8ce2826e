// The stacked fit of three XGBoost base models on five folds against the
// same fits through the peer's cross_val_predict (driven by
// compare_stacked_fit.sh).
//
//   stacked_fit_bench gen DIR ROWS COLS   writes a seeded binary problem
//   stacked_fit_bench run DIR             fits the base models in the stacking
//                                         pools, prints "fit seconds", the
//                                         threads of one fit ("n_jobs") and
//                                         the out-of-fold accuracy
//   stacked_fit_bench predict DIR ROWS    fits the stacked ensemble (average
//                                         meta learner), writes its 15 fold
//                                         boosters as DIR/booster_M_F.json and
//                                         ROWS new seeded rows as Xp.f64, then
//                                         prints "predict seconds" of
//                                         predict_proba on them (on the
//                                         threads of one fit, "n_jobs") and writes
//                                         p(class 1) as pred.f64
//
// Files are raw float64, row-major: X.f64 (ROWS x COLS), y.f64. The program
// is also its own workers' program.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "vennelcore/config/config.h"
#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/ensemble/base/stacked_base_models.h"
#include "vennelcore/ensemble/meta/average_model.h"
#include "vennelcore/ensemble/stack/stacked_ensemble.h"
#include "vennelcore/models/xgboost/model.h"
#include "vennelcore/init.h"
#include "vennelcore/init_wiring.h"
#include "vennelcore/models/base/catalogue.h"
#include "vennelcore/pools/launcher.h"
#include "vennelcore/pools/thread_budget.h"
#include "vennelcore/pools/worker.h"
#include "vennelcore/system/process_setup.h"
#include "vennelcore/utils/thread_counts.h"

namespace {

namespace fs = std::filesystem;
namespace fk = framekit;

void write(const fs::path& p, const std::vector<double>& v) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(double)));
}

std::vector<double> read(const fs::path& p) {
  std::vector<double> v(fs::file_size(p) / sizeof(double));
  std::ifstream in(p, std::ios::binary);
  in.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(double)));
  return v;
}

// Seeded rows of a binary problem whose log-odds depend on the first eight columns.
void draw(std::uint32_t seed, std::size_t rows, std::size_t cols, std::vector<double>& X, std::vector<double>& y) {
  vennelcore::core::RandomState rs(seed);
  X.assign(rows * cols, 0.0);
  y.assign(rows, 0.0);
  for (std::size_t i = 0; i < rows; ++i) {
    double z = 0;
    for (std::size_t j = 0; j < cols; ++j) {
      const double v = rs.standard_normal();
      X[i * cols + j] = v;
      if (j < 8) z += (j % 2 ? -0.6 : 0.8) * v + (j == 0 ? 0.5 * v * v : 0.0);
    }
    y[i] = rs.random_sample() < 1.0 / (1.0 + std::exp(-z)) ? 1.0 : 0.0;
  }
}

int gen(const fs::path& dir, std::size_t rows, std::size_t cols) {
  std::vector<double> X, y;
  draw(0, rows, cols, X, y);
  write(dir / "X.f64", X);
  write(dir / "y.f64", y);
  std::ofstream(dir / "shape.txt") << rows << " " << cols << "\n";
  return 0;
}

fk::Frame to_frame(const std::vector<double>& X, std::size_t rows, std::size_t cols) {
  fk::Frame frame;
  for (std::size_t j = 0; j < cols; ++j) {
    std::vector<double> c(rows);
    for (std::size_t i = 0; i < rows; ++i) c[i] = X[i * cols + j];
    frame.set_column("f" + std::to_string(j), fk::Column::from_vector(c));
  }
  return frame;
}

// The engine started on DIR/work, and the three base models of both modes.
struct Setup {
  std::shared_ptr<vennelcore::system::RundriverRuntimeContext> context;
  std::vector<std::shared_ptr<vennelcore::models::MainModel>> models;
};

Setup start(const fs::path& dir) {
  const fs::path work = dir / "work";
  fs::create_directories(work);
  vennelcore::InitOptions o;
  o.use_redis = false;
  o.working_dir = work;
  vennelcore::init(o);
  Setup s;
  s.context = vennelcore::system::RundriverRuntimeContext::make(work.string(), "bench", work.string());
  for (const std::int64_t depth : {4, 6, 8}) {
    vennelcore::ValueMap p{{"booster", "gbtree"},  {"n_estimators", 100},   {"max_depth", depth},
                           {"learning_rate", 0.1}, {"tree_method", "hist"}, {"objective", "binary:logistic"},
                           {"n_gpus", 0},          {"num_classes", 2}};
    auto m = vennelcore::models::make_model("XGBoostModel", s.context, std::nullopt, std::nullopt, p);
    m->num_classes = 2;
    s.models.push_back(std::move(m));
  }
  return s;
}

// The threads of one fit of the base models on the training rows.
int fit_threads(std::size_t rows, std::size_t cols) {
  return vennelcore::utils::optimal_nthreads_xgb(
      {static_cast<std::int64_t>(rows), static_cast<std::int64_t>(cols + 1)});
}

vennelcore::logging::LoggerArg bench_logger() {
  return getenv("BENCH_LOG") ? vennelcore::logging::LoggerArg() : vennelcore::logging::LoggerArg::discard();
}

int run(const fs::path& dir) {
  std::size_t rows = 0, cols = 0;
  std::ifstream(dir / "shape.txt") >> rows >> cols;
  const std::vector<double> X = read(dir / "X.f64");
  const std::vector<double> y = read(dir / "y.f64");
  const Setup setup = start(dir);
  fk::Frame frame = to_frame(X, rows, cols);
  vennelcore::ensemble::StackedBaseModels b({.models = setup.models,
                                             .context = setup.context,
                                             .num_folds = 5,
                                             .seed = 1234,
                                             .num_classes = 2,
                                             .target = "target",
                                             .labels = std::vector<std::string>{"0.0", "1.0"}});
  const auto t0 = std::chrono::steady_clock::now();
  const auto r = b.fit_transform(frame, fk::NdArray::from_vector(y), std::nullopt, bench_logger());
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::size_t right = 0;
  for (std::size_t i = 0; i < rows; ++i) right += (r.pred.get(i, 0) > 0.5) == (y[i] > 0.5);
  std::printf("fit %.4f\n", secs);
  std::printf("n_jobs %d\n", fit_threads(rows, cols));
  std::printf("accuracy %.4f\n", static_cast<double>(right) / static_cast<double>(rows));
  return 0;
}

int predict(const fs::path& dir, std::size_t pred_rows) {
  std::size_t rows = 0, cols = 0;
  std::ifstream(dir / "shape.txt") >> rows >> cols;
  const std::vector<double> X = read(dir / "X.f64");
  const std::vector<double> y = read(dir / "y.f64");
  const Setup setup = start(dir);
  vennelcore::ensemble::StackedEnsemble e(
      {.base_models = setup.models,
       .context = setup.context,
       .meta_model = std::make_shared<vennelcore::ensemble::AverageModel>(setup.context, 2),
       .num_folds = 5,
       .seed = 1234,
       .num_classes = 2,
       .target = "target",
       .logger = bench_logger()});
  fk::Frame train = to_frame(X, rows, cols);
  e.fit(train, fk::NdArray::from_vector(y));
  for (const auto& [key, bytes] : e.base_models->fitted_cv_models_pickled_bytes) {
    auto fm = std::dynamic_pointer_cast<vennelcore::models::XGBoostModel>(
        vennelcore::ensemble::load_fold_model(bytes, setup.context));
    std::ofstream(dir / ("booster_" + std::to_string(key.model) + "_" + std::to_string(key.fold) + ".json"),
                  std::ios::binary)
        << fm->get_xgb_model()->xgb_booster().save_raw("json");
  }
  std::vector<double> Xp, yp;
  draw(1, pred_rows, cols, Xp, yp);
  write(dir / "Xp.f64", Xp);
  const fk::Frame frame = to_frame(Xp, pred_rows, cols);
  // The peer's boosters predict on the threads of one fit: ours get the
  // same budget.
  const int n_jobs = fit_threads(rows, cols);
  const auto t0 = std::chrono::steady_clock::now();
  fk::NdArray p;
  {
    const vennelcore::pools::ThreadBudget budget(vennelcore::pools::ThreadShare{n_jobs});
    p = e.predict_proba(&frame);
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::vector<double> p1(pred_rows);
  // Binary probabilities may come as p(class 1) alone.
  for (std::size_t i = 0; i < pred_rows; ++i) p1[i] = p.ndim() == 1 ? p.get(i) : p.get(i, 1);
  write(dir / "pred.f64", p1);
  std::printf("predict %.4f\n", secs);
  std::printf("n_jobs %d\n", n_jobs);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  vennelcore::system::setup_process(argc, argv);
  vennelcore::pools::set_worker_program("/proc/self/exe");
  vennelcore::install_engine_wiring();
  if (argc >= 2 && std::string_view(argv[1]) == vennelcore::pools::kWorkerCommand) {
    int fd = vennelcore::pools::kWorkerFd;
    if (argc >= 4 && std::string_view(argv[2]) == "--fd") fd = std::atoi(argv[3]);
    return vennelcore::pools::worker_main(fd);
  }
  if (argc == 5 && std::string_view(argv[1]) == "gen")
    return gen(argv[2], std::stoul(argv[3]), std::stoul(argv[4]));
  if (argc == 3 && std::string_view(argv[1]) == "run") return run(argv[2]);
  if (argc == 4 && std::string_view(argv[1]) == "predict") return predict(argv[2], std::stoul(argv[3]));
  std::fprintf(stderr, "usage: stacked_fit_bench gen DIR ROWS COLS | run DIR | predict DIR ROWS\n");
  return 2;
}
