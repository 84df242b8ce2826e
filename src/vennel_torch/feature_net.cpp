// The feature network on libtorch's C++ front end. Kernels (inputs x units
// in the stored layout) start from the He truncated normal seeded with the
// network's seed, the same seed for every dense layer; biases at zero; the
// embeddings uniform in +-0.05 from torch's generator, seeded with
// seed x 2 + 10 before the build, which also drives the dropouts. Batch
// normalisation has epsilon 1e-3 and momentum 0.01. The L2 penalty (1e-5)
// on the hidden and bottleneck kernels and biases and on the embeddings is
// part of every reported loss, validation included. Adam starts at rate
// 1e-3 with betas 0.9 and 0.999 and epsilon 1e-7.

#include "vennel_torch/feature_net.h"

#include <torch/torch.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "vennel_torch/init.h"
#include "vennel_torch/rows_alone.h"
#include "vennel_torch/weights.h"

namespace vennel_torch {

namespace net = vennelcore::models::net;

namespace {

constexpr double kPenalty = 1e-5;

std::string shape_text(std::int64_t n) { return "(" + std::to_string(n) + ")"; }

class FeatureGraph : public torch::nn::Module {
 public:
  explicit FeatureGraph(const net::FeatureNetSpec& s) : spec(s) {
    torch::NoGradGuard guard;
    std::int64_t joined = 0;
    if (s.numeric > 0) {
      numeric_bn = register_module("numeric_bn", bn(s.numeric));
      summary.push_back("numeric_input " + shape_text(s.numeric));
      summary.push_back("numeric_bn " + shape_text(s.numeric));
      joined += s.numeric;
    }
    for (std::size_t i = 0; i < s.vocab_sizes.size(); ++i) {
      const std::string n = std::to_string(i);
      auto e = register_module("embedding_" + n, torch::nn::Embedding(s.vocab_sizes[i], s.dims));
      e->weight.uniform_(-0.05, 0.05);
      embeddings.push_back(e);
      embedding_bns.push_back(register_module("embedding_" + n + "_bn", bn(s.dims)));
      summary.push_back("categorical_input_" + n + " (1)");
      summary.push_back("embedding_" + n + " (1, " + std::to_string(s.dims) + ") [" +
                        std::to_string(s.vocab_sizes[i]) + "x" + std::to_string(s.dims) + "]");
      summary.push_back("embedding_" + n + "_bn " + shape_text(s.dims));
      joined += s.dims;
    }
    if (s.numeric > 0 && !s.vocab_sizes.empty()) summary.push_back("concatenate " + shape_text(joined));
    summary.push_back("dropout " + shape_text(joined));
    std::int64_t in = joined;
    for (std::size_t j = 0; j < s.hidden.size(); ++j) {
      hidden.push_back(dense("dense_" + std::to_string(j), in, s.hidden[j]));
      summary.push_back("dense_" + std::to_string(j) + " " + shape_text(s.hidden[j]) + " elu, dropout 0.2");
      in = s.hidden[j];
    }
    bottleneck = dense("bottleneck", in, s.n_features);
    summary.push_back("bottleneck " + shape_text(s.n_features) + " elu, dropout 0.2");
    const std::int64_t units = s.classes <= 2 ? 1 : s.classes;
    output = dense("output", s.n_features, units);
    summary.push_back("output " + shape_text(units));
  }

  static torch::nn::BatchNorm1d bn(std::int64_t n) {
    return torch::nn::BatchNorm1d(torch::nn::BatchNorm1dOptions(n).eps(1e-3).momentum(0.01));
  }

  torch::nn::Linear dense(const std::string& name, std::int64_t in, std::int64_t units) {
    auto lin = register_module(name, torch::nn::Linear(in, units));
    std::vector<float> k = truncated_normal(in, units, std::sqrt(2.0 / static_cast<double>(in)) / kTruncation,
                                            static_cast<std::uint64_t>(spec.seed));
    lin->weight.copy_(torch::from_blob(k.data(), {in, units}, torch::kFloat32).t());
    lin->bias.zero_();
    return lin;
  }

  torch::Tensor extract(const net::FeatureBatch& b) {
    std::vector<torch::Tensor> parts;
    if (spec.numeric > 0) {
      const torch::Tensor x =
          torch::from_blob(const_cast<float*>(b.numeric), {b.rows, spec.numeric}, torch::kFloat32);
      parts.push_back(numeric_bn->forward(x));
    }
    if (!embeddings.empty()) {
      const auto ncat = static_cast<std::int64_t>(embeddings.size());
      const torch::Tensor codes =
          torch::from_blob(const_cast<float*>(b.codes), {b.rows, ncat}, torch::kFloat32).to(torch::kLong);
      for (std::int64_t i = 0; i < ncat; ++i) {
        const auto k = static_cast<std::size_t>(i);
        parts.push_back(embedding_bns[k]->forward(embeddings[k]->forward(codes.select(1, i))));
      }
    }
    torch::Tensor x = parts.size() == 1 ? parts[0] : torch::cat(parts, 1);
    x = torch::dropout(x, 0.1, is_training());
    for (auto& h : hidden) x = torch::dropout(torch::elu(h->forward(x)), 0.2, is_training());
    return torch::dropout(torch::elu(bottleneck->forward(x)), 0.2, is_training());
  }

  torch::Tensor loss(const net::FeatureBatch& b) {
    torch::Tensor out = output->forward(extract(b));
    const torch::Tensor y = torch::from_blob(const_cast<float*>(b.y), {b.rows, b.ycols}, torch::kFloat32);
    torch::Tensor l;
    if (spec.classes <= 1) {
      l = (out - y).pow(2).mean();
    } else if (spec.classes == 2) {
      const torch::Tensor p = torch::clamp(torch::sigmoid(out), 1e-7, 1 - 1e-7);
      l = (-(y * torch::log(p) + (1 - y) * torch::log(1 - p))).mean();
    } else {
      const torch::Tensor p = torch::clamp(torch::softmax(out, 1), 1e-7, 1 - 1e-7);
      l = (-(y * torch::log(p)).sum(1)).mean();
    }
    torch::Tensor penalty = torch::zeros({}, torch::kFloat32);
    for (auto& h : hidden) penalty = penalty + h->weight.pow(2).sum() + h->bias.pow(2).sum();
    penalty = penalty + bottleneck->weight.pow(2).sum() + bottleneck->bias.pow(2).sum();
    for (auto& e : embeddings) penalty = penalty + e->weight.pow(2).sum();
    return l + kPenalty * penalty;
  }

  net::FeatureNetSpec spec;
  torch::nn::BatchNorm1d numeric_bn{nullptr};
  std::vector<torch::nn::Embedding> embeddings;
  std::vector<torch::nn::BatchNorm1d> embedding_bns;
  std::vector<torch::nn::Linear> hidden;
  torch::nn::Linear bottleneck{nullptr};
  torch::nn::Linear output{nullptr};
  std::vector<std::string> summary;
};

template <class F>
auto guarded(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const c10::Error& e) {
    throw std::runtime_error(e.what_without_backtrace());
  }
}

class TorchFeatureNet final : public net::FeatureNet {
 public:
  explicit TorchFeatureNet(const net::FeatureNetSpec& spec) {
    torch::manual_seed(static_cast<std::uint64_t>(spec.seed * 2 + 10));
    graph_ = std::make_shared<FeatureGraph>(spec);
    adam_ = std::make_unique<torch::optim::Adam>(graph_->parameters(),
                                                 torch::optim::AdamOptions(1e-3).betas({0.9, 0.999}).eps(1e-7));
  }

  double train_batch(const net::FeatureBatch& b) override {
    return guarded([&] {
      graph_->train();
      adam_->zero_grad();
      torch::Tensor l = graph_->loss(b);
      l.backward();
      adam_->step();
      return l.item<double>();
    });
  }
  double eval_loss(const net::FeatureBatch& b) override {
    return guarded([&] {
      torch::NoGradGuard guard;
      graph_->eval();
      return graph_->loss(b).item<double>();
    });
  }
  net::Tensor features(const net::FeatureBatch& b) override {
    return guarded([&] {
      torch::NoGradGuard guard;
      graph_->eval();
      // Each row alone: a row's features are the same however it is batched.
      const auto ncat = static_cast<std::int64_t>(graph_->embeddings.size());
      const auto row = [&](std::int64_t r) {
        net::FeatureBatch one = b;
        one.rows = 1;
        if (b.numeric) one.numeric = b.numeric + r * graph_->spec.numeric;
        if (b.codes) one.codes = b.codes + r * ncat;
        return graph_->extract(one);
      };
      const torch::Tensor f =
          (b.rows > 0 ? torch::cat(each_row_alone(b.rows, row), 0) : graph_->extract(b)).contiguous();
      net::Tensor t;
      t.shape = {f.size(0), f.size(1)};
      t.data.assign(f.data_ptr<float>(), f.data_ptr<float>() + f.numel());
      return t;
    });
  }
  double lr() const override {
    return static_cast<const torch::optim::AdamOptions&>(adam_->param_groups().at(0).options()).lr();
  }
  void set_lr(double v) override {
    for (auto& g : adam_->param_groups()) static_cast<torch::optim::AdamOptions&>(g.options()).lr(v);
  }
  net::WeightSet get_weights() const override { return read_weights(*graph_); }
  void set_weights(const net::WeightSet& w) override { write_weights(*graph_, w); }
  void zero_unseen_codes() override {
    torch::NoGradGuard guard;
    for (auto& e : graph_->embeddings) e->weight[0].zero_();
  }
  std::vector<std::string> summary() const override { return graph_->summary; }

 private:
  std::shared_ptr<FeatureGraph> graph_;
  std::unique_ptr<torch::optim::Adam> adam_;
};

}  // namespace

std::unique_ptr<net::FeatureNet> build_feature_net(const net::FeatureNetSpec& spec) {
  if (spec.numeric < 0 || (spec.numeric == 0 && spec.vocab_sizes.empty()))
    throw std::invalid_argument("a feature network needs numeric or categorical inputs");
  if (spec.n_features < 1) throw std::invalid_argument("n_features=" + std::to_string(spec.n_features) +
                                                       " must be at least 1");
  for (const std::int64_t v : spec.vocab_sizes)
    if (v < 1) throw std::invalid_argument("a vocabulary size must be at least 1");
  for (const std::int64_t h : spec.hidden)
    if (h < 1) throw std::invalid_argument("hidden layer of " + std::to_string(h) + " units");
  return guarded([&] { return std::make_unique<TorchFeatureNet>(spec); });
}

}  // namespace vennel_torch
