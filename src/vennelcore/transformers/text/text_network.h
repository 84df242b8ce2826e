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

#include "framekit/frame/frame.h"
#include "vennelcore/core/value.h"

namespace vennelcore::transformers {

struct TextNetworkSettings {
  std::string network_class;  // "CNN1DTextTransformer", "BiGRUTextTransformer", "CharCNNTextTransformer"
  std::vector<std::string> text_features;
  // The dense head; none takes the network class's own default. An empty
  // `dropouts` is no dropout after any layer.
  std::optional<std::vector<std::int64_t>> filters;
  std::optional<std::vector<std::string>> activations;
  std::optional<std::vector<double>> dropouts;
  std::optional<std::int64_t> n_layers;
  std::int64_t epochs = 5;
  std::int64_t batch_size = 32;
  bool is_multilabel = false;
  std::int64_t num_classes = 1;
  int n_gpus = 0;
  std::string tmp_dir;  // empty: the temporary-files root (the data directory at start-up)
  core::ValueMap kwargs;
};

class TextNetwork {
 public:
  virtual ~TextNetwork() = default;
  using EvalSet = std::pair<framekit::Frame, Eigen::MatrixXd>;
  using Shape = std::pair<std::int64_t, std::int64_t>;  // rows, columns
  // The session and GPU configuration, once, before the fits (a fit without
  // it configures itself and hands its GPU slots back at its end); the
  // session's threads follow the `max_workers` of `kwargs`.
  virtual void set_tf_config(const core::ValueMap& /*kwargs*/, const std::optional<Shape>& /*train_shape*/,
                             const std::optional<Shape>& /*valid_shape*/) {}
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

// The entry point the network library exports for the text networks:
// `extern "C" void vennel_torch_text_networks(TextNetworkLibrary&)` fills
// in the two factories.
inline constexpr const char* kTextNetworkEntry = "vennel_torch_text_networks";
using TextNetworkEntry = void (*)(TextNetworkLibrary&);

// The installed library, else the network library loaded now (through
// utils::load_network_library) and its text networks installed. The first
// failure is kept: it disables the three text-network classes for the
// rest of the process, is logged once as a warning with its reason, and
// every later call fails at once with RuntimeError naming it.
std::shared_ptr<const TextNetworkLibrary> ensure_text_network_library();
// The reason the load failed; empty while none did.
std::string text_network_load_failure();
// Forgets a recorded failure (tests).
void reset_text_network_load_failure();

// The interpretability bounds (highest, lowest) of the text-network
// classes: 5 and 0 with the network family available, else 12 and 12,
// outside every knob.
std::pair<int, int> text_network_bounds(bool have_tf);
// The class names of the family, in catalogue order.
inline constexpr std::string_view kTextNetworkClasses[] = {"TextCNNTransformer", "TextBiGRUTransformer",
                                                           "TextCharCNNTransformer"};
// What start-up fixes the bounds and the module's set-up from: the
// network library's availability (`HAVE_TF`), whatever the three classes'
// own switches say; probed only with enable_tensorflow_import on, false
// otherwise.
bool text_network_family_at_load();
// The text module's set-up when the network family is available: the
// debug lines "BEGIN: import tf: texttransforms", the loader's flag pair
// and "END: import tf: texttransforms" around the library's load, with its
// native logging quieted first ("TF_CPP_MIN_LOG_LEVEL" "3", "0" with
// `debug_print` on). A library that does not load ends it with that error.
void text_module_setup();
// Start-up's part: the set-up above once per process, only when
// `have_tf`; nothing is shown or set otherwise.
void load_text_module(bool have_tf);

// 1 + the first epoch of the smallest validation loss, NaN losses left
// out; `epochs` when every loss is NaN or there is none.
std::int64_t best_epoch_count(const std::vector<double>& val_loss, std::int64_t epochs);

}  // namespace vennelcore::transformers
