// Training and prediction speed of the one-dimensional convolutional text
// network with its default sizes (131072 x 256 word embedding, 128
// filters of width 3 over 128 tokens, dense 128, one sigmoid unit): batches
// of 32 random token rows, on the given thread count. Prints the time per
// training step and per predicted row, and the epoch time they imply for
// 100,000 texts. compare_text_networks.sh runs the same network in
// python3-torch beside it; also printed, a roofline of the step's
// multiply-adds (forward 2, backward 4 flops each) plus Adam's pass over every weight (the dense embedding gradient makes
// each step touch all 33.5M embedding values) at the measured single-thread
// memory bandwidth.
//
//   text_networks_bench [steps] [threads] [embedding rows]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "vennelcore/init.h"
#include "vennelcore/models/networks/loader.h"

namespace net = vennelcore::models::net;
namespace vm = vennelcore::models;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Bytes per second of a large copy on one thread.
double copy_bandwidth() {
  std::vector<float> a(32u << 20, 1.0f), b(32u << 20);
  std::memcpy(b.data(), a.data(), a.size() * sizeof(float));
  const auto t0 = Clock::now();
  const int reps = 5;
  for (int r = 0; r < reps; ++r) std::memcpy(b.data(), a.data(), a.size() * sizeof(float));
  return 2.0 * static_cast<double>(a.size() * sizeof(float)) * reps / seconds_since(t0);
}

}  // namespace

int main(int argc, char** argv) {
  const int steps = argc > 1 ? std::atoi(argv[1]) : 50;
  const int threads = argc > 2 ? std::atoi(argv[2]) : 8;
  const std::int64_t nwords = argc > 3 ? std::atoll(argv[3]) : 131072;
  vennelcore::InitOptions o;
  o.use_redis = false;
  vennelcore::init(o);

  net::TextNetSpec s;
  s.padding_lengths = {128};
  s.embedding_nwords = {nwords};
  s.embedding_sizes = {256};
  s.spatial_dropouts = {0.2};
  s.conv_filters = {128};
  s.conv_kernels = {3};
  s.filters = {128};
  s.activations = {"relu"};
  s.dropouts = {0.3};
  s.num_classes = 2;
  net::RuntimeConfig config;
  config.intra_op_parallelism_threads = threads;
  config.inter_op_parallelism_threads = threads;
  auto n = vm::network_backend().build_text(s, config);

  constexpr std::int64_t kBatch = 32, kLen = 128;
  std::mt19937 gen(3);
  std::uniform_int_distribution<std::int32_t> word(1, static_cast<std::int32_t>(nwords - 1));
  std::vector<std::int32_t> tokens(kBatch * kLen);
  std::vector<float> y(kBatch);
  for (auto& t : tokens) t = word(gen);
  for (std::size_t i = 0; i < y.size(); ++i) y[i] = static_cast<float>(i % 2);
  const net::TokenBatch b{.tokens = {tokens.data()}, .rows = kBatch, .y = y.data(), .ycols = 1};

  n->train_batch(b);
  auto t0 = Clock::now();
  for (int i = 0; i < steps; ++i) n->train_batch(b);
  const double step = seconds_since(t0) / steps;
  t0 = Clock::now();
  for (int i = 0; i < steps; ++i) (void)n->predict(b);
  const double predict_row = seconds_since(t0) / steps / kBatch;

  // Multiply-adds per row: the convolution and the dense layers.
  const double madds = 126.0 * 128 * 256 * 3 + 128.0 * 128 + 128;
  const double params = static_cast<double>(nwords) * 256 + 128.0 * 256 * 3 + 128 + 128.0 * 128 + 128 + 129;
  // Adam reads and writes weight, gradient and both moments: about 7 float passes.
  const double adam_bytes = 7.0 * 4.0 * params;
  const double bw = copy_bandwidth();
  const double flops_step = 6.0 * madds * kBatch;
  const double steps_per_epoch = 100000.0 / kBatch;
  std::printf("text_networks: CNN1D defaults, batch 32, %d threads, %d steps\n", threads, steps);
  std::printf("train step %.2f ms (epoch of 100,000 texts: %.1f s); prediction %.1f us per row (%.0f rows/s)\n",
              step * 1e3, step * steps_per_epoch, predict_row * 1e6, 1.0 / predict_row);
  std::printf("roofline per step: %.2f GFLOP, Adam %.0f MB at %.1f GB/s single-thread copy = %.2f ms memory bound\n",
              flops_step / 1e9, adam_bytes / 1e6, bw / 1e9, adam_bytes / bw * 1e3);
  return 0;
}
