// The network models on libtorch's C++ front end: the wide-and-deep dense
// network with its fixed layer names, our own training loop that drives
// the engine's callbacks, prediction, and the weights in the stored layout
// (dense kernels as inputs x units). The only code of the project that
// includes libtorch; the engine reaches it through `NetBackend`.

#include <dlfcn.h>
#include <torch/torch.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <cstdint>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "vennel_torch/feature_net.h"
#include "vennel_torch/init.h"
#include "vennel_torch/rows_alone.h"
#include "vennel_torch/text_net.h"
#include "vennelcore/models/networks/backend.h"

namespace vennel_torch {

namespace net = vennelcore::models::net;

namespace {


// Which of a kernel's fan sizes set its starting deviation. `WideDeep` picks one from the
// activation, but the layer that makes the attention mask takes glorot whatever the activation.
enum class Init { glorot, he, lecun };

// The division by `kTruncation` makes up for the variance that `truncated_normal` loses by
// redrawing large values. Glorot with fans 100 and 300 gives sqrt(1 / 200) = 0.0707, divided by
// 0.8796 = 0.0804; he with fan_in 50 gives 0.2 / 0.8796 = 0.2274.
double init_stddev(Init init, std::int64_t fan_in, std::int64_t fan_out) {
  switch (init) {
    case Init::glorot:
      return std::sqrt(1.0 / (static_cast<double>(fan_in + fan_out) / 2.0)) / kTruncation;
    case Init::he:
      return std::sqrt(2.0 / static_cast<double>(fan_in)) / kTruncation;
    case Init::lecun:
      return std::sqrt(1.0 / static_cast<double>(fan_in)) / kTruncation;
  }
  return 1.0;
}

// Selects the module list a layer's arrays live in. A plain layer has a name and a place in the
// order but no arrays.
enum class Kind { plain, dense, bn, prelu };

// One named entry of the network. The order of these entries in `layers_` is also the order of the
// arrays in a weight set, so inserting or moving an entry that has arrays changes how stored sets
// are read.
struct LayerRef {
  std::string name;
  Kind kind = Kind::plain;
  std::size_t index = 0;  // into the module lists of its kind
};

std::vector<std::int64_t> shape_of(const torch::Tensor& t) {
  return std::vector<std::int64_t>(t.sizes().begin(), t.sizes().end());
}

// Copies the values out, so the result doesn't depend on the network's later updates.
// `contiguous()` matters for the transposed kernels from `layer_arrays`: they are views, and their
// raw memory is still in units x inputs order.
net::Tensor to_tensor(const torch::Tensor& t) {
  const torch::Tensor c = t.detach().to(torch::kFloat32).contiguous();
  net::Tensor out;
  out.shape = shape_of(c);
  out.data.assign(c.data_ptr<float>(), c.data_ptr<float>() + c.numel());
  return out;
}

// Writes in place, so a `dst` that is a view, such as a transposed kernel, passes the values on to
// the parameter behind it. Autograd refuses in-place writes to a leaf that requires gradients,
// hence the guard. `src.data` must hold as many values as `src.shape` asks for; `from_blob`
// doesn't check.
void assign(torch::Tensor& dst, const net::Tensor& src) {
  torch::NoGradGuard guard;
  const torch::Tensor s =
      torch::from_blob(const_cast<float*>(src.data.data()), src.shape, torch::kFloat32).clone();
  dst.copy_(s);
}

// The dense network. The constructor fixes its structure once, as indices into the module lists,
// and `forward` replays it in the same order. Both must change together, or the layer names and
// widths no longer describe what is computed.
class WideDeep : public torch::nn::Module {
 public:
  explicit WideDeep(const net::NetSpec& s) : spec(s) {
    const auto& a = spec.activation;
    // relu, elu, leaky_relu, prelu and names not listed here fall to he.
    const Init init = (a == "sigmoid" || a == "tanh" || a == "hard_sigmoid" || a == "linear") ? Init::glorot
                      : a == "selu"                                                        ? Init::lecun
                                                                                            : Init::he;
    // Counts the dense kernels so that those sharing a seed still start differently: with
    // random_state 1 the first draws from 1007922 and the second from 1015841. The numbers follow
    // the order of creation, so with attention on, the first block's kernel is the fifth and
    // starts from other values.
    std::uint64_t kernel_no = 0;
    const auto dense = [&](const std::string& name, std::int64_t in, std::int64_t units, Init how,
                           std::int64_t seed) {
      auto lin = register_module(name, torch::nn::Linear(in, units));
      torch::NoGradGuard guard;
      lin->bias.zero_();
      std::vector<float> k = truncated_normal(in, units, init_stddev(how, in, units),
                                              static_cast<std::uint64_t>(seed) * 1000003ULL + 7919ULL * ++kernel_no);
      // The values are drawn as inputs x units while `Linear` holds units x inputs. With 3 inputs
      // and 2 units, k[1] belongs to input 0 and unit 1 and lands in weight[1][0].
      lin->weight.copy_(torch::from_blob(k.data(), {in, units}, torch::kFloat32).t());
      dense_.push_back(lin);
      layers_.push_back({name, Kind::dense, dense_.size() - 1});
      return dense_.size() - 1;
    };
    // Returns the place of the new slopes in `prelu_`, or -1 for an activation without parameters;
    // `act` reads the number for prelu alone. The slopes start at zero, so a prelu layer begins as
    // a relu.
    const auto activation = [&](const std::string& tag, std::int64_t units) {
      const std::string name = "layer_" + tag + "_act";
      if (a == "prelu") {
        prelu_.push_back(register_parameter(name + "_alpha", torch::zeros({units})));
        layers_.push_back({name, Kind::prelu, prelu_.size() - 1});
        return static_cast<std::int64_t>(prelu_.size() - 1);
      }
      layers_.push_back({name, Kind::plain, 0});
      return std::int64_t{-1};
    };

    // Entries without arrays add nothing to a weight set, but they do show up in `layer_names`
    // and, with an empty list, in `weights_to_dict`.
    layers_.push_back({"input", Kind::plain, 0});
    std::int64_t width = spec.input_size;
    // Three hidden layers of 64 units lead to one as wide as the input, for example 20, 64, 64,
    // 64, 20. Its sigmoid is a factor for each input column.
    if (spec.add_attention) {
      std::int64_t w = width;
      for (int k = 1; k <= 3; ++k) {
        attention_dense_.push_back(dense("input_attention_probs" + std::to_string(k), w, 64, init, spec.random_state));
        attention_act_.push_back(activation("input_attn" + std::to_string(k), 64));
        w = 64;
      }
      // The output must have the input's width because `forward` multiplies the two element by
      // element.
      attention_out_ = dense("input_attention_probs4", w, width, Init::glorot, spec.random_state + 1);
      layers_.push_back({"input_attention_mul", Kind::plain, 0});
    }
    // The first dropout rate belongs to the input and rate i + 1 to block i. These entries record
    // the name; the dropping itself is done in `forward`.
    if (!spec.dropout_layers.empty() && spec.dropout_layers[0] > 0) layers_.push_back({"input_dropout", Kind::plain, 0});
    const std::int64_t wide_width = width;
    std::vector<std::int64_t> block_inputs;
    // A block needs both a size and a rate, so the shorter list decides: three sizes with three
    // rates, the first being the input's, make two blocks. The test for an empty list keeps the
    // unsigned `size() - 1` from wrapping around.
    const std::size_t blocks = std::min(spec.layers.size(), spec.dropout_layers.empty() ? 0 : spec.dropout_layers.size() - 1);
    for (std::size_t i = 0; i < blocks; ++i) {
      const std::string p = "layer_" + std::to_string(i);
      Block b;
      // Stored before `width` moves on to this block's size, so entry i is the width entering
      // block i, matching `inputs[i]` in `forward`.
      block_inputs.push_back(width);
      b.dense = dense(p + "_dense", width, spec.layers[i], init, spec.random_state);
      width = spec.layers[i];
      b.bn = bn_.size();
      // torch's momentum is the weight of the new batch: a running mean of 0 that meets a batch
      // mean of 5 becomes 0.05.
      bn_.push_back(register_module(p + "_bn", torch::nn::BatchNorm1d(
                                                   torch::nn::BatchNorm1dOptions(width).eps(1e-3).momentum(0.01))));
      layers_.push_back({p + "_bn", Kind::bn, b.bn});
      b.act = activation(std::to_string(i), width);
      b.rate = spec.dropout_layers[i + 1];
      if (b.rate > 0) layers_.push_back({p + "_dropout", Kind::plain, 0});
      // Skip sums with the inputs of equal width: the last one ("single")
      // or all of them in order ("full").
      if (spec.skip_conn == "single" && block_inputs.back() == width) b.skips.push_back(i);
      // With 10 inputs and three blocks of 64, block 0 has no match, block 1 adds its own input,
      // and block 2 adds the inputs of blocks 1 and 2. Under "single", block 2 adds just its own.
      // No index exceeds i, so `forward` has the tensor by then.
      if (spec.skip_conn == "full")
        for (std::size_t j = 0; j < block_inputs.size(); ++j)
          if (block_inputs[j] == width) b.skips.push_back(j);
      if (!b.skips.empty()) layers_.push_back({p + "_add", Kind::plain, 0});
      blocks_.push_back(std::move(b));
    }
    // The output layer sees the network's input next to the last block's result: 20 and 64 columns
    // make 84. The input's columns come first, and the rows of the stored output kernel follow
    // that order.
    if (spec.add_wide) {
      layers_.push_back({"deep_n_wide_concat", Kind::plain, 0});
      width += wide_width;
    }
    output_ = dense("output_dense", width, spec.output_size, init, spec.random_state);
    layers_.push_back({"output", Kind::plain, 0});
  }

  // A name that matches none of these passes `x` through, which is how "linear" works. For
  // hard_sigmoid, 1 gives 0.7 and values beyond 2.5 either way saturate; for prelu, a slope of
  // 0.25 turns -2 into -0.5.
  torch::Tensor act(const torch::Tensor& x, std::int64_t prelu) const {
    const auto& a = spec.activation;
    if (a == "elu") return torch::elu(x);
    if (a == "selu") return torch::selu(x);
    if (a == "sigmoid") return torch::sigmoid(x);
    if (a == "relu") return torch::relu(x);
    if (a == "tanh") return torch::tanh(x);
    if (a == "hard_sigmoid") return torch::clamp(x * 0.2 + 0.5, 0.0, 1.0);
    if (a == "leaky_relu") return torch::leaky_relu(x, 0.1);
    if (a == "prelu") return torch::relu(x) + prelu_[static_cast<std::size_t>(prelu)] * torch::clamp_max(x, 0.0);
    return x;
  }

  // selu relies on inputs of stable mean and variance, which alpha dropout preserves and plain
  // dropout doesn't. In evaluation mode both return `x` unchanged.
  torch::Tensor dropout(const torch::Tensor& x, double rate) const {
    if (!(rate > 0)) return x;
    return spec.activation == "selu" ? torch::alpha_dropout(x, rate, is_training())
                                     : torch::dropout(x, rate, is_training());
  }

  // Each block runs its dense layer, normalisation, activation, dropout and then the skip sums, so
  // the added inputs aren't touched by this block's dropout. In training mode batch normalisation
  // rejects a batch of a single row.
  torch::Tensor forward(torch::Tensor x) {
    torch::Tensor h = x;
    if (spec.add_attention) {
      torch::Tensor a = h;
      for (std::size_t k = 0; k < attention_dense_.size(); ++k)
        a = act(dense_[attention_dense_[k]]->forward(a), attention_act_[k]);
      h = h * torch::sigmoid(dense_[attention_out_]->forward(a));
    }
    if (!spec.dropout_layers.empty()) h = dropout(h, spec.dropout_layers[0]);
    const torch::Tensor wide = h;
    std::vector<torch::Tensor> inputs;
    for (const Block& b : blocks_) {
      inputs.push_back(h);
      h = dense_[b.dense]->forward(h);
      h = bn_[b.bn]->forward(h);
      h = act(h, b.act);
      h = dropout(h, b.rate);
      for (const std::size_t j : b.skips) h = h + inputs[j];
    }
    if (spec.add_wide) h = torch::cat({wide, h}, 1);
    torch::Tensor out = dense_[output_]->forward(h);
    // With several outputs the result is already probabilities, and `loss` takes their logarithm
    // directly. A single output stays unbounded for the squared error.
    return spec.output_size > 1 ? torch::softmax(out, 1) : out;
  }

  // L1/L2 on the hidden and output kernels, or the orthogonality penalty
  // on the output kernel when it is on.
  torch::Tensor penalty() const {
    // Starts as a scalar zero so that the caller can add the result even when no penalty is on.
    // The attention kernels aren't part of it.
    torch::Tensor p = torch::zeros({}, torch::kFloat32);
    const bool l12 = spec.l1 != 0 || spec.l2 != 0;
    // For weights 1 and -2 with l1 = 0.1 and l2 = 0.01 this is 0.3 + 0.05 = 0.35.
    const auto l1l2 = [&](const torch::Tensor& w) {
      return spec.l1 * w.abs().sum() + spec.l2 * w.pow(2).sum();
    };
    if (l12)
      for (const Block& b : blocks_) p = p + l1l2(dense_[b.dense]->weight);
    const torch::Tensor& w = dense_[output_]->weight;  // units x inputs: the kernel transposed
    if (spec.ort_loss > 0) {
      // An inputs x inputs matrix of products between the weights of each pair of inputs, so its
      // size grows with the square of the output layer's input width. One unit with weights 1 and
      // 2 gives off-diagonal entries 2 and 2, and a penalty of 8 before scaling.
      const torch::Tensor gram = torch::matmul(w.t(), w);
      const torch::Tensor off = gram.pow(2) * (1 - torch::eye(gram.size(0)));
      torch::Tensor ort = spec.ort_loss * off.sum();
      // The threshold applies to the scaled penalty: with a limit of 0.5, a value of 0.4 becomes 0
      // and 0.6 stays 0.6. The comparison works on a detached copy and acts as a constant factor
      // of 0 or 1 in the gradient.
      if (spec.ort_loss_tau > 0) ort = ort * (ort.detach() > spec.ort_loss_tau).to(torch::kFloat32);
      p = p + ort;
    } else if (l12) {
      p = p + l1l2(w);
    }
    return p;
  }

  // The arrays of one layer in stored order. They share memory with the model, the transposed
  // kernel included, which lets `assign` load weights through them. Their order and number define
  // the format that the weight methods of `TorchNet` read and write.
  std::vector<torch::Tensor> layer_arrays(const LayerRef& l) const {
    switch (l.kind) {
      case Kind::dense:
        return {dense_[l.index]->weight.t(), dense_[l.index]->bias};
      case Kind::bn: {
        const auto& b = bn_[l.index];
        return {b->weight, b->bias, b->running_mean, b->running_var};
      }
      case Kind::prelu:
        return {prelu_[l.index]};
      case Kind::plain:
        break;
    }
    return {};
  }

  // Positions of one block's modules in the lists. `act` stays -1 unless the activation has
  // slopes, and `skips` names the blocks whose inputs are added to this block's output.
  struct Block {
    std::size_t dense = 0, bn = 0;
    std::int64_t act = -1;
    double rate = 0;
    std::vector<std::size_t> skips;
  };

  net::NetSpec spec;
  std::vector<LayerRef> layers_;
  std::vector<torch::nn::Linear> dense_;
  std::vector<torch::nn::BatchNorm1d> bn_;
  std::vector<torch::Tensor> prelu_;
  std::vector<std::size_t> attention_dense_;
  std::vector<std::int64_t> attention_act_;
  std::size_t attention_out_ = 0;
  std::vector<Block> blocks_;
  std::size_t output_ = 0;
};

// Borrows the batch's memory instead of copying it. The values must stay in place and unchanged
// until the backward pass is over, since the graph keeps the input for the first kernel's
// gradient.
torch::Tensor batch_x(const net::Batch& b) {
  return torch::from_blob(const_cast<float*>(b.X), {b.rows, b.cols}, torch::kFloat32);
}

class TorchNet;

// What the callbacks see of a running fit. It forwards to the `TorchNet` it refers to, so a
// changed rate or weight set takes effect from the next batch on.
class Context final : public net::TrainContext {
 public:
  explicit Context(TorchNet& n) : net_(n) {}
  double lr() const override;
  void set_lr(double lr) override;
  // A callback has to ask this before using `momentum`, and `has_beta_1` before `beta_1`: the
  // options are cast without a check to the class of the optimiser assumed.
  bool has_momentum() const override;
  double momentum() const override;
  void set_momentum(double m) override;
  bool has_beta_1() const override;
  double beta_1() const override;
  void set_beta_1(double b) override;
  net::WeightSet get_weights() const override;
  void set_weights(const net::WeightSet& w) override;

 private:
  TorchNet& net_;
};

// Owns the network and its optimiser, which work on the same parameter tensors. Weights are
// therefore written into the existing tensors; replacing a tensor would leave the optimiser
// updating the old one. The optimiser's moments live as long as this object and carry over from
// one `fit` to the next.
class TorchNet final : public net::Net {
 public:
  TorchNet(const net::NetSpec& spec, const net::RuntimeConfig& config) : config_(config) {
    torch::manual_seed(static_cast<std::uint64_t>(spec.random_state * 2 + 10));
    model_ = std::make_shared<WideDeep>(spec);
    // Any name other than "SGD" selects Adam. The flag must agree with the optimiser built below,
    // since the accessors pick their cast by it.
    adam_ = spec.optimizer != "SGD";
    if (adam_)
      optimizer_ = std::make_unique<torch::optim::Adam>(
          model_->parameters(), torch::optim::AdamOptions(spec.lr).betas({0.9, 0.999}).eps(1e-7));
    else
      optimizer_ = std::make_unique<torch::optim::SGD>(model_->parameters(), torch::optim::SGDOptions(spec.lr));
  }

  torch::Tensor loss(const torch::Tensor& out, const net::Batch& b) const {
    const torch::Tensor y = torch::from_blob(const_cast<float*>(b.y), {b.rows, b.ycols}, torch::kFloat32);
    torch::Tensor per_row;
    // Clipping keeps the logarithm finite: a probability of 0 for the true class costs about 16.1
    // rather than infinity.
    if (model_->spec.output_size > 1)
      per_row = -(y * torch::log(torch::clamp(out, 1e-7, 1 - 1e-7))).sum(1);
    else
      per_row = (out - y).pow(2).mean(1);
    // The mean below still divides by the number of rows, not by the sum of weights: losses 1 and
    // 3 with weights 2 and 0 give 1.
    if (b.weights) per_row = per_row * torch::from_blob(const_cast<float*>(b.weights), {b.rows}, torch::kFloat32);
    return per_row.mean();
  }

  void fit(net::BatchStream& stream, std::int64_t steps, std::int64_t epochs,
           const std::vector<net::Callback*>& callbacks, net::BatchStream* validation,
           std::int64_t validation_steps) override {
    // torch's generator is shared by the whole process, and building or training another network
    // moves it on. Seeding again here gives the fit's dropout masks the same start each time.
    torch::manual_seed(static_cast<std::uint64_t>(model_->spec.random_state * 2 + 10));
    Context ctx(*this);
    for (net::Callback* cb : callbacks) cb->on_train_begin(ctx);
    // A stop asked for during a batch ends the batch loop, but the epoch's validation and
    // `on_epoch_end` still run before this test ends the training.
    for (std::int64_t epoch = 0; epoch < epochs && !ctx.stop_training; ++epoch) {
      for (net::Callback* cb : callbacks) cb->on_epoch_begin(ctx, epoch);
      // Set again for each epoch, because the validation pass below leaves the network in
      // evaluation mode.
      model_->train();
      double sum = 0;
      std::int64_t seen = 0;
      for (std::int64_t s = 0; s < steps; ++s) {
        const net::Batch b = stream.next();
        double value;
        try {
          optimizer_->zero_grad();
          // The reported training loss includes the penalty. It is computed before the step, so it
          // describes the weights the batch met, not the updated ones.
          torch::Tensor l = loss(model_->forward(batch_x(b)), b) + model_->penalty();
          l.backward();
          optimizer_->step();
          value = l.item<double>();
        } catch (const c10::Error& e) {
          // Passes libtorch's message on as a standard exception. Exceptions from the callbacks
          // and the stream arise outside this block and go through unchanged.
          throw std::runtime_error(e.what_without_backtrace());
        }
        sum += value;
        ++seen;
        const net::Logs logs{{"batch", static_cast<double>(s)}, {"size", static_cast<double>(b.rows)}, {"loss", value}};
        for (net::Callback* cb : callbacks) cb->on_batch_end(ctx, s, logs);
        if (ctx.stop_training) break;
      }
      // A plain mean over the batches run, which may be fewer than `steps` after a stop; zero
      // batches give 0.
      net::Logs logs{{"loss", seen ? sum / static_cast<double>(seen) : 0.0}};
      if (validation && validation_steps > 0) {
        torch::NoGradGuard guard;
        model_->eval();
        double vsum = 0, vrows = 0;
        for (std::int64_t s = 0; s < validation_steps; ++s) {
          const net::Batch b = validation->next();
          // Weighted by rows, unlike the training mean, so a short last batch counts less: 100
          // rows at 1 and 50 rows at 4 give 2. The penalty doesn't depend on the data and is added
          // once below.
          vsum += loss(model_->forward(batch_x(b)), b).item<double>() * static_cast<double>(b.rows);
          vrows += static_cast<double>(b.rows);
        }
        logs.push_back({"val_loss", (vrows > 0 ? vsum / vrows : 0.0) + model_->penalty().item<double>()});
      }
      for (net::Callback* cb : callbacks) cb->on_epoch_end(ctx, epoch, logs);
    }
    for (net::Callback* cb : callbacks) cb->on_train_end(ctx);
    model_->eval();
  }

  net::Tensor predict(net::BatchStream& stream, std::int64_t steps) override {
    torch::NoGradGuard guard;
    model_->eval();
    std::vector<torch::Tensor> parts;
    try {
      for (std::int64_t s = 0; s < steps; ++s) {
        const torch::Tensor x = batch_x(stream.next());
        for (torch::Tensor& row : each_row_alone(x.size(0), [&](std::int64_t r) { return model_->forward(x.slice(0, r, r + 1)); }))
          parts.push_back(std::move(row));
      }
    } catch (const c10::Error& e) {
      throw std::runtime_error(e.what_without_backtrace());
    }
    // `torch::cat` refuses an empty list, so a prediction without rows returns an empty result
    // that still has its column count.
    if (parts.empty()) return net::Tensor{.shape = {0, model_->spec.output_size}, .data = {}};
    return to_tensor(torch::cat(parts, 0));
  }

  // Flattens the layers' arrays into one list without names. One relu block without attention
  // gives eight: kernel and bias, the normalisation's four, then the output's kernel and bias.
  net::WeightSet get_weights() const override {
    net::WeightSet out;
    for (const LayerRef& l : model_->layers_)
      for (const torch::Tensor& t : model_->layer_arrays(l)) out.push_back(to_tensor(t));
    return out;
  }

  void set_weights(const net::WeightSet& w) override {
    std::size_t i = 0;
    for (const LayerRef& l : model_->layers_)
      for (torch::Tensor t : model_->layer_arrays(l)) {
        // Position is the sole link between a set and the network, so each shape is compared
        // before its array is written. Sets that are too short fail here, those too long after the
        // loop.
        if (i >= w.size() || w[i].shape != shape_of(t)) throw std::invalid_argument("weight set does not fit the network");
        assign(t, w[i++]);
      }
    if (i != w.size()) throw std::invalid_argument("weight set does not fit the network");
  }

  net::WeightDict weights_to_dict() const override {
    net::WeightDict out;
    for (const LayerRef& l : model_->layers_) {
      std::vector<net::Tensor> arrays;
      for (const torch::Tensor& t : model_->layer_arrays(l)) arrays.push_back(to_tensor(t));
      out.emplace_back(l.name, std::move(arrays));
    }
    return out;
  }

  // Matches layers by name, and loads a layer whole or not at all. With 25 inputs instead of 20
  // and no attention, the first dense kernel no longer fits and its name is returned, while the
  // normalisation after it still loads. Layers absent from `dict` keep their weights and aren't
  // reported.
  std::vector<std::string> weights_from_dict(const net::WeightDict& dict) override {
    std::vector<std::string> skipped;
    for (const LayerRef& l : model_->layers_) {
      const auto it = std::find_if(dict.begin(), dict.end(), [&](const auto& e) { return e.first == l.name; });
      if (it == dict.end()) continue;
      std::vector<torch::Tensor> arrays = model_->layer_arrays(l);
      bool same = arrays.size() == it->second.size();
      // `same` starts from the comparison of the counts, which keeps the index inside both lists.
      for (std::size_t k = 0; same && k < arrays.size(); ++k) same = shape_of(arrays[k]) == it->second[k].shape;
      if (!same) {
        skipped.push_back(l.name);
        continue;
      }
      for (std::size_t k = 0; k < arrays.size(); ++k) assign(arrays[k], it->second[k]);
    }
    return skipped;
  }

  std::vector<std::string> layer_names() const override {
    std::vector<std::string> out;
    for (const LayerRef& l : model_->layers_) out.push_back(l.name);
    return out;
  }

  void set_trainable(const std::string& layer, bool trainable) override {
    for (const LayerRef& l : model_->layers_) {
      if (l.name != layer) continue;
      std::vector<torch::Tensor> arrays = model_->layer_arrays(l);
      // A batch normalisation's running statistics are buffers: only its
      // scale and shift take gradients.
      if (l.kind == Kind::bn) arrays.resize(2);
      // `layer_arrays` gives the kernel as a transposed view, and the gradient flag can be
      // switched off just on the parameter itself, so the originals are used here.
      if (l.kind == Kind::dense) arrays = {model_->dense_[l.index]->weight, model_->dense_[l.index]->bias};
      for (torch::Tensor& t : arrays) t.set_requires_grad(trainable);
      frozen_[layer] = !trainable;
    }
  }

  bool trainable(const std::string& layer) const override {
    const auto it = frozen_.find(layer);
    // Layers that were never set count as trainable, and so do names the network doesn't have.
    return it == frozen_.end() || !it->second;
  }

  // Optimiser settings read and written by the callbacks.
  double lr() const {
    const auto& g = optimizer_->param_groups().at(0);
    return adam_ ? static_cast<const torch::optim::AdamOptions&>(g.options()).lr()
                 : static_cast<const torch::optim::SGDOptions&>(g.options()).lr();
  }
  // Changes the options in place, keeping the optimiser's moments.
  void set_lr(double v) {
    for (auto& g : optimizer_->param_groups()) {
      if (adam_)
        static_cast<torch::optim::AdamOptions&>(g.options()).lr(v);
      else
        static_cast<torch::optim::SGDOptions&>(g.options()).lr(v);
    }
  }
  bool adam() const { return adam_; }
  double momentum() const {
    return static_cast<const torch::optim::SGDOptions&>(optimizer_->param_groups().at(0).options()).momentum();
  }
  void set_momentum(double m) {
    for (auto& g : optimizer_->param_groups()) static_cast<torch::optim::SGDOptions&>(g.options()).momentum(m);
  }
  double beta_1() const {
    return std::get<0>(
        static_cast<const torch::optim::AdamOptions&>(optimizer_->param_groups().at(0).options()).betas());
  }
  void set_beta_1(double b) {
    for (auto& g : optimizer_->param_groups()) {
      auto& o = static_cast<torch::optim::AdamOptions&>(g.options());
      // Both betas sit in one tuple, so the second is read back and written along with the new
      // first.
      o.betas({b, std::get<1>(o.betas())});
    }
  }

 private:
  net::RuntimeConfig config_;
  std::shared_ptr<WideDeep> model_;
  std::unique_ptr<torch::optim::Optimizer> optimizer_;
  bool adam_ = true;
  std::map<std::string, bool> frozen_;
};

// These bodies stand after `TorchNet` because they need its full definition.
double Context::lr() const { return net_.lr(); }
void Context::set_lr(double v) { net_.set_lr(v); }
bool Context::has_momentum() const { return !net_.adam(); }
double Context::momentum() const { return net_.momentum(); }
void Context::set_momentum(double m) { net_.set_momentum(m); }
bool Context::has_beta_1() const { return net_.adam(); }
double Context::beta_1() const { return net_.beta_1(); }
void Context::set_beta_1(double b) { net_.set_beta_1(b); }
net::WeightSet Context::get_weights() const { return net_.get_weights(); }
void Context::set_weights(const net::WeightSet& w) { net_.set_weights(w); }

// Builds the networks after sizing the thread pools. The pool sizes belong to the process, so the
// most recent build decides them for networks built earlier as well.
class TorchBackend final : public net::NetBackend {
 public:
  std::unique_ptr<net::Net> build(const net::NetSpec& spec, const net::RuntimeConfig& config) override {
    if (spec.output_size < 1)
      throw std::invalid_argument("Invalid output_size=" + std::to_string(spec.output_size));
    threads(config);
    try {
      return std::make_unique<TorchNet>(spec, config);
    } catch (const c10::Error& e) {
      throw std::runtime_error(e.what_without_backtrace());
    }
  }
  std::unique_ptr<net::TextNet> build_text(const net::TextNetSpec& spec, const net::RuntimeConfig& config) override {
    // A recurrent network spends its time in matrix products, so it gets the BLAS pool, unlike the
    // convolutional kinds.
    threads(config, spec.kind == "bigru" ? Pool::blas : Pool::torch);
    return build_text_net(spec);
  }
  std::unique_ptr<net::FeatureNet> build_features(const net::FeatureNetSpec& spec,
                                                  const net::RuntimeConfig& config) override {
    threads(config);
    return build_feature_net(spec);
  }
  std::string version() const override { return TORCH_VERSION; }

 private:
  // Which of the two thread pools gets the fit's threads. libtorch hands
  // matrix products to the system's OpenBLAS and its pool; convolutions
  // (oneDNN) and element-wise work run in libtorch's OpenMP pool. Only one
  // pool gets the threads, the other one: OpenMP workers spin between
  // parallel regions and took the cores OpenBLAS's workers needed (a
  // 98-step epoch of 500-500-500 took minutes on a loaded host, against
  // about a second with one pool). Dense networks are matrix products; the
  // text networks' time is in their convolutions and the embedding's
  // element-wise optimiser step.
  enum class Pool { blas, torch };

  // Inter-op threads can be set once per process.
  static void threads(const net::RuntimeConfig& config, Pool pool = Pool::blas) {
    // Settings of zero or below become one thread.
    const int n = static_cast<int>(std::max<std::int64_t>(1, config.intra_op_parallelism_threads));
    bool blas_threads = false;
    // With RTLD_NOLOAD this finds the library if the process already has it and never brings it
    // in. With 8 threads for the BLAS pool, OpenBLAS gets 8 and libtorch 1; without OpenBLAS or
    // its setter, libtorch gets the 8.
    if (void* blas = ::dlopen("libopenblas.so.0", RTLD_NOW | RTLD_NOLOAD)) {
      using SetThreads = void (*)(int);
      if (auto set = reinterpret_cast<SetThreads>(::dlsym(blas, "openblas_set_num_threads"))) {
        set(pool == Pool::blas ? n : 1);
        blas_threads = pool == Pool::blas;
      }
      ::dlclose(blas);
    }
    // Another BLAS: libtorch's pool is then the only one we can size.
    at::set_num_threads(blas_threads ? 1 : n);
    static std::once_flag once;
    // The first build's inter-op setting holds for the process. libtorch throws if the pool has
    // already started, and the build then goes on with the existing size.
    std::call_once(once, [&] {
      try {
        at::set_num_interop_threads(static_cast<int>(std::max<std::int64_t>(1, config.inter_op_parallelism_threads)));
      } catch (const c10::Error&) {
      }
    });
  }
};

}  // namespace

}  // namespace vennel_torch

// C linkage and default visibility keep the symbol findable by its plain name in the shared
// library. The backend is created on the first call and owned by this function, so callers must
// not delete it.
extern "C" __attribute__((visibility("default"))) vennelcore::models::net::NetBackend* vennel_torch_backend() {
  static vennel_torch::TorchBackend backend;
  return &backend;
}
