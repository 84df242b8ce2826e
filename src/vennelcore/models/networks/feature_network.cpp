/*
 * Trains a network on encoded numeric and code columns, then returns the features it computes for
 * new rows. Rows are gathered into contiguous batches, and the same batch builder feeds training,
 * validation and feature extraction. The training callbacks reach the network through a thin
 * context that forwards its rate and weights. A network exists only after fit or after loading a
 * fitted model, and features throws without one. The stored form carries the specification and the
 * weights, so loading rebuilds the network through the factory before filling it.
 */
#include "vennelcore/models/networks/feature_network.h"

#include <cereal/archives/portable_binary.hpp>
#include <cereal/types/string.hpp>
#include <cereal/types/vector.hpp>
#include <sstream>
#include <stdexcept>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/models/networks/callbacks.h"
#include "vennelcore/models/networks/loader.h"
#include "vennelcore/models/networks/tensor_archive.h"

namespace vennelcore::models {

namespace tr = transformers;

namespace {

// Written first by save and compared by load, so changing this text makes previously stored models
// unreadable.
constexpr const char* kStoredKind = "vennel neural feature network";

// What the training callbacks see of a feature network (Adam: no momentum).
class FeatureContext final : public net::TrainContext {
 public:
  // Keeps a reference, so the network must outlive the context and must not be replaced while
  // callbacks still use it.
  explicit FeatureContext(net::FeatureNet& n) : n_(n) {}
  double lr() const override { return n_.lr(); }
  void set_lr(double v) override { n_.set_lr(v); }
  // A callback has to ask has_momentum() and has_beta_1() first, because the getters and setters
  // behind them throw.
  bool has_momentum() const override { return false; }
  double momentum() const override { throw RuntimeError("the feature network's optimiser has no momentum"); }
  void set_momentum(double) override { throw RuntimeError("the feature network's optimiser has no momentum"); }
  bool has_beta_1() const override { return false; }
  double beta_1() const override { throw RuntimeError("the feature network's beta_1 is fixed"); }
  void set_beta_1(double) override { throw RuntimeError("the feature network's beta_1 is fixed"); }
  net::WeightSet get_weights() const override { return n_.get_weights(); }
  void set_weights(const net::WeightSet& w) override { n_.set_weights(w); }

 private:
  net::FeatureNet& n_;
};

// Rows [from, from + count) of an encoded part, in the order `rows` gives.
struct BatchRows {
  std::vector<float> numeric, codes, y;
  // The returned batch points into this object's vectors: it holds only until the next call, and
  // the object must outlive it. A null y_all gives a batch without targets.
  net::FeatureBatch batch(const tr::NeuralFeatureInputs& in, const std::vector<float>* y_all, std::int64_t ycols,
                          const std::vector<std::int64_t>& rows, std::size_t from, std::size_t count) {
    // Row widths come from the flat sizes, which must be row-major: 6 numeric values over 3 rows
    // give a width of 2, and row 2 is entries 4 and 5. With no rows the width is 0, which avoids
    // dividing by zero.
    const std::size_t nn = in.rows ? in.numeric.size() / static_cast<std::size_t>(in.rows) : 0;
    const std::size_t nc = in.rows ? in.codes.size() / static_cast<std::size_t>(in.rows) : 0;
    const auto k = static_cast<std::size_t>(ycols);
    numeric.clear();
    codes.clear();
    y.clear();
    for (std::size_t i = from; i < from + count; ++i) {
      const auto r = static_cast<std::size_t>(rows[i]);
      numeric.insert(numeric.end(), in.numeric.begin() + static_cast<std::ptrdiff_t>(r * nn),
                     in.numeric.begin() + static_cast<std::ptrdiff_t>((r + 1) * nn));
      codes.insert(codes.end(), in.codes.begin() + static_cast<std::ptrdiff_t>(r * nc),
                   in.codes.begin() + static_cast<std::ptrdiff_t>((r + 1) * nc));
      if (y_all)
        y.insert(y.end(), y_all->begin() + static_cast<std::ptrdiff_t>(r * k),
                 y_all->begin() + static_cast<std::ptrdiff_t>((r + 1) * k));
    }
    return net::FeatureBatch{.numeric = numeric.data(),
                             .codes = codes.data(),
                             .rows = static_cast<std::int64_t>(count),
                             .y = y_all ? y.data() : nullptr,
                             .ycols = ycols};
  }
};

// The identity order, 0, 1, 2 for n = 3, lets unshuffled passes use the same batch builder as
// training. n must not be negative.
std::vector<std::int64_t> in_order(std::int64_t n) {
  std::vector<std::int64_t> rows(static_cast<std::size_t>(n));
  for (std::int64_t r = 0; r < n; ++r) rows[static_cast<std::size_t>(r)] = r;
  return rows;
}

// The flag is captured by value because the returned factory outlives this call. Invalid arguments
// reported while building come out as ValueError.
FeatureNetFactory backend_factory(bool single_thread) {
  return [single_thread](const net::FeatureNetSpec& spec) {
    try {
      return network_backend().build_features(spec, feature_network_runtime(spec, single_thread));
    } catch (const std::invalid_argument& e) {
      throw ValueError(e.what());
    }
  };
}

}  // namespace

net::RuntimeConfig feature_network_runtime(const net::FeatureNetSpec& spec, bool single_thread) {
  if (single_thread) return budgeted_runtime(1);
  // Threads beyond what a batch keeps busy only spin: about 16k
  // multiply-adds of the widest layer per thread.
  std::int64_t widest = spec.numeric + spec.dims * static_cast<std::int64_t>(spec.vocab_sizes.size());
  for (const std::int64_t h : spec.hidden) widest = std::max(widest, h);
  // Integer division: a widest layer of 512 gives 128 * 512 / 16384 = 4 threads, while 100 gives
  // 0, which the lower bound raises to 1.
  return budgeted_runtime(std::max<std::int64_t>(1, FeatureNetworkModel::kBatchSize * widest / 16384));
}

// Keys are tested from the highest down, so the first match is the largest key not above x: epoch
// 4 still gets 0.01.
std::optional<double> neural_feature_rate(std::int64_t x) {
  if (x < 0) return std::nullopt;
  if (x >= 5) return 0.001;
  if (x >= 2) return 0.01;
  return x == 1 ? 0.1 : 0.001;
}

// A factory passed in replaces the default one and must choose its own threads; single_thread is
// then only kept for the accessor.
FeatureNetworkModel::FeatureNetworkModel(const tr::NeuralFeatureNetSettings& s, FeatureNetFactory factory)
    : spec_{.numeric = s.numeric,
            .vocab_sizes = s.vocab_sizes,
            .dims = s.dims,
            .hidden = s.hidden,
            .n_features = s.n_features,
            .classes = s.classes,
            .seed = s.seed},
      single_thread_(s.single_thread),
      factory_(factory ? std::move(factory) : backend_factory(s.single_thread)) {}

void FeatureNetworkModel::fit(const tr::NeuralFeatureInputs& train, const std::vector<float>& y_train,
                              const tr::NeuralFeatureInputs& valid, const std::vector<float>& y_valid,
                              std::int64_t ycols) {
  // Reseeds the process-wide generator, so fits with the same seed and row count shuffle alike as
  // long as nothing else draws in between.
  core::process_rng().seed(spec_.seed);
  net_ = factory_(spec_);
  FeatureContext ctx(*net_);
  LearningRateScheduler scheduler([](std::int64_t e) { return neural_feature_rate(e).value_or(0.001); });
  BestModelWeights best;
  const std::vector<net::Callback*> callbacks{&scheduler, &best};
  for (net::Callback* cb : callbacks) cb->on_train_begin(ctx);
  val_loss_.clear();
  BatchRows rows;
  const std::vector<std::int64_t> valid_rows = in_order(valid.rows);
  for (std::int64_t epoch = 0; epoch < kEpochs; ++epoch) {
    // Runs before the first batch because the scheduler sets the epoch's rate here.
    for (net::Callback* cb : callbacks) cb->on_epoch_begin(ctx, epoch);
    const std::vector<std::int64_t> order = core::process_rng().numpy().permutation(train.rows);
    double sum = 0;
    for (std::size_t from = 0; from < order.size(); from += kBatchSize) {
      const std::size_t count = std::min<std::size_t>(kBatchSize, order.size() - from);
      // Each batch loss is weighted by its rows, so a short last batch does not count too much:
      // 300 rows make batches of 128, 128 and 44.
      sum += net_->train_batch(rows.batch(train, &y_train, ycols, order, from, count)) * static_cast<double>(count);
    }
    double vsum = 0;
    for (std::size_t from = 0; from < valid_rows.size(); from += kBatchSize) {
      const std::size_t count = std::min<std::size_t>(kBatchSize, valid_rows.size() - from);
      vsum += net_->eval_loss(rows.batch(valid, &y_valid, ycols, valid_rows, from, count)) * static_cast<double>(count);
    }
    // Without validation rows every epoch reports 0.0; the tie goes to the later epoch, so the
    // last epoch's weights are kept.
    const double v = valid.rows ? vsum / static_cast<double>(valid.rows) : 0.0;
    val_loss_.push_back(v);
    // The val_loss key must match the default monitor of BestModelWeights, or no best epoch is
    // found and the final weights stay.
    const net::Logs logs{{"loss", train.rows ? sum / static_cast<double>(train.rows) : 0.0}, {"val_loss", v}};
    for (net::Callback* cb : callbacks) cb->on_epoch_end(ctx, epoch, logs);
  }
  for (net::Callback* cb : callbacks) cb->on_train_end(ctx);
  // Must follow on_train_end, which puts back the best epoch's weights and would overwrite a row
  // zeroed earlier.
  net_->zero_unseen_codes();
}

Eigen::MatrixXd FeatureNetworkModel::features(const tr::NeuralFeatureInputs& X) const {
  if (!net_) throw RuntimeError("the feature network is not fitted");
  Eigen::MatrixXd out(static_cast<Eigen::Index>(X.rows), static_cast<Eigen::Index>(spec_.n_features));
  const std::vector<std::int64_t> order = in_order(X.rows);
  BatchRows rows;
  constexpr std::size_t kChunk = 8192;
  // Rows pass through in chunks to bound the size of each batch copy; row 0 of the second chunk
  // lands in output row 8192.
  for (std::size_t from = 0; from < order.size(); from += kChunk) {
    const std::size_t count = std::min(kChunk, order.size() - from);
    const net::Tensor t = net_->features(rows.batch(X, nullptr, 1, order, from, count));
    for (std::int64_t r = 0; r < t.shape[0]; ++r)
      for (std::int64_t c = 0; c < t.shape[1]; ++c)
        out(static_cast<Eigen::Index>(from) + r, c) = t.data[static_cast<std::size_t>(r * t.shape[1] + c)];
  }
  return out;
}

std::string FeatureNetworkModel::save() const {
  std::ostringstream out;
  {
    // The inner scope ends the archive before the string is taken. The thread choice and the
    // validation losses are not stored.
    cereal::PortableBinaryOutputArchive ar(out);
    const bool fitted = net_ != nullptr;
    ar(std::string(kStoredKind), spec_.numeric, spec_.vocab_sizes, spec_.dims, spec_.hidden, spec_.n_features,
       spec_.classes, spec_.seed, fitted);
    if (fitted) ar(net_->get_weights());
  }
  return out.str();
}

std::unique_ptr<FeatureNetworkModel> FeatureNetworkModel::load(const std::string& stored, bool single_thread,
                                                               FeatureNetFactory factory) {
  std::istringstream in(stored);
  cereal::PortableBinaryInputArchive ar(in);
  std::string kind;
  ar(kind);
  if (kind != kStoredKind) throw ValueError("the stored bytes hold no neural feature network of this build");
  tr::NeuralFeatureNetSettings s;
  bool fitted = false;
  // Fields must be read in exactly the order save writes them, as the archive holds no names. The
  // weights follow only when fitted is true.
  ar(s.numeric, s.vocab_sizes, s.dims, s.hidden, s.n_features, s.classes, s.seed, fitted);
  s.single_thread = single_thread;
  auto m = std::make_unique<FeatureNetworkModel>(s, std::move(factory));
  if (fitted) {
    net::WeightSet w;
    ar(w);
    // The network is built from the stored specification first, so that the weights have matching
    // layers to go into.
    m->net_ = m->factory_(m->spec_);
    m->net_->set_weights(w);
  }
  return m;
}

void register_neural_feature_networks() {
  // Making a model asks for the backend at once, so an error from it surfaces here rather than in
  // fit. With the default factory, loading asks for it only when the stored model was fitted.
  tr::set_neural_feature_library(tr::NeuralFeatureLibrary{
      .make = [](const tr::NeuralFeatureNetSettings& s) -> std::unique_ptr<tr::NeuralFeatureNetwork> {
        (void)network_backend();
        return std::make_unique<FeatureNetworkModel>(s);
      },
      .load = [](const std::string& stored, bool single_thread) -> std::unique_ptr<tr::NeuralFeatureNetwork> {
        return FeatureNetworkModel::load(stored, single_thread);
      }});
}

}  // namespace vennelcore::models
