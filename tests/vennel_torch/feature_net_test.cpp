// The feature network of the library: its layers, the unseen code's
// embedding row zeroed, the penalty in the loss, and training that lowers
// the loss.
#include <gtest/gtest.h>

#include <cmath>

#include "vennelcore/models/networks/backend.h"

extern "C" vennelcore::models::net::NetBackend* vennel_torch_backend();

namespace {

namespace net = vennelcore::models::net;

net::FeatureNetSpec spec() {
  net::FeatureNetSpec s;
  s.numeric = 2;
  s.vocab_sizes = {4, 3};
  s.hidden = {8};
  s.n_features = 3;
  s.classes = 2;
  s.seed = 42;
  return s;
}

TEST(FeatureNet, LayersUnseenRowAndTraining) {
  auto& backend = *vennel_torch_backend();
  auto n = backend.build_features(spec(), net::RuntimeConfig{});
  EXPECT_EQ(n->summary(),
            (std::vector<std::string>{"numeric_input (2)", "numeric_bn (2)", "categorical_input_0 (1)",
                                      "embedding_0 (1, 5) [4x5]", "embedding_0_bn (5)", "categorical_input_1 (1)",
                                      "embedding_1 (1, 5) [3x5]", "embedding_1_bn (5)", "concatenate (12)",
                                      "dropout (12)", "dense_0 (8) elu, dropout 0.2", "bottleneck (3) elu, dropout 0.2",
                                      "output (1)"}));
  EXPECT_THROW(backend.build_features(net::FeatureNetSpec{}, net::RuntimeConfig{}), std::invalid_argument);
  // 64 rows: the class is the sign of the first number.
  std::vector<float> numeric, codes, y;
  for (int r = 0; r < 64; ++r) {
    const float a = std::sin(static_cast<float>(r) * 0.9f), b = std::cos(static_cast<float>(r) * 0.4f);
    numeric.insert(numeric.end(), {a, b});
    codes.insert(codes.end(), {static_cast<float>(1 + r % 3), static_cast<float>(1 + r % 2)});
    y.push_back(a > 0 ? 1.0f : 0.0f);
  }
  const net::FeatureBatch batch{.numeric = numeric.data(), .codes = codes.data(), .rows = 64, .y = y.data(), .ycols = 1};
  const double before = n->eval_loss(batch);
  EXPECT_NEAR(before, std::log(2.0), 0.35);
  n->set_lr(0.01);
  EXPECT_DOUBLE_EQ(n->lr(), 0.01);
  for (int step = 0; step < 300; ++step) n->train_batch(batch);
  EXPECT_LT(n->eval_loss(batch), 0.5 * before);
  const net::Tensor f = n->features(batch);
  EXPECT_EQ(f.shape, (std::vector<std::int64_t>{64, 3}));
  for (const float v : f.data) EXPECT_GE(v, -1.0f);  // ELU outputs
  // A row's features are the same alone as in the batch.
  for (std::int64_t r = 0; r < 64; ++r) {
    const net::FeatureBatch one{.numeric = numeric.data() + 2 * r, .codes = codes.data() + 2 * r, .rows = 1};
    const net::Tensor alone = n->features(one);
    for (std::int64_t k = 0; k < 3; ++k)
      EXPECT_EQ(alone.data.at(static_cast<std::size_t>(k)), f.data.at(static_cast<std::size_t>(3 * r + k))) << r;
  }
  // Row 0 of every embedding is zero afterwards, nothing else is.
  n->zero_unseen_codes();
  const net::WeightSet w = n->get_weights();
  const auto is_embedding = [](const net::Tensor& t, std::int64_t rows) {
    return t.shape == std::vector<std::int64_t>{rows, 5};
  };
  int seen = 0;
  for (const net::Tensor& t : w) {
    if (!is_embedding(t, 4) && !is_embedding(t, 3)) continue;
    ++seen;
    for (int k = 0; k < 5; ++k) EXPECT_EQ(t.data[static_cast<std::size_t>(k)], 0.0f);
    EXPECT_NE(t.data[5], 0.0f);
  }
  EXPECT_EQ(seen, 2);
  // The same seed builds the same weights.
  EXPECT_EQ(backend.build_features(spec(), net::RuntimeConfig{})->get_weights(),
            backend.build_features(spec(), net::RuntimeConfig{})->get_weights());
}

}  // namespace
