// The network library on its own: layer names and the stored weight layout,
// the initialisers' spread, activations and batch normalisation in
// evaluation mode, and single training steps whose results are worked out
// by hand (plain squared error, the orthogonality penalty and its gate) or
// by python3-torch on fixed weights (evaluation before and after one Adam
// step, the weights and running statistics after it).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "test_paths.h"
#include "vennelcore/models/networks/backend.h"

extern "C" vennelcore::models::net::NetBackend* vennel_torch_backend();

namespace {

namespace net = vennelcore::models::net;

// Serves the same batch for ever.
class OneBatch final : public net::BatchStream {
 public:
  OneBatch(std::vector<float> X, std::int64_t cols, std::vector<float> y, std::int64_t ycols)
      : X_(std::move(X)), y_(std::move(y)), cols_(cols), ycols_(ycols) {}
  net::Batch next() override {
    return net::Batch{.X = X_.data(),
                      .rows = static_cast<std::int64_t>(X_.size()) / cols_,
                      .cols = cols_,
                      .y = y_.empty() ? nullptr : y_.data(),
                      .ycols = ycols_,
                      .weights = nullptr};
  }

 private:
  std::vector<float> X_, y_;
  std::int64_t cols_, ycols_;
};

net::NetSpec linear_spec(std::int64_t in, std::int64_t out) {
  net::NetSpec s;
  s.input_size = in;
  s.output_size = out;
  s.layers = {};
  s.dropout_layers = {0.0};
  s.optimizer = "SGD";
  return s;
}

net::Tensor t2(std::int64_t r, std::int64_t c, std::vector<float> d) {
  return net::Tensor{.shape = {r, c}, .data = std::move(d)};
}
net::Tensor t1(std::vector<float> d) {
  const auto n = static_cast<std::int64_t>(d.size());
  return net::Tensor{.shape = {n}, .data = std::move(d)};
}

std::vector<float> kernel_after_one_step(net::NetSpec spec, std::vector<float> x, std::vector<float> y,
                                         std::vector<float> kernel) {
  auto n = vennel_torch_backend()->build(spec, {});
  const auto in = spec.input_size;
  EXPECT_TRUE(n->weights_from_dict({{"output_dense", {t2(in, 1, std::move(kernel)), t1({0})}}}).empty());
  OneBatch b(std::move(x), in, std::move(y), 1);
  n->fit(b, 1, 1, {}, nullptr, 0);
  for (const auto& [name, arrays] : n->weights_to_dict())
    if (name == "output_dense") return arrays.at(0).data;
  return {};
}

TEST(TorchNet, DefaultLayersAndStoredLayout) {
  net::NetSpec s;
  s.input_size = 7;
  s.layers = {500, 500, 500};
  s.dropout_layers = {0, 0, 0, 0.5};
  auto n = vennel_torch_backend()->build(s, {});
  EXPECT_EQ(n->layer_names(),
            (std::vector<std::string>{"input", "layer_0_dense", "layer_0_bn", "layer_0_act", "layer_1_dense",
                                      "layer_1_bn", "layer_1_act", "layer_2_dense", "layer_2_bn", "layer_2_act",
                                      "layer_2_dropout", "output_dense", "output"}));
  const net::WeightDict d = n->weights_to_dict();
  EXPECT_EQ(d[1].second.at(0).shape, (std::vector<std::int64_t>{7, 500}));  // inputs x units
  EXPECT_EQ(d[1].second.at(1).data, std::vector<float>(500, 0.0f));        // biases start at 0
  EXPECT_EQ(d[2].second.size(), 4u);                                       // gamma, beta, mean, variance
  EXPECT_EQ(d[11].second.at(0).shape, (std::vector<std::int64_t>{500, 1}));
  // A weight set is the dictionary's arrays in layer order.
  std::size_t arrays = 0;
  for (const auto& [name, a] : d) arrays += a.size();
  EXPECT_EQ(n->get_weights().size(), arrays);
  EXPECT_THROW(vennel_torch_backend()->build(linear_spec(2, 0), {}), std::invalid_argument);

  // Wide, attention and PReLU add their own layers and weights.
  s.add_wide = true;
  s.add_attention = true;
  s.activation = "prelu";
  s.skip_conn = "full";
  s.layers = {7, 7};
  s.dropout_layers = {0.1, 0, 0};
  auto w = vennel_torch_backend()->build(s, {});
  const std::vector<std::string> names = w->layer_names();
  for (const char* expect : {"input_attention_probs1", "layer_input_attn1_act", "input_attention_probs4",
                             "input_attention_mul", "input_dropout", "layer_1_add", "deep_n_wide_concat"})
    EXPECT_NE(std::find(names.begin(), names.end(), expect), names.end()) << expect;
  for (const auto& [name, a] : w->weights_to_dict()) {
    if (name == "layer_0_act") {
      EXPECT_EQ(a.at(0).data, std::vector<float>(7, 0.0f));  // alpha starts at 0
    }
    if (name == "output_dense") {
      EXPECT_EQ(a.at(0).shape, (std::vector<std::int64_t>{14, 1}));
    }
  }
}

TEST(TorchNet, TruncatedNormalInitialisers) {
  struct Case {
    const char* activation;
    double stddev;  // of the untruncated normal
  };
  // 400 inputs, 300 units.
  const Case cases[] = {{"relu", std::sqrt(2.0 / 400)}, {"tanh", std::sqrt(1.0 / 350)}, {"selu", std::sqrt(1.0 / 400)}};
  for (const Case& c : cases) {
    net::NetSpec s = linear_spec(400, 1);
    s.layers = {300};
    s.dropout_layers = {0, 0};
    s.activation = c.activation;
    const net::WeightDict d = vennel_torch_backend()->build(s, {})->weights_to_dict();
    const std::vector<float>& k = d[1].second.at(0).data;
    double mean = 0, sq = 0, peak = 0;
    for (const float v : k) {
      mean += v;
      sq += static_cast<double>(v) * v;
      peak = std::max(peak, std::abs(static_cast<double>(v)));
    }
    mean /= static_cast<double>(k.size());
    const double sd = std::sqrt(sq / static_cast<double>(k.size()));
    EXPECT_NEAR(mean, 0, 0.01 * c.stddev) << c.activation;
    EXPECT_NEAR(sd / c.stddev, 1.0, 0.01) << c.activation;
    const double cut = 2 * c.stddev / 0.87962566103423978;
    EXPECT_LE(peak, cut * 1.0001) << c.activation;
  }
  // The same seed builds the same kernels.
  net::NetSpec s = linear_spec(5, 1);
  EXPECT_EQ(vennel_torch_backend()->build(s, {})->get_weights(), vennel_torch_backend()->build(s, {})->get_weights());
  s.random_state = 43;
  EXPECT_NE(vennel_torch_backend()->build(s, {})->get_weights(), vennel_torch_backend()->build(linear_spec(5, 1), {})->get_weights());
}

TEST(TorchNet, ARowsOutputsAreTheSameHoweverItIsBatched) {
  // Two hidden layers of 200 on 37 inputs: scored in one batch of 300, about
  // half the rows differed from the same row alone by a float32 ulp.
  net::NetSpec s = linear_spec(37, 1);
  s.layers = {200, 200};
  s.dropout_layers = {0, 0, 0};
  auto n = vennel_torch_backend()->build(s, {});
  std::vector<float> X;
  for (int i = 0; i < 300 * 37; ++i) X.push_back(std::sin(static_cast<float>(i) * 0.37f) * 3.0f);
  OneBatch all(X, 37, {}, 0);
  const net::Tensor batched = n->predict(all, 1);
  ASSERT_EQ(batched.data.size(), 300u);
  int differ = 0;
  for (std::size_t r = 0; r < 300; ++r) {
    OneBatch one(std::vector<float>(X.begin() + static_cast<std::ptrdiff_t>(37 * r),
                                    X.begin() + static_cast<std::ptrdiff_t>(37 * (r + 1))),
                 37, {}, 0);
    differ += n->predict(one, 1).data.at(0) != batched.data[r];
  }
  EXPECT_EQ(differ, 0);
  // So are they in another batch, and in batches of a stream.
  OneBatch tail(std::vector<float>(X.begin() + 37 * 100, X.end()), 37, {}, 0);
  const net::Tensor later = n->predict(tail, 1);
  EXPECT_TRUE(std::equal(later.data.begin(), later.data.end(), batched.data.begin() + 100));
}

TEST(TorchNet, ActivationsAndBatchNormInEvaluation) {
  // One hidden unit on one input: kernel 1, bias 0; BN gamma 2, beta 1,
  // mean 0.5, variance 3.999 (so the spread is 2); the output passes the
  // activation through with kernel 1.
  struct Case {
    const char* activation;
    float x;
    float expect;
  };
  const auto bn = [](float x) { return 2.0f * (x - 0.5f) / 2.0f + 1.0f; };
  const Case cases[] = {{"hard_sigmoid", 1.0f, std::clamp(0.2f * bn(1.0f) + 0.5f, 0.0f, 1.0f)},
                        {"hard_sigmoid", 20.0f, 1.0f},
                        {"hard_sigmoid", -20.0f, 0.0f},
                        {"linear", 3.0f, bn(3.0f)},
                        {"leaky_relu", -5.0f, 0.1f * bn(-5.0f)},
                        {"prelu", -5.0f, 0.25f * bn(-5.0f)},
                        {"prelu", 5.0f, bn(5.0f)}};
  for (const Case& c : cases) {
    net::NetSpec s = linear_spec(1, 1);
    s.layers = {1};
    s.dropout_layers = {0, 0};
    s.activation = c.activation;
    auto n = vennel_torch_backend()->build(s, {});
    net::WeightDict d{{"layer_0_dense", {t2(1, 1, {1}), t1({0})}},
                      {"layer_0_bn", {t1({2}), t1({1}), t1({0.5f}), t1({3.999f})}},
                      {"output_dense", {t2(1, 1, {1}), t1({0})}}};
    if (std::string(c.activation) == "prelu") d.push_back({"layer_0_act", {t1({0.25f})}});
    ASSERT_TRUE(n->weights_from_dict(d).empty());
    OneBatch b({c.x}, 1, {}, 0);
    EXPECT_NEAR(n->predict(b, 1).data.at(0), c.expect, 1e-5) << c.activation << " " << c.x;
  }
  // A dictionary entry of other shapes is skipped and named.
  auto n = vennel_torch_backend()->build(linear_spec(2, 1), {});
  EXPECT_EQ(n->weights_from_dict({{"output_dense", {t2(3, 1, {1, 2, 3}), t1({0})}}, {"nowhere", {}}}),
            std::vector<std::string>{"output_dense"});
}

TEST(TorchNet, OneTrainingStepByHand) {
  // Squared error: x (1, 2), kernel (0.5, 0.25), y 2: out 1, dL/dk = -2x.
  net::NetSpec s = linear_spec(2, 1);
  s.lr = 0.1;
  const std::vector<float> k = kernel_after_one_step(s, {1, 2}, {2}, {0.5f, 0.25f});
  EXPECT_NEAR(k.at(0), 0.7f, 1e-6);
  EXPECT_NEAR(k.at(1), 0.65f, 1e-6);

  // The orthogonality penalty alone (zero input, zero error): kernel (1, 2)
  // has the Gram matrix [[1, 2], [2, 4]]; its gradient 4 alpha (G off the
  // diagonal) K is alpha (16, 8).
  net::NetSpec o = linear_spec(2, 1);
  o.lr = 0.01;
  o.ort_loss = 0.5;
  const std::vector<float> ko = kernel_after_one_step(o, {0, 0}, {0}, {1, 2});
  EXPECT_NEAR(ko.at(0), 0.92f, 1e-6);
  EXPECT_NEAR(ko.at(1), 1.96f, 1e-6);
  // Gated by tau: a penalty (4) not above tau moves nothing.
  o.ort_loss_tau = 4.0;
  EXPECT_EQ(kernel_after_one_step(o, {0, 0}, {0}, {1, 2}), (std::vector<float>{1, 2}));
}

// A callback that records what the loop shows it.
class Recorder final : public net::Callback {
 public:
  std::vector<std::string> events;
  void on_train_begin(net::TrainContext& ctx) override {
    events.push_back("begin");
    ctx.set_lr(0.5);
  }
  void on_epoch_begin(net::TrainContext&, std::int64_t e) override { events.push_back("epoch" + std::to_string(e)); }
  void on_batch_end(net::TrainContext& ctx, std::int64_t b, const net::Logs& logs) override {
    events.push_back("batch" + std::to_string(b) + ":" + logs.at(0).first + logs.at(1).first + logs.at(2).first);
    if (b == 1) ctx.stop_training = true;
  }
  void on_epoch_end(net::TrainContext& ctx, std::int64_t, const net::Logs& logs) override {
    events.push_back("end:" + logs.back().first);
    lr = ctx.lr();
    has_beta_1 = ctx.has_beta_1();
  }
  void on_train_end(net::TrainContext&) override { events.push_back("train_end"); }
  double lr = 0;
  bool has_beta_1 = true;
};

TEST(TorchNet, LoopOrderLogsAndStop) {
  auto n = vennel_torch_backend()->build(linear_spec(2, 1), {});
  OneBatch b({1, 2}, 2, {1}, 1), v({1, 2}, 2, {1}, 1);
  Recorder r;
  n->fit(b, 3, 5, {&r}, &v, 1);
  EXPECT_EQ(r.events, (std::vector<std::string>{"begin", "epoch0", "batch0:batchsizeloss", "batch1:batchsizeloss",
                                                "end:val_loss", "train_end"}));
  EXPECT_DOUBLE_EQ(r.lr, 0.5);
  EXPECT_FALSE(r.has_beta_1);  // SGD has a momentum instead
  n->set_trainable("output_dense", false);
  EXPECT_FALSE(n->trainable("output_dense"));
}

// tests/tools/make_torch_net_fixtures.py: two batch-normalised tanh blocks
// and the output, for a regression and three classes.
TEST(TorchNet, EvaluationAndOneAdamStepEqualTheTorchReference) {
  std::ifstream in(std::string(VENNEL_TEST_DATA_DIR) + "/networks/torch_net_step.json");
  ASSERT_TRUE(in) << "fixture missing";
  const nlohmann::json fixture = nlohmann::json::parse(in);
  const auto tensors = [](const nlohmann::json& list) {
    std::vector<net::Tensor> out;
    for (const auto& t : list)
      out.push_back(net::Tensor{.shape = t.at("shape").get<std::vector<std::int64_t>>(),
                                .data = t.at("data").get<std::vector<float>>()});
    return out;
  };
  const auto expect_near = [](const std::vector<float>& got, const std::vector<float>& want, double tol,
                              const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << what << " " << i;
  };
  for (const auto& c : fixture.at("cases")) {
    const std::string name = c.at("name").get<std::string>();
    net::NetSpec s;
    s.input_size = c.at("input_size").get<std::int64_t>();
    s.output_size = c.at("output_size").get<std::int64_t>();
    s.layers = c.at("layers").get<std::vector<std::int64_t>>();
    s.dropout_layers = std::vector<double>(s.layers.size() + 1, 0.0);
    auto n = vennel_torch_backend()->build(s, {});
    net::WeightDict dict;
    for (const auto& [layer, arrays] : c.at("weights").items()) dict.emplace_back(layer, tensors(arrays));
    ASSERT_TRUE(n->weights_from_dict(dict).empty()) << name;
    OneBatch b(c.at("X").get<std::vector<float>>(), s.input_size, c.at("y").get<std::vector<float>>(), s.output_size);
    expect_near(n->predict(b, 1).data, c.at("output_before").get<std::vector<float>>(), 1e-6, name + " before");
    n->fit(b, 1, 1, {}, nullptr, 0);
    // A hidden dense layer's bias feeds batch normalisation, which takes the
    // batch mean away: its true gradient is zero, and what the backward pass
    // gives is rounding noise that differs with the CPU's kernels. Adam's
    // first step divides that noise by its own size, so it moves such a
    // bias by anything up to the learning rate (0.01) either way. Those
    // biases are held to the rate; every other weight to 1e-5; and the
    // outputs after the step are compared with the reference's biases put in.
    constexpr double kLearningRate = 0.01;
    net::WeightDict after = n->weights_to_dict();
    for (const auto& [layer, arrays] : c.at("weights_after_step").items()) {
      const auto it = std::find_if(after.begin(), after.end(), [&](const auto& e) { return e.first == layer; });
      ASSERT_NE(it, after.end()) << name << " " << layer;
      const std::vector<net::Tensor> want = tensors(arrays);
      ASSERT_EQ(it->second.size(), want.size()) << name << " " << layer;
      const bool before_batch_norm = layer.starts_with("layer_") && layer.ends_with("_dense");
      for (std::size_t k = 0; k < want.size(); ++k) {
        const bool noise_bias = before_batch_norm && k == 1;
        expect_near(it->second[k].data, want[k].data, noise_bias ? kLearningRate + 1e-5 : 1e-5,
                    name + " " + layer + " array " + std::to_string(k));
        if (noise_bias) it->second[k] = want[k];
      }
    }
    ASSERT_TRUE(n->weights_from_dict(after).empty()) << name;
    expect_near(n->predict(b, 1).data, c.at("output_after").get<std::vector<float>>(), 1e-5, name + " after");
  }
}

}  // namespace
