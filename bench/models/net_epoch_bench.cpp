// One training epoch of the network model's loop: 200,000 rows x 100
// features (a regression), hidden layers 500-500-500, batch 512, 8 threads.
// Prints the epoch's wall time and the share spent producing batches.
// compare_net_epoch.sh runs the same network in python3-torch beside it.
// Also printed, a roofline: the epoch's multiply-adds (forward 2, backward
// 4 flops each) over the single-thread sgemm rate of the OpenBLAS the
// network library multiplies with, measured at the hidden layers' shape, on
// one thread and on all eight with perfect scaling.
//
//   net_epoch_bench [rows] [threads]
#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "vennelcore/init.h"
#include "vennelcore/models/networks/callbacks.h"
#include "vennelcore/models/networks/generator.h"
#include "vennelcore/models/networks/loader.h"

namespace fk = framekit;
namespace vm = vennelcore::models;
namespace net = vennelcore::models::net;

namespace {

using Clock = std::chrono::steady_clock;

// Times every batch request of the stream it wraps.
class TimedStream final : public net::BatchStream {
 public:
  explicit TimedStream(net::BatchStream& s) : s_(s) {}
  net::Batch next() override {
    const auto t0 = Clock::now();
    net::Batch b = s_.next();
    seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    return b;
  }
  double seconds = 0;

 private:
  net::BatchStream& s_;
};

// Single-thread sgemm rate in flop/s of the process's OpenBLAS at
// (m x k) * (k x n), or 0 when that library is not loaded. Leaves OpenBLAS
// on `threads` threads afterwards.
double sgemm_rate(int m, int n, int k, int threads) {
  void* blas = ::dlopen("libopenblas.so.0", RTLD_NOW | RTLD_NOLOAD);
  if (!blas) return 0;
  using Gemm = void (*)(int, int, int, int, int, int, float, const float*, int, const float*, int, float, float*, int);
  using SetThreads = void (*)(int);
  const auto gemm = reinterpret_cast<Gemm>(::dlsym(blas, "cblas_sgemm"));
  const auto set = reinterpret_cast<SetThreads>(::dlsym(blas, "openblas_set_num_threads"));
  double rate = 0;
  if (gemm && set) {
    set(1);
    std::vector<float> a(static_cast<std::size_t>(m) * k, 0.5f), b(static_cast<std::size_t>(k) * n, 0.25f),
        c(static_cast<std::size_t>(m) * n);
    constexpr int kRowMajor = 101, kNoTrans = 111;
    const auto run = [&] { gemm(kRowMajor, kNoTrans, kNoTrans, m, n, k, 1, a.data(), k, b.data(), n, 0, c.data(), n); };
    run();
    const int reps = 50;
    const auto t0 = Clock::now();
    for (int r = 0; r < reps; ++r) run();
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    rate = 2.0 * m * n * k * reps / s;
    set(threads);
  }
  ::dlclose(blas);
  return rate;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t rows = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200000;
  const int threads = argc > 2 ? std::atoi(argv[2]) : 8;
  const std::size_t cols = 100;
  vennelcore::InitOptions o;
  o.use_redis = false;
  vennelcore::init(o);

  std::mt19937_64 gen(1);
  const auto uniform = [&gen] { return static_cast<double>(gen() >> 11) * (2.0 / 9007199254740992.0) - 1.0; };
  std::vector<double> X(rows * cols), y(rows);
  for (std::size_t r = 0; r < rows; ++r) {
    double s = 0;
    for (std::size_t c = 0; c < cols; ++c) {
      X[r * cols + c] = uniform();
      s += X[r * cols + c] * (c % 7 == 0 ? 1.0 : 0.1);
    }
    y[r] = s;
  }
  vm::NetTarget target;
  vm::TensorFlowDataGenerator g(fk::NdArray::from_vector(X, rows, cols), fk::NdArray::from_vector(y),
                                {.batch_size = 512,
                                 .shuffle = true,
                                 .target_transformer = &target,
                                 .chunk_size = 1000,
                                 .normalize = true,
                                 .is_train = true,
                                 .means = std::nullopt,
                                 .stds = std::nullopt,
                                 .weights = std::nullopt});
  net::NetSpec spec;
  spec.input_size = static_cast<std::int64_t>(cols);
  spec.layers = {500, 500, 500};
  spec.dropout_layers = {0, 0, 0, 0.5};
  net::RuntimeConfig config;
  config.intra_op_parallelism_threads = threads;
  config.inter_op_parallelism_threads = threads;
  auto n = vm::network_backend().build(spec, config);
  const std::int64_t steps =
      vm::calc_steps(g.shape.first, 512, static_cast<std::int64_t>(g.chunk_order.size()));
  auto stream = g.generate();
  TimedStream timed(*stream);
  const auto t0 = Clock::now();
  n->fit(timed, steps, 1, {}, nullptr, 0);
  const double total = std::chrono::duration<double>(Clock::now() - t0).count();
  std::printf("net_epoch: %zu rows x %zu, 500-500-500, batch 512, %d threads, %lld steps\n", rows, cols, threads,
              static_cast<long long>(steps));
  std::printf("epoch %.3f s, batch production %.3f s (%.1f %%)\n", total, timed.seconds,
              100.0 * timed.seconds / total);
  // Multiply-adds per row: every dense kernel, inputs x units.
  double madds = 0;
  std::int64_t in = spec.input_size;
  for (const std::int64_t units : spec.layers) {
    madds += static_cast<double>(in * units);
    in = units;
  }
  madds += static_cast<double>(in * spec.output_size);
  const double flops = 6.0 * madds * 512.0 * static_cast<double>(steps);
  if (const double rate = sgemm_rate(512, 500, 500, threads); rate > 0)
    std::printf("roofline: %.1f GFLOP per epoch, sgemm %.1f GFLOP/s on one thread: %.3f s on 1 thread, %.3f s on %d "
                "(epoch / roofline %.2f)\n",
                flops / 1e9, rate / 1e9, flops / rate, flops / rate / threads, threads,
                total / (flops / rate / threads));
  else
    std::printf("roofline: OpenBLAS is not the loaded BLAS, no sgemm rate measured\n");
  return 0;
}
