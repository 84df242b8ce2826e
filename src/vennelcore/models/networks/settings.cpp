/*
 * Turns a network's parameter map into checked settings, encodes its targets, and works out the
 * thread count and session record that a fit runs under. The map passes through small readers that
 * give the fallback for an absent key and, where a number is needed, refuse a present value of the
 * wrong kind; net_spec then copies the result into the graph's description. A regression target
 * has to be fitted before it is transformed or inverted, because both directions use the stored
 * range. The GPU functions write environment variables, so their effect covers the whole process
 * and not one network.
 */
#include "vennelcore/models/networks/settings.h"

#include <cstdlib>

#include <algorithm>
#include <cmath>

#include <unistd.h>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/host/limits.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/models/networks/messages.h"

namespace vennelcore::models {

namespace msg = network_messages;

namespace {

const Value* param(const Value& params, const char* key) {
  return params.find(Value(key));
}

bool truth(const Value& params, const char* key, bool fallback) {
  const Value* v = param(params, key);
  return v ? v->truthy() : fallback;
}

// The fallback serves an absent key only. A key that is present with something other than a number
// raises, so a typing mistake never turns silently into the default.
double number(const Value& params, const char* key, double fallback) {
  const Value* v = param(params, key);
  if (!v) return fallback;
  if (!v->is_number()) throw ValueError(pyformat(msg::kBadNumber, key, *v));
  return v->as_double();
}

// Takes 256 and 256.0 alike, but refuses 0.5 (not whole), 0 (below 1) and an infinite value, which
// the finiteness test drops before its truncation is compared.
std::int64_t positive(const Value& params, const char* key, std::int64_t fallback) {
  const Value* v = param(params, key);
  if (!v) return fallback;
  // A whole float (256.0) is accepted as the integer it holds.
  const bool whole = v->is_int() || (v->is_double() && std::isfinite(v->as_double()) &&
                                     std::trunc(v->as_double()) == v->as_double());
  if (!whole || v->as_double() < 1) throw ValueError(pyformat(msg::kBadPositive, key, *v));
  return static_cast<std::int64_t>(v->as_double());
}

// A null value becomes the empty string and not the fallback. A null "activation" therefore does
// not mean "tanh": it reaches the name check as "" and is refused there.
std::string text(const Value& params, const char* key, const char* fallback) {
  const Value* v = param(params, key);
  if (!v) return fallback;
  if (v->is_null()) return "";
  return v->is_string() ? v->as_string() : py_str(*v);
}

// Renders the accepted names as a bracketed, quoted list, "['elu', 'selu', ...]", for the message
// about an unknown activation.
std::string activation_list() {
  std::string out = "[";
  for (std::size_t i = 0; i < std::size(kNetActivations); ++i) {
    if (i) out += ", ";
    out += std::string("'") + kNetActivations[i] + "'";
  }
  return out + "]";
}

}  // namespace

void drop_tree_keys(Value& params) {
  for (const char* key : kTreeOnlyKeys) params.erase(Value(key));
}

NetSettings parse_net_settings(const Value& params, std::int64_t max_epochs) {
  NetSettings s;
  s.add_wide = truth(params, "add_wide", false);
  s.add_attention = truth(params, "add_attention", false);

  // Half the allowed epochs, rounded down, but at least one: a maximum of 15 gives 7, and a
  // maximum of 1 gives 0, which is raised to 1.
  std::int64_t default_epochs = max_epochs / 2;
  if (default_epochs <= 1) default_epochs = 1;
  s.epochs = default_epochs;
  if (const Value* e = param(params, "epochs")) {
    if (!e->is_number()) throw ValueError(pyformat(msg::kBadNumber, "epochs", *e));
    // A fraction of an epoch (the backend tuning's quick trial asks 0.1)
    // still trains the epoch it starts, as the loop runs while epoch < epochs.
    const double asked = e->as_double();
    // Rounds a positive request up, so 0.1 becomes 1 and 2.5 becomes 3, while -1.5 becomes -1 and
    // stays below 1 for the fit to refuse. The cap at max_epochs comes after this, so a large
    // request is cut down without an error.
    s.epochs = asked > 0 ? static_cast<std::int64_t>(std::ceil(asked)) : static_cast<std::int64_t>(asked);
  }
  // A count of 0 or below is refused by the fit, before any training.
  if (max_epochs < s.epochs) s.epochs = max_epochs;

  // Stricter than positive(): a unit count must be an integer value, so 64.0 is refused here. An
  // empty list passes and leaves no hidden layer.
  if (const Value* l = param(params, "layers")) {
    if (!l->is_sequence()) throw ValueError(pyformat(msg::kBadLayers, *l));
    // The struct starts with three layers of 500, which would stay in front of the given ones
    // without this.
    s.layers.clear();
    for (const Value& u : l->as_sequence()) {
      if (!u.is_int() || u.as_int() < 1) throw ValueError(pyformat(msg::kBadLayers, *l));
      s.layers.push_back(u.as_int());
    }
  }

  s.activation = text(params, "activation", "tanh");
  if (std::none_of(std::begin(kNetActivations), std::end(kNetActivations),
                   [&](const char* a) { return s.activation == a; }))
    throw AssertionError(pyformat(msg::kWrongActivation, s.activation, activation_list()));

  // The parameter policy draws "learning_rate"; a map that names "lr"
  // itself keeps it.
  if (param(params, "lr"))
    s.lr = number(params, "lr", 0.01);
  else
    s.lr = number(params, "learning_rate", 0.01);
  s.batch_size = positive(params, "batch_size", 256);
  s.chunk_size = positive(params, "chunk_size", 1000);

  // Needs the final layer list, so the layers have to be read first. With layers [64, 32] there
  // are three slots, and the default rate of 0.5 gives [0, 0, 0.5].
  s.dropout_layers.assign(s.layers.size() + 1, 0.0);
  const Value* dropout = param(params, "dropout");
  // Lives to the end of the function because `dropout` may point at it.
  const Value fallback(0.5);
  if (!dropout) dropout = &fallback;
  if (dropout->is_double()) {
    // One floating-point rate is the rate after the last layer; an integer
    // or a truth value is no rate.
    s.dropout_layers.back() = dropout->as_double();
  } else if (dropout->is_sequence()) {
    const Value::List& rates = dropout->as_sequence();
    if (rates.size() > s.dropout_layers.size())
      throw ValueError(pyformat(msg::kDropoutTooLong, *dropout, static_cast<std::int64_t>(rates.size()),
                                static_cast<std::int64_t>(s.layers.size()),
                                static_cast<std::int64_t>(s.dropout_layers.size())));
    // A list shorter than the slots fills them from the input side and leaves the rest at zero:
    // [0.1] with two layers gives [0.1, 0, 0].
    for (std::size_t k = 0; k < rates.size(); ++k) {
      if (!rates[k].is_number()) throw ValueError(pyformat(msg::kBadDropout, *dropout));
      s.dropout_layers[k] = rates[k].as_double();
    }
  } else if (!dropout->is_null()) {
    // A null gets past this test and keeps every rate at zero, which differs from leaving the key
    // out, where the last slot gets 0.5.
    throw ValueError(pyformat(msg::kBadDropout, *dropout));
  }

  s.l1 = number(params, "l1", 0.0);
  s.l2 = number(params, "l2", 0.0);
  s.ort_loss = number(params, "ort_loss", 0.0);
  s.ort_loss_tau = number(params, "ort_loss_tau", 0.0);
  // Any other strategy keeps the optimizer's rate, and any other
  // normalisation leaves the inputs as they are.
  s.strategy = text(params, "strategy", "reduce");
  s.skip_conn = text(params, "skip_conn", "");
  s.normalize_type = text(params, "normalize_type", "global");
  return s;
}

net::NetSpec net_spec(const NetSettings& s, std::int64_t input_size, std::int64_t output_size,
                      const std::string& optimizer, std::int64_t random_state) {
  return net::NetSpec{.input_size = input_size,
                      .output_size = output_size,
                      .layers = s.layers,
                      .dropout_layers = s.dropout_layers,
                      .activation = s.activation,
                      .add_wide = s.add_wide,
                      .add_attention = s.add_attention,
                      .skip_conn = s.skip_conn,
                      .l1 = s.l1,
                      .l2 = s.l2,
                      .ort_loss = s.ort_loss,
                      .ort_loss_tau = s.ort_loss_tau,
                      .optimizer = optimizer,
                      .lr = s.lr,
                      .random_state = random_state};
}

// Learns the range for a regression and does nothing for a classification, whose encoding needs
// only num_classes.
void NetTarget::fit(const framekit::NdArray& y) {
  if (num_classes > 1) return;
  double lo = INFINITY, hi = -INFINITY;
  for (std::size_t i = 0; i < y.size(); ++i) {
    const double v = y.get(i);
    if (std::isnan(v)) continue;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  // The bounds are still crossed when y is empty or holds nothing but NaN; a range of 0 to 0 then
  // stands in for the infinities.
  if (lo > hi) lo = hi = 0;
  min = lo;
  max = hi;
}

// The caller provides n * width() floats. With a fitted range of 10 to 30, a regression target of
// 15 becomes 0.25.
void NetTarget::transform(const double* y, std::size_t n, float* out) const {
  if (num_classes > 1) {
    const auto k = static_cast<std::size_t>(num_classes);
    std::fill(out, out + n * k, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
      const double v = y[i];
      // A NaN fails the comparisons and a fraction fails the truncation test, so such a row stays
      // all zeros, and the cast to an index sees only whole codes below k.
      if (v >= 0 && v < static_cast<double>(k) && std::trunc(v) == v)
        out[i * k + static_cast<std::size_t>(v)] = 1;
    }
    return;
  }
  // A constant target has no width to divide by. It is only shifted, so the fitted value maps to 0
  // and no 0/0 arises.
  const double lo = min.value_or(0), hi = max.value_or(0);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = static_cast<float>(hi == lo ? y[i] - lo : (y[i] - lo) / (hi - lo));
}

std::vector<double> NetTarget::inverse(const std::vector<double>& v) const {
  const double lo = min.value_or(0), hi = max.value_or(0);
  std::vector<double> out(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    const double x = hi == lo ? v[i] + lo : v[i] * (hi - lo) + lo;
    out[i] = std::clamp(x, lo, hi);
  }
  return out;
}

// Sixteen threads over 3 workers give 5, and 2 threads over 4 workers give 0, which is raised to
// 1. The reproducible case returns before the division, so a worker count of 0 raises only outside
// it; the socket count is held at 1 or more and cannot raise.
std::int64_t tf_threads(const ThreadInputs& in) {
  if (in.reproducible && !in.use_all_cores_even_if_reproducible) return 1;
  const double divisor = in.use_all_cores ? std::max(1, in.cpu_sockets) : in.max_workers;
  if (divisor == 0) throw ZeroDivisionError("division by zero");
  const double quotient = std::trunc(static_cast<double>(in.max_threads) / divisor);
  return quotient < 1 ? 1 : static_cast<std::int64_t>(quotient);
}

void hide_gpus_for_session() {
  ::setenv("CUDA_VISIBLE_DEVICES", "-1", 1);
}

void order_gpus_after_session(bool holds_gpu_slots) {
  ::setenv("CUDA_DEVICE_ORDER", "PCI_BUS_ID", 1);
  if (!holds_gpu_slots) ::setenv("CUDA_VISIBLE_DEVICES", "", 1);
}

std::int64_t session_threads(const ValueMap& kwargs) {
  const Value* workers = kwargs.find(Value("max_workers"));
  const auto& cfg = config::config();
  const bool all_cores = cfg.get_bool("tensorflow_use_all_cores");
  if (workers && !workers->is_number() && !all_cores)
    throw TypeError(pyformat(msg::kMaxWorkersKind, *workers));
  return tf_threads({.max_threads = host::max_threads(),
                     .cpu_sockets = all_cores ? host::cpu_sockets() : 1,
                     .max_workers = workers && workers->is_number() ? workers->as_double() : 1.0,
                     .use_all_cores = all_cores,
                     .reproducible = cfg.get_bool("reproducible"),
                     .use_all_cores_even_if_reproducible =
                         cfg.get_bool("tensorflow_use_all_cores_even_if_reproducible_true")});
}

// The ids count separately from n_gpus: a fit with no GPU that still holds slots gets a CPU device
// count together with memory growth and a device list. Ids 0 and 2 are written as "0,2".
net::RuntimeConfig runtime_config(std::int64_t threads, std::int64_t n_gpus,
                                  const std::optional<std::vector<std::int64_t>>& gpu_ids) {
  net::RuntimeConfig c;
  c.use_per_session_threads = true;
  c.intra_op_parallelism_threads = threads;
  c.inter_op_parallelism_threads = threads;
  if (n_gpus == 0)
    c.device_count = {{"CPU", 1}};
  else
    c.device_count = {{"GPU", n_gpus}};
  c.allow_soft_placement = true;
  if (gpu_ids) {
    c.allow_growth = true;
    std::string list;
    for (std::size_t i = 0; i < gpu_ids->size(); ++i) list += (i ? "," : "") + std::to_string((*gpu_ids)[i]);
    c.visible_device_list = list;
  }
  return c;
}

std::string runtime_config_text(const net::RuntimeConfig& c) {
  std::string out;
  for (const auto& [device, count] : c.device_count)
    out += "device_count {\n  key: \"" + device + "\"\n  value: " + std::to_string(count) + "\n}\n";
  if (c.intra_op_parallelism_threads)
    out += "intra_op_parallelism_threads: " + std::to_string(c.intra_op_parallelism_threads) + "\n";
  if (c.inter_op_parallelism_threads)
    out += "inter_op_parallelism_threads: " + std::to_string(c.inter_op_parallelism_threads) + "\n";
  // The block is opened only when it will hold something, so a record without GPU fields renders
  // no empty braces.
  if (c.allow_growth || !c.visible_device_list.empty()) {
    out += "gpu_options {\n";
    if (c.allow_growth) out += "  allow_growth: true\n";
    if (!c.visible_device_list.empty()) out += "  visible_device_list: \"" + c.visible_device_list + "\"\n";
    out += "}\n";
  }
  if (c.allow_soft_placement) out += "allow_soft_placement: true\n";
  if (c.use_per_session_threads) out += "use_per_session_threads: true\n";
  return out;
}

void print_session_pid() {
  logging::print_debug(pyformat(msg::kMakingSession, static_cast<std::int64_t>(::getpid())));
}

void print_refused_session(const net::RuntimeConfig& config) {
  logging::print_debug(runtime_config_text(config));
}

}  // namespace vennelcore::models
