// The GLM's regularisation path against the same path walked with the
// library's own Python wrapper (driven by compare_glm_path.sh).
//
//   glm_path_bench gen DIR ROWS       writes the inputs (binary, ROWS x 50,
//                                     a tenth as many validation rows)
//   glm_path_bench run DIR THREADS    fits the path once, prints
//                                     "glm_path fit_seconds chosen_step" and
//                                     writes the coefficients next to the inputs
//
// Files are raw float32, row-major: X.f32, y.f32, Xv.f32, yv.f32; our
// coefficients coef_ours.f64.
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "vennelcore/config/log_seam.h"
#include "vennelcore/init.h"
#include "vennelcore/models/glm/model.h"

namespace {

namespace fs = std::filesystem;
namespace fk = framekit;
using vennelcore::core::Value;
using vennelcore::core::ValueMap;

// Generates a binary classification problem as raw files, then fits a GLM path on it and leaves
// the coefficients beside the inputs for comparison. Data passes from generate to run only through
// those files, whose row counts are recovered by dividing the value count by this constant, so the
// files must be regenerated when it changes. run also sets up the library in a temporary directory
// before it builds the model, and removes that directory at the end.
constexpr size_t kCols = 50;

struct SplitMix {
  std::uint64_t s;
  std::uint64_t next() {
    std::uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Keeps the top 53 bits, as many as a double's significand holds, and scales them into [0, 1);
  // 1.0 itself is never returned.
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  double normal() {
    // Box-Muller, using two uniforms per value and discarding the sine partner. Since uniform()
    // can be 0 but not 1, 1 - uniform() stays above 0 and the logarithm is finite.
    return std::sqrt(-2.0 * std::log(1.0 - uniform())) * std::cos(6.283185307179586 * uniform());
  }
};

void write_raw(const fs::path& p, const void* data, size_t bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
}

std::vector<double> read_f32(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::vector<float> v(fs::file_size(p) / sizeof(float));
  in.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(float)));
  // Widens to double, which holds every float exactly, so the values do not change.
  return {v.begin(), v.end()};
}

void generate(const fs::path& dir, size_t rows) {
  SplitMix rng{42};
  // The generator is captured by reference, so the validation rows continue the stream after the
  // training rows instead of repeating them.
  auto make = [&](size_t n, const char* xname, const char* yname) {
    std::vector<float> X(n * kCols), y(n);
    for (size_t i = 0; i < n; ++i) {
      double score = 0;
      for (size_t j = 0; j < kCols; ++j) {
        // Columns of different magnitudes: the scaling matters.
        const double x = rng.normal() * (1.0 + static_cast<double>(j % 5) * 10.0);
        // The standard deviations cycle through 1, 11, 21, 31 and 41. The file gets the value
        // rounded to float, while the score below uses the unrounded double.
        X[i * kCols + j] = static_cast<float>(x);
        // Only the first ten columns carry signal; the other forty are noise. The weight applies
        // to the scaled value, so column 4 contributes a spread of 0.08 * 41 = 3.28 and column 0
        // only 0.08.
        if (j < 10) score += (j % 2 ? -0.05 : 0.08) * x;
      }
      // The unit noise is added before the comparison, so rows near the threshold can fall on
      // either side.
      y[i] = score + rng.normal() > 0.3 ? 1.0f : 0.0f;
    }
    write_raw(dir / xname, X.data(), X.size() * sizeof(float));
    write_raw(dir / yname, y.data(), y.size() * sizeof(float));
  };
  make(rows, "X.f32", "y.f32");
  // Integer division: 1005 training rows give 100 validation rows, and fewer than 10 give none.
  make(rows / 10, "Xv.f32", "yv.f32");
}

fk::Frame frame(const std::vector<double>& v) {
  std::vector<std::string> names;
  for (size_t j = 0; j < kCols; ++j) names.push_back("f" + std::to_string(j));
  return fk::to_frame(fk::NdArray::from_vector(v, v.size() / kCols, kCols), names);
}

int run(const fs::path& dir, int threads) {
  std::string tmpl = (fs::temp_directory_path() / "vz_glm_bench_XXXXXX").string();
  // mkdtemp replaces the X characters in place, hence the mutable string, and returns a pointer
  // into it that is copied into the path.
  const fs::path work = ::mkdtemp(tmpl.data());
  // Set before init, so that lines sent to this sink during start-up are dropped as well.
  vennelcore::config::set_config_console_sink([](int, std::string_view) {});
  vennelcore::InitOptions o;
  o.environment = std::map<std::string, std::string>{{"TORVANE_DATA_DIRECTORY", work.string() + "/"}};
  o.working_dir = work;
  o.use_redis = false;
  vennelcore::init(o);
  vennelcore::models::register_glm_model();

  const fk::Frame X = frame(read_f32(dir / "X.f32"));
  const fk::NdArray y = fk::NdArray::from_vector(read_f32(dir / "y.f32"));
  const fk::Frame Xv = frame(read_f32(dir / "Xv.f32"));
  const fk::NdArray yv = fk::NdArray::from_vector(read_f32(dir / "yv.f32"));
  const auto ctx = vennelcore::system::RundriverRuntimeContext::make(work.string(), "bench", work.string());
  vennelcore::models::GLMModel m(ctx, std::nullopt, std::nullopt,
                                 ValueMap{{"n_gpus", 0},
                                          {"num_classes", 2},
                                          {"objective", "binary:logistic"},
                                          {"reg_lambda", 1.0},
                                          {"reg_alpha", 0.5},
                                          {"n_lambda", 10},
                                          {"min_lambda_fraction", 1e-4},
                                          {"tolerance", 1e-4},
                                          {"n_estimators", 20},
                                          {"n_jobs", threads},
                                          {"random_state", 0}});
  vennelcore::models::FitArgs args;
  args.eval_set = std::vector<vennelcore::models::EvalPair>{{.X = Xv, .y = yv}};
  args.early_stopping_rounds = Value(5);
  args.eval_metric = Value("logloss");
  // Loading the files and constructing the model are already done here, so the time covers fit
  // alone.
  const auto t0 = std::chrono::steady_clock::now();
  m.fit(X, y, args);
  const double fit_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const std::vector<double> coef = m.coef_();
  write_raw(dir / "coef_ours.f64", coef.data(), coef.size() * sizeof(double));
  // Prints -1 when the model holds no chosen step.
  std::cout << "glm_path " << fit_s << " " << m.optimal_ilambda.value_or(-1) << std::endl;
  fs::remove_all(work);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "gen") {
    fs::create_directories(argv[2]);
    generate(argv[2], std::stoul(argv[3]));
    return 0;
  }
  if (argc >= 4 && std::string(argv[1]) == "run") return run(argv[2], std::atoi(argv[3]));
  std::cerr << "usage: glm_path_bench gen DIR ROWS | run DIR THREADS\n";
  return 2;
}
