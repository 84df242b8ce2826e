// The text networks on libtorch's C++ front end. Per text feature: token
// numbers, a word or character embedding, an optional channel dropout
// (whole embedding channels of a row dropped together) and the kind's
// extractor (one convolution or a bidirectional GRU with a global max
// pooling; the deep pyramid of residual blocks; the character stack of
// convolutions, flattened); the features' vectors side by side, the dense
// head with its dropouts (and batch normalisation in the pyramid's), and
// one output layer.
//
// Kernels are drawn in the stored layout of the Keras graphs these
// networks reproduce (embedding words x width, convolution width x inputs
// x filters, recurrent input kernel inputs x 3 units with the gates z, r,
// h) from a Glorot-uniform generator of their own, seeded with the
// network's seed times the layer kind's factor (in wrapping 64-bit
// arithmetic), then laid out as torch holds them. Every kernel of one kind
// gets the same seed, as both directions of the recurrent layer do.
// Biases start at zero; the recurrent kernels are orthogonal, drawn from
// torch's generator after it was seeded with seed x 2018 (x 2019 for the
// character network), which also drives the dropouts. Batch normalisation
// has epsilon 1e-3 and momentum 0.01 (Keras's 0.99 as torch counts it). torch's GRU applies its reset gate after the
// recurrent product. Losses clip probabilities to [1e-7, 1 - 1e-7]; the
// optimiser is Keras's form of Adam with rate 1e-3, betas 0.9 and 0.999
// and epsilon 1e-7.

#include "vennel_torch/rows_alone.h"
#include "vennel_torch/text_net.h"

#include <torch/torch.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "vennel_torch/weights.h"

namespace vennel_torch {

namespace net = vennelcore::models::net;

namespace {

// Uniform draws in (-limit, limit) for a kernel of `count` values.
std::vector<float> glorot_uniform(std::size_t count, double fan_in, double fan_out, std::uint64_t seed) {
  // The standard fixes this generator's sequence, so a seed gives the same draws everywhere, which
  // the library's distributions don't promise.
  std::mt19937_64 gen(seed);
  const double limit = std::sqrt(6.0 / (fan_in + fan_out));
  std::vector<float> out(count);
  for (float& v : out) {
    // The top 53 bits fill a double exactly and give u in steps of 2^-53 below 1. With fans 100
    // and 50 the limit is sqrt(6 / 150) = 0.2, and u = 0.75 becomes 0.1.
    const double u = static_cast<double>(gen() >> 11) * (1.0 / 9007199254740992.0);
    v = static_cast<float>((2.0 * u - 1.0) * limit);
  }
  return out;
}

// `from_blob` borrows the vector's memory, and the vector ends with this call; the clone gives the
// tensor memory of its own.
torch::Tensor from_values(std::vector<float> values, std::vector<std::int64_t> shape) {
  return torch::from_blob(values.data(), shape, torch::kFloat32).clone();
}

// The seed factors of the kernels.
constexpr std::uint64_t kConvFactor = 2, kDenseFactor = 7, kOutputFactor = 31, kGraphFactor = 2018;
// The pyramid's block convolutions and dense layers; the character graph.
constexpr std::uint64_t kBlockFactorA = 3, kBlockFactorB = 7, kPyramidDenseFactor = 9, kCharGraphFactor = 2019;

// Positions left by the pyramid's pooling (size 3, stride 2).
std::int64_t pooled_length(std::int64_t l) { return (l - 3) / 2 + 1; }

std::string shape_text(const std::vector<std::int64_t>& s) {
  std::string out = "(";
  for (std::size_t i = 0; i < s.size(); ++i) out += (i ? ", " : "") + std::to_string(s[i]);
  return out + ")";
}

// Shows the shape as torch holds it, not the stored layout: a convolution from 50 to 32 channels
// of width 3 reads " [32x50x3]". The leading space lets it follow the layer's output shape.
std::string weights_text(const torch::Tensor& w) {
  std::string out = " [";
  for (std::int64_t i = 0; i < w.dim(); ++i) out += (i ? "x" : "") + std::to_string(w.size(i));
  return out + "]";
}

void check(bool ok, const std::string& what) {
  if (!ok) throw std::invalid_argument(what);
}

// Runs before the graph is built, so that the constructor and `forward` can index the per-feature
// lists and rely on positive lengths without testing them again. A new setting with one entry per
// feature needs its length check here.
void check_spec(const net::TextNetSpec& s) {
  const std::size_t n = s.padding_lengths.size();
  check(n > 0, "a text network needs at least one text feature");
  check(s.kind == "cnn1d" || s.kind == "bigru" || s.kind == "dpcnn" || s.kind == "charcnn",
        "unknown text network kind '" + s.kind + "'");
  const auto per_feature = [&](std::size_t size, const char* name) {
    check(size == n, std::string(name) + " has " + std::to_string(size) + " entries for " + std::to_string(n) +
                         " text features");
  };
  per_feature(s.embedding_nwords.size(), "embedding_nwords");
  per_feature(s.embedding_sizes.size(), "embedding_sizes");
  // An empty list is allowed and means no dropout, as `spatial_rate` reads it.
  if (!s.spatial_dropouts.empty()) per_feature(s.spatial_dropouts.size(), "spatial_dropouts");
  if (s.kind == "cnn1d" || s.kind == "dpcnn") {
    per_feature(s.conv_filters.size(), "conv_filters");
    per_feature(s.conv_kernels.size(), "conv_kernels");
  } else if (s.kind == "bigru") {
    per_feature(s.gru_filters.size(), "gru_filters");
  } else {
    // The messages call the character lists by the names conv_filters, conv_kernels and
    // conv_pool_size, which differ from the fields' names.
    per_feature(s.char_filters.size(), "conv_filters");
    per_feature(s.char_kernels.size(), "conv_kernels");
    per_feature(s.char_pools.size(), "conv_pool_size");
  }
  if (s.kind == "dpcnn") check(s.num_blocks >= 1, "num_blocks=" + std::to_string(s.num_blocks) + " must be at least 1");
  for (std::size_t i = 0; i < n; ++i) {
    const std::string at = "[" + std::to_string(i) + "]";
    check(s.padding_lengths[i] >= 1, "padding_lengths" + at + " must be at least 1");
    check(s.embedding_nwords[i] >= 1 && s.embedding_sizes[i] >= 1,
          "embedding_nwords" + at + " and embedding_sizes" + at + " must be at least 1");
    // The list may be shorter than the features or hold empty entries; those embeddings get random
    // starting weights. A given one holds all words one after another, so 1000 words of width 50
    // need 50000 values.
    if (i < s.initial_embeddings.size() && !s.initial_embeddings[i].empty())
      check(s.initial_embeddings[i].size() == static_cast<std::size_t>(s.embedding_nwords[i] * s.embedding_sizes[i]),
            "the starting weights of embedding" + at + " do not fill " + std::to_string(s.embedding_nwords[i]) +
                " x " + std::to_string(s.embedding_sizes[i]));
    if (s.kind == "cnn1d" || s.kind == "dpcnn") {
      check(s.conv_filters[i] >= 1 && s.conv_kernels[i] >= 1,
            "conv_filters" + at + " and conv_kernels" + at + " must be at least 1");
      if (s.kind == "cnn1d")
        check(s.conv_kernels[i] <= s.padding_lengths[i],
              "padding_lengths" + at + "=" + std::to_string(s.padding_lengths[i]) + " is below conv_kernels" + at +
                  "=" + std::to_string(s.conv_kernels[i]));
      std::int64_t l = s.padding_lengths[i];
      // Follows the length through the poolings between blocks, one fewer than the blocks because
      // the last block ends in a global maximum. Ten positions shrink to 4 and then 1, enough for
      // three blocks; a fourth would need to pool that single position and is refused.
      for (std::int64_t b = 0; s.kind == "dpcnn" && b + 1 < s.num_blocks; ++b) {
        check(l >= 3, "num_blocks=" + std::to_string(s.num_blocks) + " needs more than padding_lengths" + at + "=" +
                          std::to_string(s.padding_lengths[i]) + " positions");
        l = pooled_length(l);
      }
    } else if (s.kind == "bigru") {
      check(s.gru_filters[i] >= 1, "gru_filters" + at + " must be at least 1");
    } else {
      const std::size_t layers = s.char_filters[i].size();
      check(s.char_kernels[i].size() == layers && s.char_pools[i].size() == layers,
            "conv_filters" + at + ", conv_kernels" + at + " and conv_pool_size" + at + " differ in length");
      // Repeats the length arithmetic of the constructor. Twenty positions with kernel 5 leave 16,
      // and pooling by 4 leaves 4, so another kernel of 5 is refused. A pool size of 0 means no
      // pooling after that layer.
      std::int64_t l = s.padding_lengths[i];
      for (std::size_t j = 0; j < layers; ++j) {
        const std::string lj = at + "[" + std::to_string(j) + "]";
        check(s.char_filters[i][j] >= 1 && s.char_kernels[i][j] >= 1 && s.char_pools[i][j] >= 0,
              "conv_filters" + lj + ", conv_kernels" + lj + " and conv_pool_size" + lj + " must be positive");
        check(s.char_kernels[i][j] <= l, "conv_kernels" + lj + "=" + std::to_string(s.char_kernels[i][j]) +
                                             " is longer than the " + std::to_string(l) + " positions left");
        l -= s.char_kernels[i][j] - 1;
        check(s.char_pools[i][j] <= l, "conv_pool_size" + lj + "=" + std::to_string(s.char_pools[i][j]) +
                                           " is longer than the " + std::to_string(l) + " positions left");
        if (s.char_pools[i][j] > 0) l /= s.char_pools[i][j];
      }
    }
  }
  check(s.activations.size() == s.filters.size(), "activations has " + std::to_string(s.activations.size()) +
                                                      " entries for " + std::to_string(s.filters.size()) +
                                                      " dense layers");
  if (!s.dropouts.empty())
    check(s.dropouts.size() == s.filters.size(), "dropouts has " + std::to_string(s.dropouts.size()) +
                                                     " entries for " + std::to_string(s.filters.size()) +
                                                     " dense layers");
  // This list and `activate` must be extended together. `activate` returns its input for a name it
  // doesn't know, so this check is what keeps a misspelt activation from running as a linear one.
  static const std::vector<std::string> known{"relu", "elu", "selu", "tanh", "sigmoid", "hard_sigmoid",
                                              "linear", "softplus", "softsign", "softmax"};
  for (std::size_t j = 0; j < s.filters.size(); ++j) {
    check(s.filters[j] >= 1, "filters[" + std::to_string(j) + "] must be at least 1");
    check(std::find(known.begin(), known.end(), s.activations[j]) != known.end(),
          "activations[" + std::to_string(j) + "]='" + s.activations[j] + "' is not a known activation");
  }
}

// "linear" has no branch and takes the final return. Softmax runs over the columns, so each row
// sums to 1.
torch::Tensor activate(const torch::Tensor& x, const std::string& a) {
  if (a == "relu") return torch::relu(x);
  if (a == "elu") return torch::elu(x);
  if (a == "selu") return torch::selu(x);
  if (a == "tanh") return torch::tanh(x);
  if (a == "sigmoid") return torch::sigmoid(x);
  if (a == "hard_sigmoid") return torch::clamp(x * 0.2 + 0.5, 0.0, 1.0);
  if (a == "softplus") return torch::softplus(x);
  if (a == "softsign") return x / (x.abs() + 1);
  if (a == "softmax") return torch::softmax(x, 1);
  return x;
}

// The network of all text features: one embedding and one `Branch` each, joined into a shared
// dense head. The constructor works out each layer's length and width by hand to size the next
// layer and fill the summary, so a change to `forward` that alters a shape has to be mirrored
// there.
class TextGraph : public torch::nn::Module {
 public:
  explicit TextGraph(const net::TextNetSpec& s) : spec(s) {
    // Unsigned, so that the products with the factors wrap instead of overflowing, and negative
    // seeds are allowed.
    const std::uint64_t seed = static_cast<std::uint64_t>(s.seed);
    // The kernels are overwritten in place below, which autograd doesn't allow on parameters that
    // require gradients.
    torch::NoGradGuard guard;
    for (std::size_t i = 0; i < s.padding_lengths.size(); ++i) {
      const std::string n = std::to_string(i);
      const std::int64_t words = s.embedding_nwords[i], width = s.embedding_sizes[i], len = s.padding_lengths[i];
      // With sparse gradients a batch yields values just for the words it contains, which
      // `KerasAdam::step` handles in a branch of its own.
      auto emb = register_module("embedding_" + n,
                                 torch::nn::Embedding(torch::nn::EmbeddingOptions(words, width).sparse(true)));
      const bool given = i < s.initial_embeddings.size() && !s.initial_embeddings[i].empty();
      if (given) {
        emb->weight.copy_(from_values(s.initial_embeddings[i], {words, width}));
        // An embedding that isn't trainable never receives a gradient, and the optimiser skips it
        // for that reason.
        emb->weight.set_requires_grad(s.pretrained_embeddings_trainable);
      } else {
        // Here the factor is the seed itself: seed 3 draws from 9.
        emb->weight.copy_(from_values(glorot_uniform(static_cast<std::size_t>(words * width),
                                                     static_cast<double>(words), static_cast<double>(width),
                                                     seed * seed),
                                      {words, width}));
      }
      embeddings.push_back(emb);
      summary.push_back("input_" + n + " " + shape_text({len}));
      summary.push_back("embedding_" + n + " " + shape_text({len, width}) + weights_text(emb->weight));
      if (spatial_rate(i) > 0) summary.push_back("spatial_dropout_" + n + " " + shape_text({len, width}));
      // The number of columns this feature passes to the dense head. It must equal the width of
      // what `forward` collects for the same feature, because the first dense layer is sized from
      // the sum.
      std::int64_t pooled = 0;
      Branch br;
      if (s.kind == "cnn1d") {
        const std::int64_t f = s.conv_filters[i], k = s.conv_kernels[i];
        br.convs.push_back(make_conv("conv1d_" + n, width, f, k, false, seed * kConvFactor));
        // The convolution has no padding, so 50 positions with kernel 3 leave 48. The global
        // maximum then reduces each filter to one value.
        summary.push_back("conv1d_" + n + " " + shape_text({len - k + 1, f}) + weights_text(br.convs.back()->weight));
        pooled = f;
      } else if (s.kind == "dpcnn") {
        const std::int64_t f = s.conv_filters[i], k = s.conv_kernels[i];
        // A convolution of width 1 that brings the embedding to `f` channels, so that it can be
        // added to the first block's result.
        br.convs.push_back(make_conv("region_" + n, width, f, 1, true, seed * kConvFactor));
        summary.push_back("region_" + n + " " + shape_text({len, f}) + weights_text(br.convs.back()->weight));
        std::int64_t l = len;
        for (std::int64_t j = 0; j < s.num_blocks; ++j) {
          const std::string nj = n + "_" + std::to_string(j);
          // The first block reads the embedding itself, hence its different input size; later ones
          // read the trunk. "Same" padding keeps the length, without which the residual sum
          // wouldn't fit.
          br.convs.push_back(make_conv("block_" + nj + "_a", j == 0 ? width : f, f, k, true, seed * kBlockFactorA));
          br.bns.push_back(make_bn("block_" + nj + "_a_bn", f));
          br.convs.push_back(make_conv("block_" + nj + "_b", f, f, k, true, seed * kBlockFactorB));
          br.bns.push_back(make_bn("block_" + nj + "_b_bn", f));
          summary.push_back("block_" + nj + " " + shape_text({l, f}));
          if (j + 1 < s.num_blocks) {
            // Fifty positions become 24, then 11, 5 and 2 over successive blocks.
            l = pooled_length(l);
            summary.push_back("pool_" + nj + " " + shape_text({l, f}));
          }
        }
        pooled = f;
      } else if (s.kind == "charcnn") {
        std::int64_t l = len, channels = width;
        for (std::size_t j = 0; j < s.char_filters[i].size(); ++j) {
          const std::string nj = n + "_" + std::to_string(j);
          const std::int64_t f = s.char_filters[i][j], k = s.char_kernels[i][j], pool = s.char_pools[i][j];
          // The factor is the layer's place in the stack: with seed 5 the layers draw from 0, 5,
          // 10 and so on.
          br.convs.push_back(make_conv("conv1d_" + nj, channels, f, k, false, seed * j));
          l -= k - 1;
          channels = f;
          summary.push_back("conv1d_" + nj + " " + shape_text({l, f}) + weights_text(br.convs.back()->weight));
          if (pool > 0) {
            // Rounds down as the pooling does, dropping positions that don't fill a window: 17
            // positions pooled by 4 leave 4.
            l /= pool;
            summary.push_back("maxpool_" + nj + " " + shape_text({l, f}));
          }
        }
        // Flattening keeps the positions, so the width depends on the padding length: 4 positions
        // of 64 channels give 256 columns.
        pooled = l * channels;
      } else {
        const std::int64_t u = s.gru_filters[i];
        auto gru = register_module(
            "bigru_" + n,
            torch::nn::GRU(torch::nn::GRUOptions(width, u).bidirectional(true).batch_first(true)));
        // Input kernel in the stored layout inputs x [z | r | h]; torch
        // holds [r; z; n] x inputs.
        const torch::Tensor k = from_values(glorot_uniform(static_cast<std::size_t>(width * 3 * u),
                                                           static_cast<double>(width), static_cast<double>(3 * u),
                                                           seed * kConvFactor),
                                            {width, 3 * u})
                                    .t();
        // Swaps the first two gates. With 2 units the transposed kernel has rows 0-1 for z, 2-3
        // for r and 4-5 for h, and they are taken in the order 2, 3, 0, 1, 4, 5.
        const torch::Tensor ih = torch::cat({k.slice(0, u, 2 * u), k.slice(0, 0, u), k.slice(0, 2 * u, 3 * u)}, 0);
        // The prefix tests also match the names ending in "_reverse", so both directions receive
        // the same input kernel. The recurrent kernels are drawn one after the other from torch's
        // generator and differ between the directions.
        for (auto& p : gru->named_parameters()) {
          if (p.key().rfind("weight_ih", 0) == 0)
            p.value().copy_(ih);
          else if (p.key().rfind("weight_hh", 0) == 0)
            torch::nn::init::orthogonal_(p.value());
          else
            p.value().zero_();
        }
        br.gru = gru;
        summary.push_back("bigru_" + n + " " + shape_text({len, 2 * u}));
        // Forward and backward outputs sit side by side at each position.
        pooled = 2 * u;
      }
      summary.push_back((s.kind == "charcnn" ? "flatten_" : "pooling_") + n + " " + shape_text({pooled}));
      branches.push_back(std::move(br));
      joined += pooled;
    }
    if (s.padding_lengths.size() > 1) summary.push_back("concatenate " + shape_text({joined}));
    std::int64_t in = joined;
    for (std::size_t j = 0; j < s.filters.size(); ++j) {
      const std::string n = std::to_string(j);
      dense.push_back(
          make_dense("dense_" + n, in, s.filters[j], seed * (s.kind == "dpcnn" ? kPyramidDenseFactor : kDenseFactor)));
      summary.push_back("dense_" + n + " " + shape_text({s.filters[j]}) + weights_text(dense.back()->weight));
      if (s.kind == "dpcnn") {
        // Filled for the pyramid alone. `forward` tests whether the list is empty, so it must hold
        // either one entry per dense layer or none.
        dense_bns.push_back(make_bn("dense_" + n + "_bn", s.filters[j]));
        summary.push_back("dense_" + n + "_bn " + shape_text({s.filters[j]}));
      }
      if (dense_rate(j) > 0) summary.push_back("dropout_" + n + " " + shape_text({s.filters[j]}));
      in = s.filters[j];
    }
    // Two classes need a single unit, the probability of the second one; a regression also has
    // one. From three classes on there is a unit for each.
    const std::int64_t units = s.num_classes <= 2 ? 1 : s.num_classes;
    output = make_dense("output", in, units, seed * kOutputFactor);
    summary.push_back("output " + shape_text({units}) + weights_text(output->weight));
  }

  double spatial_rate(std::size_t i) const { return spec.spatial_dropouts.empty() ? 0 : spec.spatial_dropouts[i]; }
  double dense_rate(std::size_t j) const { return spec.dropouts.empty() ? 0 : spec.dropouts[j]; }

  // A convolution whose kernel is drawn in the stored layout width x
  // inputs x filters; torch holds filters x inputs x width.
  torch::nn::Conv1d make_conv(const std::string& name, std::int64_t in, std::int64_t filters, std::int64_t width,
                              bool same, std::uint64_t seed) {
    torch::nn::Conv1dOptions o(in, filters, width);
    // Pads so that the output has as many positions as the input, which the pyramid's sums need.
    if (same) o.padding(torch::kSame);
    auto conv = register_module(name, torch::nn::Conv1d(o));
    // The fans count the kernel's width: width 3 from 50 to 32 channels has fans 150 and 96 and a
    // limit of about 0.156. The permutation moves the value at [position][input][filter] to
    // [filter][input][position].
    conv->weight.copy_(from_values(glorot_uniform(static_cast<std::size_t>(width * in * filters),
                                                  static_cast<double>(width * in), static_cast<double>(width * filters),
                                                  seed),
                                   {width, in, filters})
                           .permute({2, 1, 0}));
    conv->bias.zero_();
    return conv;
  }

  torch::nn::BatchNorm1d make_bn(const std::string& name, std::int64_t features) {
    // Training mode updates the running statistics and evaluation mode reads them, so the callers
    // must set the mode before each pass.
    return register_module(name,
                           torch::nn::BatchNorm1d(torch::nn::BatchNorm1dOptions(features).eps(1e-3).momentum(0.01)));
  }

  torch::nn::Linear make_dense(const std::string& name, std::int64_t in, std::int64_t units, std::uint64_t seed) {
    auto lin = register_module(name, torch::nn::Linear(in, units));
    // Drawn as inputs x units and transposed, since `Linear` holds units x inputs.
    lin->weight.copy_(from_values(glorot_uniform(static_cast<std::size_t>(in * units), static_cast<double>(in),
                                                 static_cast<double>(units), seed),
                                  {in, units})
                          .t());
    lin->bias.zero_();
    return lin;
  }

  torch::Tensor forward(const net::TokenBatch& b) {
    std::vector<torch::Tensor> pooled;
    for (std::size_t i = 0; i < embeddings.size(); ++i) {
      // Wraps the caller's 32-bit numbers, one row of `padding_lengths[i]` per text, and copies
      // them to 64-bit indices. Numbers must lie from 0 to below `embedding_nwords[i]`; others
      // make the lookup throw.
      const torch::Tensor tokens =
          torch::from_blob(const_cast<std::int32_t*>(b.tokens[i]), {b.rows, spec.padding_lengths[i]}, torch::kInt32)
              .to(torch::kLong);
      torch::Tensor h = embeddings[i]->forward(tokens);  // rows x positions x width
      const double rate = spatial_rate(i);
      if (rate > 0 && is_training()) {
        // One draw per row and channel, spread over all positions by the middle dimension of 1.
        // Dividing by the share kept preserves the expected value: at a rate of 0.2 the surviving
        // channels are multiplied by 1.25.
        const torch::Tensor keep =
            torch::bernoulli(torch::full({b.rows, 1, h.size(2)}, 1.0 - rate, torch::kFloat32)) / (1.0 - rate);
        h = h * keep;
      }
      Branch& br = branches[i];
      if (spec.kind == "cnn1d") {
        // Convolutions expect channels before positions, the reverse of what the embedding
        // returns.
        h = br.convs[0]->forward(h.transpose(1, 2));  // rows x filters x positions
        pooled.push_back(std::get<0>(h.max(2)));
      } else if (spec.kind == "dpcnn") {
        const torch::Tensor embedded = h.transpose(1, 2);  // rows x width x positions
        torch::Tensor trunk = torch::relu(br.convs[0]->forward(embedded));
        for (std::int64_t j = 0; j < spec.num_blocks; ++j) {
          // Entry 0 of `convs` is the width-1 convolution, so block j owns convolutions 1 + 2j and
          // 2 + 2j and normalisations 2j and 2j + 1. Block 2, for example, uses convolutions 5 and
          // 6 and normalisations 4 and 5.
          const auto a = static_cast<std::size_t>(1 + 2 * j), bn = static_cast<std::size_t>(2 * j);
          torch::Tensor block = br.convs[a]->forward(j == 0 ? embedded : trunk);
          block = torch::relu(br.bns[bn]->forward(block));
          block = torch::relu(br.bns[bn + 1]->forward(br.convs[a + 1]->forward(block)));
          // The sum comes before the pooling, while both sides still have the same length. The
          // last block takes the maximum over all remaining positions, which removes that
          // dimension.
          trunk = block + trunk;
          trunk = j + 1 < spec.num_blocks ? torch::max_pool1d(trunk, 3, 2) : std::get<0>(trunk.max(2));
        }
        pooled.push_back(trunk);
      } else if (spec.kind == "charcnn") {
        h = h.transpose(1, 2);
        for (std::size_t j = 0; j < br.convs.size(); ++j) {
          h = torch::relu(br.convs[j]->forward(h));
          const std::int64_t pool = spec.char_pools[i][j];
          if (pool > 0) h = torch::max_pool1d(h, pool, pool);
        }
        // Flattened position by position, as rows x positions x channels.
        pooled.push_back(h.transpose(1, 2).contiguous().view({b.rows, -1}));
      } else {
        // The first element holds the outputs at every position, the second the final states,
        // which aren't used. The maximum therefore runs over dimension 1 here, not 2 as after a
        // convolution.
        h = std::get<0>(br.gru->forward(h));  // rows x positions x 2 units
        pooled.push_back(std::get<0>(h.max(1)));
      }
    }
    torch::Tensor x = pooled.size() == 1 ? pooled[0] : torch::cat(pooled, 1);
    for (std::size_t j = 0; j < dense.size(); ++j) {
      x = activate(dense[j]->forward(x), spec.activations[j]);
      // Normalisation follows the activation in this head, and dropout comes last.
      if (!dense_bns.empty()) x = dense_bns[j]->forward(x);
      if (dense_rate(j) > 0) x = torch::dropout(x, dense_rate(j), is_training());
    }
    x = output->forward(x);
    if (spec.num_classes <= 1) return x;
    // Several labels may hold at once in the multilabel case, so each column gets its own sigmoid,
    // while the softmax below makes the classes share a total of 1. `loss` chooses its formula by
    // the same conditions and must stay in step.
    if (spec.num_classes == 2 || spec.is_multilabel) return torch::sigmoid(x);
    return torch::softmax(x, 1);
  }

  torch::Tensor loss(const torch::Tensor& out, const net::TokenBatch& b) const {
    // Borrowed memory, valid for as long as the batch. The targets need as many columns as the
    // output, so two classes take one column of 0 and 1.
    const torch::Tensor y = torch::from_blob(const_cast<float*>(b.y), {b.rows, b.ycols}, torch::kFloat32);
    if (spec.num_classes <= 1) return (out - y).pow(2).mean();
    const torch::Tensor p = torch::clamp(out, 1e-7, 1 - 1e-7);
    // Binary cross-entropy for each column: a target of 1 with probability 0.8 costs 0.223. Both
    // terms need the clipping above, since either logarithm could meet a zero.
    if (spec.num_classes == 2 || spec.is_multilabel)
      return (-(y * torch::log(p) + (1 - y) * torch::log(1 - p))).mean(1).mean();
    return (-(y * torch::log(p)).sum(1)).mean();
  }

  // One text feature's extractor.
  struct Branch {
    std::vector<torch::nn::Conv1d> convs;
    std::vector<torch::nn::BatchNorm1d> bns;
    // Starts as an empty holder, since only the recurrent kind creates this module; the other
    // kinds must not call it.
    torch::nn::GRU gru{nullptr};
  };

  net::TextNetSpec spec;
  std::vector<torch::nn::Embedding> embeddings;
  std::vector<Branch> branches;
  std::vector<torch::nn::Linear> dense;
  std::vector<torch::nn::BatchNorm1d> dense_bns;
  torch::nn::Linear output{nullptr};
  // The sum of the features' pooled widths, and so the input size of the first dense layer, or of
  // the output layer when there are no dense layers.
  std::int64_t joined = 0;
  std::vector<std::string> summary;
};

// libtorch's errors as the standard ones the engine catches.
template <class F>
auto guarded(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const c10::Error& e) {
    throw std::runtime_error(e.what_without_backtrace());
  }
}

// Adam as Keras applies it: rate_t = rate x sqrt(1 - beta2^t) / (1 - beta1^t)
// and w -= rate_t x m / (sqrt(v) + epsilon). The embeddings' gradients are
// sparse (the rows of the batch's tokens): their moments decay everywhere
// and take the gradient at those rows, as a dense gradient with zeros
// elsewhere would. Every buffer is allocated once, so a step over a
// 131072-word embedding makes no large allocation.
class KerasAdam {
 public:
  // The tensors are handles to the network's own parameters, so a step changes the network
  // directly. The four lists run in parallel: entry k of each belongs to parameter k.
  explicit KerasAdam(std::vector<torch::Tensor> params) : params_(std::move(params)) {
    for (const torch::Tensor& p : params_) {
      m_.push_back(torch::zeros_like(p));
      v_.push_back(torch::zeros_like(p));
      buf_.push_back(torch::empty_like(p));
    }
  }

  void zero_grad() {
    for (torch::Tensor& p : params_) {
      torch::Tensor& g = p.mutable_grad();
      if (!g.defined()) continue;
      // A sparse gradient is dropped because its rows change with each batch and further ones
      // would pile up on it. A dense one is zeroed in place and keeps its memory.
      if (g.is_sparse())
        g = torch::Tensor();
      else
        g.zero_();
    }
  }

  void step() {
    torch::NoGradGuard guard;
    // Counted before use, because at t = 0 the divisor 1 - beta1^t would be zero. At t = 1 the
    // rate is 1e-3 x sqrt(0.001) / 0.1 = 3.16e-4; a gradient of 1 gives m = 0.1 and sqrt(v) =
    // 0.0316, so the weight moves by about 0.001.
    ++t_;
    const double rate = lr * std::sqrt(1 - std::pow(kBeta2, t_)) / (1 - std::pow(kBeta1, t_));
    for (std::size_t k = 0; k < params_.size(); ++k) {
      torch::Tensor& p = params_[k];
      const torch::Tensor& g = p.grad();
      // Parameters without a gradient, such as a fixed embedding, keep both their values and their
      // moments.
      if (!g.defined()) continue;
      if (g.is_sparse()) {
        // Merges the entries of a word that occurs several times in the batch. The second moment
        // needs the square of their sum: two gradients of 1 must count as 4, whereas squaring them
        // one by one would add up to 2.
        const torch::Tensor c = g.coalesce();
        const torch::Tensor rows = c.indices()[0];
        const torch::Tensor values = c.values();
        m_[k].mul_(kBeta1).index_add_(0, rows, values * (1 - kBeta1));
        v_[k].mul_(kBeta2).index_add_(0, rows, values.pow(2) * (1 - kBeta2));
      } else {
        m_[k].mul_(kBeta1).add_(g, 1 - kBeta1);
        v_[k].mul_(kBeta2).addcmul_(g, g, 1 - kBeta2);
      }
      // The scratch buffer takes the root and then the epsilon, leaving `v_` intact for the next
      // step.
      torch::sqrt_out(buf_[k], v_[k]);
      buf_[k].add_(kEpsilon);
      p.addcdiv_(m_[k], buf_[k], -rate);
    }
  }

  double lr = 1e-3;

 private:
  static constexpr double kBeta1 = 0.9, kBeta2 = 0.999, kEpsilon = 1e-7;
  std::vector<torch::Tensor> params_, m_, v_, buf_;
  // One count for all parameters, advanced once per step.
  std::int64_t t_ = 0;
};

// Joins the graph with its optimiser. Each method sets the training or evaluation mode it needs,
// so training, evaluation and prediction can be called in any order.
class TorchTextNet final : public net::TextNet {
 public:
  explicit TorchTextNet(const net::TextNetSpec& spec) {
    // Must come before the graph is built, because the orthogonal recurrent kernels are drawn in
    // its constructor. The generator belongs to the process, so other networks used in between
    // change the dropout draws that follow.
    torch::manual_seed(static_cast<std::uint64_t>(spec.seed) * (spec.kind == "charcnn" ? kCharGraphFactor : kGraphFactor));
    graph_ = std::make_shared<TextGraph>(spec);
    adam_ = std::make_unique<KerasAdam>(graph_->parameters());
  }

  double train_batch(const net::TokenBatch& b) override {
    return guarded([&] {
      graph_->train();
      adam_->zero_grad();
      // The loss returned is that of the weights before this batch's update.
      torch::Tensor l = graph_->loss(graph_->forward(b), b);
      l.backward();
      adam_->step();
      return l.item<double>();
    });
  }

  double eval_loss(const net::TokenBatch& b) override {
    return guarded([&] {
      torch::NoGradGuard guard;
      graph_->eval();
      return graph_->loss(graph_->forward(b), b).item<double>();
    });
  }

  net::Tensor predict(const net::TokenBatch& b) override {
    return guarded([&] {
      torch::NoGradGuard guard;
      graph_->eval();
      // Each row alone: a row's outputs are the same however it is batched.
      const auto row = [&](std::int64_t r) {
        // A copy of the batch's description whose token pointers are moved to row r: with a
        // padding length of 50, row 3 starts 150 numbers in. The tokens themselves aren't copied.
        net::TokenBatch one = b;
        one.rows = 1;
        for (std::size_t i = 0; i < one.tokens.size(); ++i) one.tokens[i] = b.tokens[i] + r * graph_->spec.padding_lengths[i];
        return graph_->forward(one);
      };
      // `torch::cat` refuses an empty list, so a batch without rows goes to the graph directly.
      const torch::Tensor out =
          (b.rows > 0 ? torch::cat(each_row_alone(b.rows, row), 0) : graph_->forward(b)).contiguous();
      net::Tensor t;
      t.shape = {out.size(0), out.size(1)};
      t.data.assign(out.data_ptr<float>(), out.data_ptr<float>() + out.numel());
      return t;
    });
  }

  net::WeightSet get_weights() const override { return read_weights(*graph_); }
  void set_weights(const net::WeightSet& w) override { write_weights(*graph_, w); }

  std::vector<std::string> summary() const override { return graph_->summary; }

 private:
  std::shared_ptr<TextGraph> graph_;
  std::unique_ptr<KerasAdam> adam_;
};

}  // namespace

std::unique_ptr<net::TextNet> build_text_net(const net::TextNetSpec& spec) {
  // Stands outside the try block: its std::invalid_argument reaches the caller as it is, before
  // torch's generator is seeded or any layer is allocated.
  check_spec(spec);
  try {
    return std::make_unique<TorchTextNet>(spec);
  } catch (const c10::Error& e) {
    throw std::runtime_error(e.what_without_backtrace());
  }
}

}  // namespace vennel_torch
