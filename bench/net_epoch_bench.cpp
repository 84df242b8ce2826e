// One training epoch of the network model's loop: 200,000 rows x 100
// features (a regression), hidden layers 500-500-500, batch 512, 8 threads.
// Prints the epoch's wall time and the share spent producing batches.
// python3-torch is not installed here, so no peer runs beside it; the
// program prints our figures only.
//
//   net_epoch_bench [rows]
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

}  // namespace

int main(int argc, char** argv) {
  const std::size_t rows = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200000;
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
  config.intra_op_parallelism_threads = 8;
  config.inter_op_parallelism_threads = 8;
  auto n = vm::network_backend().build(spec, config);
  const std::int64_t steps =
      vm::calc_steps(g.shape.first, 512, static_cast<std::int64_t>(g.chunk_order.size()));
  auto stream = g.generate();
  TimedStream timed(*stream);
  const auto t0 = Clock::now();
  n->fit(timed, steps, 1, {}, nullptr, 0);
  const double total = std::chrono::duration<double>(Clock::now() - t0).count();
  std::printf("net_epoch: %zu rows x %zu, 500-500-500, batch 512, 8 threads, %lld steps\n", rows, cols,
              static_cast<long long>(steps));
  std::printf("epoch %.3f s, batch production %.3f s (%.1f %%)\n", total, timed.seconds,
              100.0 * timed.seconds / total);
  std::printf("peer (python3-torch) not run: not installed on this host\n");
  return 0;
}
