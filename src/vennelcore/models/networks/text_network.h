#pragma once
// The text networks ("CNN1DTextTransformer", one convolution per text
// column; "BiGRUTextTransformer", one bidirectional GRU per text column;
// "DPCNNTextTransformer", the deep pyramid of residual convolution blocks;
// "CharCNNTextTransformer", a stack of convolutions over characters) as
// the text-network transformers use them: the settings checked at
// construction, a word or character tokenizer fitted on each fit's
// training texts, batches
// tokenised as they are drawn, our own epoch loop with early stopping on
// the validation loss and the best epoch's weights kept in a checkpoint
// file, batched prediction over one pass of the rows, and the stored form
// (settings, vocabularies, epoch count, weights).
//
// A network owns its checkpoint file: created exclusively under a random
// 128-bit name in its temporary directory at its first fit with an
// evaluation set, removed when the network goes, whatever ended its fits.
//
// GPUs: the network library has no GPU build here, so a network asks for
// none. Its session configuration (once, by its creator or by its first
// fit) takes GPU slots under `gpu_locking_type` "global" as the model base
// does, with no GPU, and the release (at the end of a fit that configured
// itself, and when the network goes) hands them back and frees what the
// GPU tables hold under the network's identifier.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/models/networks/backend.h"
#include "vennelcore/transformers/text/text_network.h"
#include "vennelcore/transformers/text/text_tokenizer.h"

namespace vennelcore::models {

class GpuSlots;

// The settings of one text network, the constructor's defaults filled in.
struct TextNetConfig {
  std::string network_class = "CNN1DTextTransformer";
  std::vector<std::string> text_features;
  net::TextNetSpec spec;
  std::int64_t n_layers = 1;
  std::int64_t batch_size = 32;
  std::int64_t epochs = 5;
  std::int64_t patience = 3;
  std::int64_t chunk_size = 8192;
  std::string tmp_dir;
  // The word networks' embeddings may start from a file of pretrained word
  // vectors (inside the data directory) instead of a seeded random start;
  // they then have a row per known word (at most `embedding_nwords`) and
  // the file's width, and train only when `pretrained_embeddings_trainable`.
  // Stored after the settings above (stored form 2).
  bool use_pretrained_embeddings = false;
  std::string pretrained_embeddings_file_path;
  bool pretrained_embeddings_trainable = false;

  template <class A>
  void serialize(A& ar) {
    ar(network_class, text_features, spec.kind, spec.padding_lengths, spec.embedding_nwords, spec.embedding_sizes,
       spec.spatial_dropouts, spec.conv_filters, spec.conv_kernels, spec.gru_filters, spec.num_blocks,
       spec.char_filters, spec.char_kernels, spec.char_pools, spec.filters, spec.activations, spec.dropouts,
       spec.num_classes, spec.is_multilabel, spec.seed, n_layers, batch_size, epochs, patience, chunk_size);
  }
};

// The transformer's settings with the network's defaults; the per-column
// and per-layer lists, `patience`, `chunk_size` and `random_state` may
// also come from its named arguments. ValueError naming the setting (and
// the text column) for settings that cannot form a graph.
TextNetConfig text_net_config(const transformers::TextNetworkSettings& s);

// The threads a reloaded text network (one whose session was never
// configured) predicts on: one when the settings ask for reproducible runs
// ("reproducible" on, "tensorflow_use_all_cores_even_if_reproducible_true"
// off), else the task's threads up to what a batch keeps busy.
net::RuntimeConfig text_network_runtime(const TextNetConfig& c);

// What the loop needs of a network, built under a session configuration;
// the backend's network in use, a scripted one in tests.
using TextNetFactory =
    std::function<std::unique_ptr<net::TextNet>(const net::TextNetSpec&, const net::RuntimeConfig&)>;

class TextNetworkModel final : public transformers::TextNetwork {
 public:
  explicit TextNetworkModel(TextNetConfig config, TextNetFactory factory = {});
  ~TextNetworkModel() override;
  TextNetworkModel(TextNetworkModel&&) = delete;
  TextNetworkModel& operator=(TextNetworkModel&&) = delete;
  TextNetworkModel(const TextNetworkModel&) = delete;
  TextNetworkModel& operator=(const TextNetworkModel&) = delete;

  void set_tf_config(const core::ValueMap& kwargs, const std::optional<Shape>& train_shape,
                     const std::optional<Shape>& valid_shape) override;
  void fit(const framekit::Frame& X, const Eigen::MatrixXd& y, const std::optional<EvalSet>& eval_set) override;
  // Hands back the GPU slots held and frees the GPU table entries recorded
  // under `id`.
  void free_gpu();
  Eigen::MatrixXd predict(const framekit::Frame& X) const override;
  std::vector<double> val_loss() const override { return val_loss_; }
  std::vector<double> loss() const { return loss_; }
  std::int64_t epochs() const override { return config_.epochs; }
  void set_epochs(std::int64_t epochs) override { config_.epochs = epochs; }
  std::string save() const override;
  static std::unique_ptr<TextNetworkModel> load(const std::string& stored, TextNetFactory factory = {});

  const TextNetConfig& config() const { return config_; }
  // "TxtCharCNN" and 6 hex digits of a random UUID for the character
  // network, else "TF_" and a whole one; it names the checkpoint file.
  const std::string& id() const { return id_; }
  bool holds_gpu_slots() const { return acquired_gpus_ != nullptr; }
  // The session configuration; none until `set_tf_config` (or a fit) made it.
  const std::optional<net::RuntimeConfig>& tf_config() const { return tf_config_; }
  // Empty until a fit with an evaluation set made the file.
  const std::string& checkpoint_path() const { return checkpoint_path_; }
  net::TextNet* network() const { return net_.get(); }

 private:
  void make_checkpoint();
  std::unique_ptr<transformers::TextTokenizerBase> new_tokenizer() const;
  // The description the graph is built from (the character network's
  // alphabet sizes come from its fitted tokenizer).
  net::TextNetSpec graph_spec() const;

  // The pretrained embeddings' starting weights for a new graph, from the
  // fitted tokenizer; records their shapes.
  void pretrained_embeddings(net::TextNetSpec& spec);

  TextNetConfig config_;
  TextNetFactory factory_;
  std::string id_;
  std::optional<net::RuntimeConfig> tf_config_;
  std::unique_ptr<GpuSlots> acquired_gpus_;
  // Per text feature, the rows and width of an embedding started from
  // pretrained vectors at the last fit; empty otherwise.
  std::vector<std::pair<std::int64_t, std::int64_t>> embedding_shapes_;
  // A character tokenizer for the character network, else a word one.
  std::unique_ptr<transformers::TextTokenizerBase> tokenizer_;
  std::unique_ptr<net::TextNet> net_;
  std::vector<double> val_loss_;
  std::vector<double> loss_;
  std::string checkpoint_path_;
};

// The text-network transformers' factory on these networks.
void register_text_networks();

}  // namespace vennelcore::models
