#pragma once
// The seam between the network model and the `vennel_torch` library, which
// holds every use of libtorch. This header includes only the standard
// library: the engine builds and tests the training callbacks, the batch
// generator and the model without torch, and the library implements the
// network behind these interfaces. The callbacks' default hooks are inline,
// so the library needs none of the engine's symbols.
//
// Weights are given in the layout the stored models and the importance
// read: a dense kernel is (inputs x units), followed by its bias; a batch
// normalisation holds gamma, beta, moving mean and moving variance; a PReLU
// holds one alpha per unit.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vennelcore::models::net {

// A row-major array of float32 values.
struct Tensor {
  std::vector<std::int64_t> shape;
  std::vector<float> data;
  bool operator==(const Tensor&) const = default;
};

// The whole network's weight arrays in network order.
using WeightSet = std::vector<Tensor>;
// Layer name to that layer's arrays, in layer order.
using WeightDict = std::vector<std::pair<std::string, std::vector<Tensor>>>;

// The values a training loop reports with a batch or an epoch, in order.
using Logs = std::vector<std::pair<std::string, double>>;

// What the network is made of (the model's settings as the graph reads them).
struct NetSpec {
  std::int64_t input_size = 0;
  std::int64_t output_size = 1;
  std::vector<std::int64_t> layers;
  // Entry 0: input dropout; entry k: the rate after hidden block k-1.
  std::vector<double> dropout_layers;
  std::string activation = "tanh";
  bool add_wide = false;
  bool add_attention = false;
  std::string skip_conn;
  double l1 = 0;
  double l2 = 0;
  double ort_loss = 0;
  double ort_loss_tau = 0;
  // "Adam" or "SGD"; any other name is Adam.
  std::string optimizer = "Adam";
  double lr = 0.01;
  std::int64_t random_state = 42;
};

// How the library may run one fit: the session configuration of the model.
struct RuntimeConfig {
  bool use_per_session_threads = true;
  std::int64_t intra_op_parallelism_threads = 1;
  std::int64_t inter_op_parallelism_threads = 1;
  std::map<std::string, std::int64_t> device_count{{"CPU", 1}};
  bool allow_soft_placement = true;
  bool allow_growth = false;
  std::string visible_device_list;
  bool operator==(const RuntimeConfig&) const = default;
};

// One batch: `rows` x `cols` features, and (for training) `rows` x `ycols`
// encoded targets and optional per-row weights. The pointers stay valid
// until the next call of the stream.
struct Batch {
  const float* X = nullptr;
  std::int64_t rows = 0;
  std::int64_t cols = 0;
  const float* y = nullptr;
  std::int64_t ycols = 0;
  const float* weights = nullptr;
};

// An endless batch source.
class BatchStream {
 public:
  virtual ~BatchStream() = default;
  virtual Batch next() = 0;
};

// What a callback sees of the network under training.
class TrainContext {
 public:
  virtual ~TrainContext() = default;
  virtual double lr() const = 0;
  virtual void set_lr(double lr) = 0;
  // SGD has a momentum, Adam a beta_1.
  virtual bool has_momentum() const = 0;
  virtual double momentum() const = 0;
  virtual void set_momentum(double m) = 0;
  virtual bool has_beta_1() const = 0;
  virtual double beta_1() const = 0;
  virtual void set_beta_1(double b) = 0;
  virtual WeightSet get_weights() const = 0;
  virtual void set_weights(const WeightSet& w) = 0;
  // Ends the fit after the current batch.
  bool stop_training = false;
};

// The training hooks, called on the loop's thread in this order per epoch:
// on_epoch_begin, then on_batch_end for each batch, then on_epoch_end.
class Callback {
 public:
  virtual ~Callback() = default;
  virtual void on_train_begin(TrainContext&) {}
  virtual void on_epoch_begin(TrainContext&, std::int64_t /*epoch*/) {}
  virtual void on_batch_end(TrainContext&, std::int64_t /*batch*/, const Logs& /*logs*/) {}
  virtual void on_epoch_end(TrainContext&, std::int64_t /*epoch*/, const Logs& /*logs*/) {}
  virtual void on_train_end(TrainContext&) {}
};

// A built network.
class Net {
 public:
  virtual ~Net() = default;
  // Trains from the current weights; epochs are numbered from 0. Each epoch
  // reports "loss" (the mean batch loss) and, with a validation stream,
  // "val_loss" computed in evaluation mode.
  virtual void fit(BatchStream& stream, std::int64_t steps, std::int64_t epochs,
                   const std::vector<Callback*>& callbacks, BatchStream* validation,
                   std::int64_t validation_steps) = 0;
  // The outputs of `steps` batches stacked by row: rows x output_size.
  virtual Tensor predict(BatchStream& stream, std::int64_t steps) = 0;
  virtual WeightSet get_weights() const = 0;
  virtual void set_weights(const WeightSet& w) = 0;
  virtual WeightDict weights_to_dict() const = 0;
  // Loads the layers whose name is a key and whose shapes agree; returns
  // the names of the layers skipped for differing shapes.
  virtual std::vector<std::string> weights_from_dict(const WeightDict& dict) = 0;
  virtual std::vector<std::string> layer_names() const = 0;
  virtual void set_trainable(const std::string& layer, bool trainable) = 0;
  virtual bool trainable(const std::string& layer) const = 0;
};

// A word- or character-based text network: per text feature an input of
// `padding_lengths[i]` token numbers, an embedding, an optional channel
// dropout, the kind's extractor, a global max pooling; the features'
// vectors joined, the dense head, and one output layer chosen by the
// target kind. Lists are per text feature or per dense layer; a rate not
// above 0 adds no dropout.
struct TextNetSpec {
  // "cnn1d", "bigru", "dpcnn" (a region convolution, then `num_blocks`
  // residual blocks of two "same" convolutions with batch normalisation,
  // max pooling 3 / 2 between blocks) or "charcnn" (a stack of valid
  // convolutions with optional max pooling per text feature, flattened;
  // `embedding_nwords` are then the alphabet sizes).
  std::string kind = "cnn1d";
  std::vector<std::int64_t> padding_lengths;
  std::vector<std::int64_t> embedding_nwords;
  std::vector<std::int64_t> embedding_sizes;
  std::vector<double> spatial_dropouts;
  std::vector<std::int64_t> conv_filters;
  std::vector<std::int64_t> conv_kernels;
  std::vector<std::int64_t> gru_filters;
  std::int64_t num_blocks = 2;
  // Per text feature, per convolution of the stack: filters, widths and
  // the pooling after it (0: none).
  std::vector<std::vector<std::int64_t>> char_filters;
  std::vector<std::vector<std::int64_t>> char_kernels;
  std::vector<std::vector<std::int64_t>> char_pools;
  std::vector<std::int64_t> filters;
  std::vector<std::string> activations;
  std::vector<double> dropouts;
  // At most 1: one linear unit on squared error; 2: one sigmoid unit on
  // binary cross-entropy; more: softmax units on categorical cross-entropy,
  // or sigmoid units on binary cross-entropy when multi-label.
  std::int64_t num_classes = 1;
  bool is_multilabel = false;
  std::int64_t seed = 2018;
  // Per text feature: the embedding's starting weights, row by row
  // (`embedding_nwords` x `embedding_sizes` values), or empty for the seeded
  // random start. Embeddings started from given weights are trained only
  // when `pretrained_embeddings_trainable`.
  std::vector<std::vector<float>> initial_embeddings;
  bool pretrained_embeddings_trainable = false;
};

// One batch of a text network: per text feature `rows` x padding length
// token numbers, row-major, and for training `rows` x `ycols` targets. The
// pointers stay valid until the next call of the feed.
struct TokenBatch {
  std::vector<const std::int32_t*> tokens;
  std::int64_t rows = 0;
  const float* y = nullptr;
  std::int64_t ycols = 0;
};

class TextNet {
 public:
  virtual ~TextNet() = default;
  // One optimiser step on the batch; the batch's mean loss before it.
  virtual double train_batch(const TokenBatch& b) = 0;
  // The batch's mean loss in evaluation mode.
  virtual double eval_loss(const TokenBatch& b) = 0;
  // rows x outputs, in evaluation mode.
  virtual Tensor predict(const TokenBatch& b) = 0;
  virtual WeightSet get_weights() const = 0;
  virtual void set_weights(const WeightSet& w) = 0;
  // One line per layer in graph order: its name and its output shape per
  // row, such as "conv1d_0 (126, 128)".
  virtual std::vector<std::string> summary() const = 0;
};

// The feature network of the neural-network feature transformer: the
// numeric inputs batch-normalised, each categorical column's codes (0 for
// an unseen value, 1..n for the categories) embedded in `dims` values and
// batch-normalised, all joined, a dropout of 0.1, the hidden dense layers
// and the bottleneck of `n_features` units (each ELU then a dropout of
// 0.2), and a predictor head by target kind (1: linear on squared error;
// 2: one sigmoid unit; more: softmax). Dense kernels and biases and the
// embeddings carry an L2 penalty of 1e-5.
struct FeatureNetSpec {
  std::int64_t numeric = 0;
  std::vector<std::int64_t> vocab_sizes;
  std::int64_t dims = 5;
  std::vector<std::int64_t> hidden;
  std::int64_t n_features = 1;
  std::int64_t classes = 1;
  std::int64_t seed = 42;
};

// `rows` x `numeric` standardised values and `rows` x categorical columns
// codes (whole numbers as floats), row-major; for training `rows` x `ycols`
// targets.
struct FeatureBatch {
  const float* numeric = nullptr;
  const float* codes = nullptr;
  std::int64_t rows = 0;
  const float* y = nullptr;
  std::int64_t ycols = 0;
};

class FeatureNet {
 public:
  virtual ~FeatureNet() = default;
  // One Adam step on the batch (loss with the penalties); the loss before it.
  virtual double train_batch(const FeatureBatch& b) = 0;
  // The batch's mean loss with the penalties, in evaluation mode.
  virtual double eval_loss(const FeatureBatch& b) = 0;
  // The bottleneck's activations, rows x n_features, in evaluation mode.
  virtual Tensor features(const FeatureBatch& b) = 0;
  virtual double lr() const = 0;
  virtual void set_lr(double lr) = 0;
  virtual WeightSet get_weights() const = 0;
  virtual void set_weights(const WeightSet& w) = 0;
  // Sets row 0 (the unseen value's code) of every embedding to zero.
  virtual void zero_unseen_codes() = 0;
  virtual std::vector<std::string> summary() const = 0;
};

class NetBackend {
 public:
  virtual ~NetBackend() = default;
  // A freshly built network; throws std::invalid_argument for a bad description.
  virtual std::unique_ptr<Net> build(const NetSpec& spec, const RuntimeConfig& config) = 0;
  // A freshly built text network; throws std::invalid_argument naming the
  // setting that cannot form a graph.
  virtual std::unique_ptr<TextNet> build_text(const TextNetSpec& spec, const RuntimeConfig& config) = 0;
  virtual std::unique_ptr<FeatureNet> build_features(const FeatureNetSpec& spec, const RuntimeConfig& config) = 0;
  // Library version text, for messages.
  virtual std::string version() const = 0;
};

// The one symbol `vennel_torch` exports.
inline constexpr const char* kBackendSymbol = "vennel_torch_backend";
using BackendFactory = NetBackend* (*)();

}  // namespace vennelcore::models::net
