/*
 * Keeps a trained network as plain state, predicts with it and converts it to and from bytes. The
 * state holds the graph description, the weights, any snapshot weight sets, the target encoder and
 * the normalisation statistics; the live network is built from it when first needed. Predictions
 * run from outputs, which feeds the frame through a TensorFlowDataGenerator, to shape_outputs,
 * which turns raw outputs into class positions, probabilities or regression values. to_bytes and
 * from_bytes mirror each other item by item, so a change to one needs the matching change to the
 * other.
 */
#include "vennelcore/models/networks/library.h"

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/models/base/ndarray_value.h"
#include "vennelcore/models/networks/callbacks.h"
#include "vennelcore/models/networks/generator.h"
#include "vennelcore/models/networks/loader.h"
#include "vennelcore/models/networks/messages.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"

namespace vennelcore::models {

namespace fk = framekit;
namespace msg = network_messages;

namespace {

// from_bytes compares both constants before it reads anything else. A change to the tuple's layout
// needs a new format number, so that bytes of another layout are refused instead of misread.
constexpr const char* kEnvelopeKind = "vennel_torch_net";
constexpr std::int64_t kEnvelopeFormat = 1;

Value tensor_value(const net::Tensor& t) {
  // A matrix keeps its two dimensions; a tensor of another rank is written as a flat vector, and
  // tensor_of then reads it back with one dimension.
  if (t.shape.size() == 2)
    return ndarray_to_value(fk::NdArray::from_vector(t.data, static_cast<std::size_t>(t.shape[0]),
                                                     static_cast<std::size_t>(t.shape[1])));
  return ndarray_to_value(fk::NdArray::from_vector(t.data));
}

net::Tensor tensor_of(const Value& v) {
  const fk::NdArray a = ndarray_from_value(v);
  net::Tensor t;
  for (const auto d : a.shape()) t.shape.push_back(static_cast<std::int64_t>(d));
  t.data.resize(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) t.data[i] = static_cast<float>(a.get(i));
  return t;
}

// A weight set has no names, so the order of its tensors is what matches them to the network;
// set_of reads them back in the same order.
Value set_value(const net::WeightSet& s) {
  Value::List out;
  for (const net::Tensor& t : s) out.push_back(tensor_value(t));
  return Value::list(std::move(out));
}

net::WeightSet set_of(const Value& v) {
  net::WeightSet out;
  for (const Value& t : v.as_sequence()) out.push_back(tensor_of(t));
  return out;
}

// Absent statistics are stored as null, which keeps them distinct from an empty list; doubles_of
// turns null back into nullopt.
Value doubles_value(const std::optional<std::vector<double>>& v) {
  if (!v) return Value();
  Value::List out;
  for (const double d : *v) out.emplace_back(d);
  return Value::list(std::move(out));
}

std::optional<std::vector<double>> doubles_of(const Value& v) {
  if (v.is_null()) return std::nullopt;
  std::vector<double> out;
  for (const Value& d : v.as_sequence()) out.push_back(d.as_double());
  return out;
}

// The keys are repeated in spec_of, which reads each one written here; a new field has to be added
// in both places.
Value spec_value(const net::NetSpec& s) {
  Value::List layers, dropout;
  for (const auto u : s.layers) layers.emplace_back(u);
  for (const auto r : s.dropout_layers) dropout.emplace_back(r);
  return Value::dict({{"input_size", s.input_size},
                      {"output_size", s.output_size},
                      {"layers", Value::list(std::move(layers))},
                      {"dropout_layers", Value::list(std::move(dropout))},
                      {"activation", s.activation},
                      {"add_wide", s.add_wide},
                      {"add_attention", s.add_attention},
                      {"skip_conn", s.skip_conn},
                      {"l1", s.l1},
                      {"l2", s.l2},
                      {"ort_loss", s.ort_loss},
                      {"ort_loss_tau", s.ort_loss_tau},
                      {"optimizer", s.optimizer},
                      {"lr", s.lr},
                      {"random_state", s.random_state}});
}

net::NetSpec spec_of(const Value& v) {
  net::NetSpec s;
  s.input_size = v.get("input_size").as_int();
  s.output_size = v.get("output_size").as_int();
  for (const Value& u : v.get("layers").as_sequence()) s.layers.push_back(u.as_int());
  for (const Value& r : v.get("dropout_layers").as_sequence()) s.dropout_layers.push_back(r.as_double());
  s.activation = v.get("activation").as_string();
  s.add_wide = v.get("add_wide").as_bool();
  s.add_attention = v.get("add_attention").as_bool();
  s.skip_conn = v.get("skip_conn").as_string();
  s.l1 = v.get("l1").as_double();
  s.l2 = v.get("l2").as_double();
  s.ort_loss = v.get("ort_loss").as_double();
  s.ort_loss_tau = v.get("ort_loss_tau").as_double();
  s.optimizer = v.get("optimizer").as_string();
  s.lr = v.get("lr").as_double();
  s.random_state = v.get("random_state").as_int();
  return s;
}

// Puts the network's own weights back however the snapshot passes end.
struct RestoreWeights {
  // A reference, so the network must outlive this guard.
  net::Net& net;
  net::WeightSet saved;
  ~RestoreWeights() {
    // Destructors are noexcept by default, so an exception leaving this one would end the process,
    // even while another is already unwinding.
    try {
      net.set_weights(saved);
    } catch (...) {
    }
  }
};

}  // namespace

Value weight_dict_to_value(const net::WeightDict& d) {
  ValueMap out;
  for (const auto& [name, arrays] : d) out.set(name, set_value(arrays));
  return Value::dict(std::move(out));
}

net::WeightDict weight_dict_from_value(const Value& v) {
  net::WeightDict out;
  for (const auto& [name, arrays] : v.as_dict()) out.emplace_back(name.as_string(), set_of(arrays));
  return out;
}

NetLibraryModel::NetLibraryModel(NetState state, std::unique_ptr<net::Net> live)
    : state_(std::move(state)), live_(std::move(live)) {}

net::Net& NetLibraryModel::network() {
  // A network passed to the constructor is used as it is; a model from from_bytes has none and is
  // built here, on the first call.
  if (!live_) {
    live_ = network_backend().build(state_.spec, net::RuntimeConfig{});
    const std::vector<std::string> skipped = live_->weights_from_dict(state_.weights);
    if (!skipped.empty()) throw ValueError("stored network weights do not fit its layers: " + skipped.front());
  }
  return *live_;
}

fk::NdArray NetLibraryModel::outputs(const fk::Frame& X) {
  net::Net& n = network();
  const auto k = static_cast<std::size_t>(state_.spec.output_size);
  // Shuffling is off so outputs follow the frame's rows, and is_train is off so the short last
  // batch of a chunk is kept; otherwise rows would be missing from the result. Features are
  // standardised here just when the state says streaming, and otherwise pass through as given. A
  // frame without rows makes the generator throw a ValueError.
  TensorFlowDataGenerator g(X, std::nullopt,
                            {.batch_size = state_.batch_size,
                             .shuffle = false,
                             .target_transformer = nullptr,
                             .chunk_size = state_.chunk_size,
                             .normalize = state_.streaming,
                             .is_train = false,
                             .means = state_.means,
                             .stds = state_.stds,
                             .weights = std::nullopt});
  // The stream is endless, so predict needs a step count, and that depends on the chunks as well
  // as the rows. With batches of 32 and a chunk size of 2, 70 rows form two chunks of 35, served
  // as 32, 3, 32 and 3: four batches, where 70 / 32 rounded up gives three.
  const std::int64_t steps =
      calc_steps(g.shape.first, state_.batch_size, static_cast<std::int64_t>(g.chunk_order.size()));
  // A new stream starts again at the first row, so the passes of different snapshots line up row
  // by row and can be added.
  const auto pass = [&] {
    auto stream = g.generate();
    return n.predict(*stream, steps);
  };
  net::Tensor out;
  if (state_.model_weights.empty()) {
    out = pass();
  } else {
    logging::print_debug(msg::kEnsembling);
    // The network's own weights are copied before the first snapshot replaces them, and put back
    // when this block is left, by an exception too.
    RestoreWeights restore{n, n.get_weights()};
    std::vector<double> sum;
    for (const net::WeightSet& w : state_.model_weights) {
      n.set_weights(w);
      const net::Tensor one = pass();
      // The first pass sets the size and shape; later ones are added element by element, in double
      // to limit rounding.
      if (sum.empty()) {
        sum.assign(one.data.begin(), one.data.end());
        out.shape = one.shape;
      } else {
        for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += one.data[i];
      }
    }
    // The outputs are averaged, not the weights: snapshots giving 0.2 and 0.4 for a row yield 0.3.
    out.data.resize(sum.size());
    for (std::size_t i = 0; i < sum.size(); ++i)
      out.data[i] = static_cast<float>(sum[i] / static_cast<double>(state_.model_weights.size()));
  }
  return fk::NdArray::from_vector(out.data, X.nrows(), k);
}

fk::NdArray NetLibraryModel::shape_outputs(const fk::NdArray& out, bool proba) const {
  const std::size_t n = out.ndim() == 2 ? out.rows() : out.size();
  const std::size_t k = out.ndim() == 2 ? out.cols() : 1;
  // More than one output means classes. The result is then the position of the largest output, not
  // a label, and the strict comparison lets the first of equal values win: 0.2, 0.4, 0.4 gives 1.
  if (state_.spec.output_size > 1) {
    if (proba) return out;
    std::vector<double> idx(n);
    for (std::size_t r = 0; r < n; ++r) {
      std::size_t best = 0;
      for (std::size_t c = 1; c < k; ++c)
        if (out.get(r * k + c) > out.get(r * k + best)) best = c;
      idx[r] = static_cast<double>(best);
    }
    return fk::NdArray::from_vector(idx);
  }
  // With a single output, proba has no effect, so predict and predict_proba return the same
  // values.
  std::vector<double> v(n);
  for (std::size_t r = 0; r < n; ++r) v[r] = out.get(r * k);
  if (state_.has_target) v = state_.target.inverse(v);
  return fk::NdArray::from_vector(v);
}

fk::NdArray NetLibraryModel::predict(const fk::Frame& X, const ValueMap&) {
  return shape_outputs(outputs(X), false);
}

fk::NdArray NetLibraryModel::predict_proba(const fk::Frame& X, const ValueMap&) {
  return shape_outputs(outputs(X), true);
}

// Writes state_ and not the live network, so weights changed through network() after construction
// are not saved.
std::string NetLibraryModel::to_bytes() const {
  Value::List snaps;
  for (const net::WeightSet& w : state_.model_weights) snaps.push_back(set_value(w));
  // Stored by position as class count, minimum, maximum and has_target, with null for a bound that
  // is not set.
  const Value target = Value::tuple({Value(state_.target.num_classes),
                                     state_.target.min ? Value(*state_.target.min) : Value(),
                                     state_.target.max ? Value(*state_.target.max) : Value(),
                                     Value(state_.has_target)});
  const Value env = Value::tuple({Value(std::string(kEnvelopeKind)), Value(kEnvelopeFormat), spec_value(state_.spec),
                                  weight_dict_to_value(state_.weights), Value::list(std::move(snaps)), target,
                                  doubles_value(state_.means), doubles_value(state_.stds), Value(state_.batch_size),
                                  Value(state_.chunk_size), Value(state_.streaming)});
  return storage::dumps_obj(env);
}

std::shared_ptr<NetLibraryModel> NetLibraryModel::from_bytes(const std::string& bytes) {
  const Value env = storage::load_obj_bytes<Value>(bytes);
  // The type and length tests come first, so the at() calls after them stay within the 11 items
  // that to_bytes writes.
  if (!env.is_sequence() || env.size() != 11 || env.at(0) != Value(std::string(kEnvelopeKind)) ||
      env.at(1) != Value(kEnvelopeFormat))
    throw ValueError("the stored bytes hold no network of this build");
  NetState s;
  s.spec = spec_of(env.at(2));
  s.weights = weight_dict_from_value(env.at(3));
  for (const Value& w : env.at(4).as_sequence()) s.model_weights.push_back(set_of(w));
  const Value& t = env.at(5);
  s.target.num_classes = t.at(0).as_int();
  if (!t.at(1).is_null()) s.target.min = t.at(1).as_double();
  if (!t.at(2).is_null()) s.target.max = t.at(2).as_double();
  s.has_target = t.at(3).as_bool();
  s.means = doubles_of(env.at(6));
  s.stds = doubles_of(env.at(7));
  s.batch_size = env.at(8).as_int();
  s.chunk_size = env.at(9).as_int();
  s.streaming = env.at(10).as_bool();
  // No live network is passed, so loading does not build one through the backend; that waits for
  // the first call of network().
  return std::make_shared<NetLibraryModel>(std::move(s), nullptr);
}

}  // namespace vennelcore::models
