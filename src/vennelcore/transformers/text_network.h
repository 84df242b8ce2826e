#pragma once
// What the text-network feature transformers need of a text network: the
// settings they build it with, fit (fresh weights each time; with an
// evaluation pair it stops early on the validation loss and keeps its best
// weights), predict, the validation losses of its last fit, and its stored
// form. The network library installs the factory when it loads; without
// it the three transformer classes are not enabled.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Dense>

#include "framekit/frame.h"
#include "vennelcore/core/value.h"

namespace vennelcore::transformers {

struct TextNetworkSettings {
  std::string network_class;  // "CNN1DTextTransformer", "BiGRUTextTransformer", "CharCNNTextTransformer"
  std::vector<std::string> text_features;
  std::vector<std::int64_t> filters;
  std::vector<std::string> activations;
  std::vector<double> dropouts;
  std::int64_t n_layers = 1;
  std::int64_t epochs = 1;
  std::int64_t batch_size = 32;
  bool is_multilabel = false;
  std::int64_t num_classes = 1;
  int n_gpus = 0;
  std::string tmp_dir;
  core::ValueMap kwargs;
};

class TextNetwork {
 public:
  virtual ~TextNetwork() = default;
  using EvalSet = std::pair<framekit::Frame, Eigen::MatrixXd>;
  virtual void fit(const framekit::Frame& X, const Eigen::MatrixXd& y, const std::optional<EvalSet>& eval_set) = 0;
  // One row per row of X; one column, or one per class.
  virtual Eigen::MatrixXd predict(const framekit::Frame& X) const = 0;
  // The "val_loss" of each epoch of the last fit with an evaluation pair.
  virtual std::vector<double> val_loss() const = 0;
  virtual std::int64_t epochs() const = 0;
  virtual void set_epochs(std::int64_t epochs) = 0;
  virtual std::string save() const = 0;
};

struct TextNetworkLibrary {
  std::function<std::unique_ptr<TextNetwork>(const TextNetworkSettings&)> make;
  std::function<std::unique_ptr<TextNetwork>(const std::string& stored)> load;
};

// Installed by the network library at its first load; cleared with an empty one.
void set_text_network_library(TextNetworkLibrary library);
std::shared_ptr<const TextNetworkLibrary> text_network_library();

// 1 + the first epoch of the smallest validation loss, NaN losses left
// out; `epochs` when every loss is NaN or there is none.
std::int64_t best_epoch_count(const std::vector<double>& val_loss, std::int64_t epochs);

}  // namespace vennelcore::transformers
