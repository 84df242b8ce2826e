#pragma once
// The network model's settings read from its parameter map, with the
// checks that refuse a bad map at construction rather than mid-fit; the
// target encoders; and the session configuration of one fit.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/value.h"
#include "vennelcore/models/networks/backend.h"

namespace vennelcore::models {

// The nine activation names, in the order messages list them.
inline constexpr const char* kNetActivations[] = {"elu",          "selu",   "sigmoid",    "relu", "tanh",
                                                  "hard_sigmoid", "linear", "leaky_relu", "prelu"};

// The tree-model keys a network's map drops.
inline constexpr const char* kTreeOnlyKeys[] = {"colsample_bytree",
                                                "early_stopping_threshold",
                                                "gamma",
                                                "max_bin",
                                                "max_delta_step",
                                                "max_depth",
                                                "max_leaves",
                                                "min_child_weight",
                                                "monotonicity_constraints",
                                                "num_parallel_tree",
                                                "scale_pos_weight",
                                                "subsample",
                                                "tree_method",
                                                "n_estimators"};

struct NetSettings {
  bool add_wide = false;
  bool add_attention = false;
  std::int64_t epochs = 1;
  std::vector<std::int64_t> layers{500, 500, 500};
  std::string activation = "tanh";
  double lr = 0.01;
  std::int64_t batch_size = 256;
  std::int64_t chunk_size = 1000;
  double l1 = 0.0;
  double l2 = 0.0;
  double ort_loss = 0.0;
  double ort_loss_tau = 0.0;
  std::string strategy = "reduce";
  std::string skip_conn{};
  std::string normalize_type = "global";
  // len(layers) + 1 rates: the input's, then one after each hidden layer.
  std::vector<double> dropout_layers{0.0, 0.0, 0.0, 0.5};

  bool operator==(const NetSettings&) const = default;
  template <class Archive>
  void serialize(Archive& ar) {
    ar(add_wide, add_attention, epochs, layers, activation, lr, batch_size, chunk_size, l1, l2, ort_loss,
       ort_loss_tau, strategy, skip_conn, normalize_type, dropout_layers);
  }
};

// The settings of `params` (after the tree keys are gone). `max_epochs` is
// the setting `tensorflow_max_epochs`. "lr" is the learning rate; without
// it the policy's "learning_rate" is, else 0.01. Raises ValueError naming
// the key, its value and what is accepted; AssertionError for an unknown
// activation. An epoch count below 1 is kept: the fit refuses it.
NetSettings parse_net_settings(const Value& params, std::int64_t max_epochs);

// Removes the tree-model keys from a parameter map.
void drop_tree_keys(Value& params);

// The graph's description from the settings.
net::NetSpec net_spec(const NetSettings& s, std::int64_t input_size, std::int64_t output_size,
                      const std::string& optimizer, std::int64_t random_state);

// The target encoder of a network: one-hot over the class count for a
// classification (a code outside 0..k-1 encodes as zeros), min-max onto
// 0..1 for a regression (the inverse clips to the fitted range).
struct NetTarget {
  std::int64_t num_classes = 1;
  std::optional<double> min{};
  std::optional<double> max{};

  void fit(const framekit::NdArray& y);
  // Rows x (num_classes, or 1 for a regression), float32.
  void transform(const double* y, std::size_t n, float* out) const;
  std::int64_t width() const { return num_classes > 1 ? num_classes : 1; }
  std::vector<double> inverse(const std::vector<double>& v) const;

  template <class Archive>
  void serialize(Archive& ar) {
    ar(num_classes, min, max);
  }
};

// The thread count of a fit's session.
struct ThreadInputs {
  int max_threads = 1;
  int cpu_sockets = 1;
  double max_workers = 1;
  bool use_all_cores = false;
  bool reproducible = false;
  bool use_all_cores_even_if_reproducible = false;
};
// ZeroDivisionError for a worker count of 0 when the workers divide it.
std::int64_t tf_threads(const ThreadInputs& in);
// The thread count of a session configured with the named arguments
// `kwargs`: the engine's thread allowance divided by the CPU sockets
// ("tensorflow_use_all_cores" on) or by the `max_workers` entry (default
// 1); one in a reproducible run whose networks may not use every core.
// TypeError for a `max_workers` that is not a number where it divides.
std::int64_t session_threads(const ValueMap& kwargs);

// The GPU runtime's process variables around a session's configuration:
// before it, no device is visible ("-1"); after the GPU slots are taken,
// devices count in bus order, and with no slots held the visible list is
// emptied again.
void hide_gpus_for_session();
void order_gpus_after_session(bool holds_gpu_slots);

// The session configuration of a fit with `threads` threads, `n_gpus` GPUs
// and, when slots were acquired, their ids.
net::RuntimeConfig runtime_config(std::int64_t threads, std::int64_t n_gpus,
                                  const std::optional<std::vector<std::int64_t>>& gpu_ids);

// The session configuration in the library's text rendering of its record
// (fields in record order, false and zero fields left out).
std::string runtime_config_text(const net::RuntimeConfig& c);

// Makes a session: `open` builds a network under `config`. The debug line
// "Making tf session: pid = ..." comes first; when `open` fails, the
// configuration's text follows as a debug line and the error leaves
// unchanged.
void print_session_pid();
void print_refused_session(const net::RuntimeConfig& config);
template <class Open>
auto make_sess(const net::RuntimeConfig& config, Open&& open) -> decltype(open()) {
  print_session_pid();
  try {
    return open();
  } catch (...) {
    print_refused_session(config);
    throw;
  }
}

}  // namespace vennelcore::models
