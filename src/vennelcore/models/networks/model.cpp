/*
 * Trains, stores and applies a dense network behind the general model interface. A fit imputes the
 * inputs where asked, sets the session configuration, builds the batch generators, may search a
 * learning rate on a throwaway network, then builds and trains the real one and packs it with its
 * scaling data into a library model and its bytes. Prediction takes that library model, or
 * rebuilds it from the bytes, and shapes the outputs by class count. The steps share member state:
 * the session configuration has to be set before a network is built, and the settings carry a
 * found learning rate onward.
 */
#include "vennelcore/models/networks/model.h"

#include <unistd.h>

#include <cstdlib>
#include <random>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/host/limits.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/models/base/catalogue.h"
#include "vennelcore/models/base/seams.h"
#include "vennelcore/models/glm/scaler_value.h"
#include "vennelcore/models/importance/tables.h"
#include "vennelcore/models/networks/callbacks.h"
#include "vennelcore/models/networks/importance.h"
#include "vennelcore/models/networks/library.h"
#include "vennelcore/models/networks/loader.h"
#include "vennelcore/models/networks/messages.h"
#include "vennelcore/models/training/model_inputs.h"
#include "vennelcore/pools/guards.h"
#include "vennelcore/storage/serialization.h"
#include "vennelcore/storage/value.h"
#include "vennelcore/utils/model_libraries.h"

namespace vennelcore::models {

namespace fk = framekit;
namespace msg = network_messages;

namespace {

// Runs in the constructor's initializer list, so the base class already sees the final booster. It
// works on a copy: the caller's map stays as it was, and a booster given there is overwritten in
// the copy.
ValueMap network_kwargs(const ValueMap& kwargs) {
  ValueMap kw = kwargs;
  kw.set("booster", "tensorflow");
  return kw;
}

// Draws from random_device and not from the seeded process generator, so making a model does not
// shift later random draws. Five hex digits, as in "TF_3fa09", give 1,048,576 ids, so two models
// can share one.
std::string short_id() {
  std::random_device rd;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "TF_";
  for (int i = 0; i < 5; ++i) out += kHex[rd() % 16];
  return out;
}

// Wraps the target as a one-column frame so that check_nan, which takes frames, can check it too.
// An array of more dimensions is flattened, since the loop runs over the element count.
fk::Frame target_frame(const fk::NdArray& y) {
  std::vector<double> v(y.size());
  for (std::size_t i = 0; i < y.size(); ++i) v[i] = y.get(i);
  return fk::Frame({{"target", fk::Column::from_vector(v)}});
}

// The size test comes first because the unsigned subtraction would wrap round for a string shorter
// than the tail.
bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

TensorFlowModel::TensorFlowModel(std::shared_ptr<system::RundriverRuntimeContext> context,
                                 const std::optional<std::string>& unfitted_pipeline_path,
                                 Names transformed_features, const ValueMap& kwargs)
    : MainModel(std::move(context), unfitted_pipeline_path, std::move(transformed_features),
                network_kwargs(kwargs)) {
  tf_id = short_id();
  drop_tree_keys(params);
  if (const Value* w = kwargs.find(Value("weights_dict"))) init_weights_dict = *w;
  settings = parse_net_settings(params, config::config().get_int("tensorflow_max_epochs"));
  if (num_classes.is_null()) throw ValueError(msg::kNoClassCount);
  const std::int64_t k = num_classes.as_int();
  target_preproc.num_classes = k;
  // Regression, with a count of 1, gets the target transformer as well as classification; a count
  // of 0 switches it off.
  has_target_preproc = k >= 1;
  // A weights_dict of another form fails here, not at the end of a fit.
  if (!init_weights_dict.is_null()) (void)weight_dict_from_value(init_weights_dict);
}

// The release happens before the throw, so a refused call still changes the model: its GPU slots
// and live network are gone. model_bytes is not touched here.
vexo::VexoFrame TensorFlowModel::write_to_vexo(vexo::VexoWriter&, const vexo::VexoFrame&) const {
  auto* self = const_cast<TensorFlowModel*>(this);
  self->free_gpu();
  self->model = nullptr;
  throw NotImplementedError(msg::kNoVexo);
}

std::shared_ptr<LibraryModel> TensorFlowModel::model_from_bytes(const std::string& bytes) const {
  return NetLibraryModel::from_bytes(bytes);
}

// Null when get_model yields nothing or a library model of another kind; the prediction turns that
// into an error.
std::shared_ptr<NetLibraryModel> TensorFlowModel::net_model() {
  return std::dynamic_pointer_cast<NetLibraryModel>(get_model());
}

void TensorFlowModel::set_tf_config(const ValueMap& kwargs,
                                    const std::optional<utils::DataShape>& train_shape,
                                    const std::optional<utils::DataShape>& valid_shape) {
  // There is no GPU build of the network library here.
  params.set("n_gpus", 0);
  n_gpus = 0;
  hide_gpus_for_session();
  assign_cpus_and_gpus(kwargs);
  acquire_gpus_function(train_shape, valid_shape);
  order_gpus_after_session(acquired_gpus != nullptr);
  threads = session_threads(kwargs);
  std::optional<std::vector<std::int64_t>> ids;
  // Just the first id of an acquired slot goes into the configuration; without a slot the ids stay
  // unset.
  if (acquired_gpus) ids = std::vector<std::int64_t>{acquired_gpus->first_gpu_id()};
  // build reads this member and falls back to a default configuration when it is unset, so this
  // method has to run first in a fit.
  tf_config = runtime_config(threads, n_gpus, ids);
}

std::unique_ptr<net::Net> TensorFlowModel::build(std::int64_t input_size, const std::string& optimizer) {
  const std::int64_t output = num_classes.as_int();
  if (output < 1) throw ValueError(pyformat(msg::kInvalidOutputSize, output));
  // Seeding at every build starts the search network and the final network from the same generator
  // state, whatever was drawn between them.
  core::process_rng().seed(random_state.as_int());
  const net::NetSpec spec = net_spec(settings, input_size, output, optimizer, random_state.as_int());
  net::RuntimeConfig config = tf_config.value_or(net::RuntimeConfig{});
  // Threads beyond what a batch can keep busy only spin: about 16k
  // multiply-adds of the widest layer per thread.
  std::int64_t widest = input_size;
  for (const std::int64_t u : settings.layers) widest = std::max(widest, u);
  // A batch of 1024 with a widest layer of 512 gives 1024 * 512 / 16384 = 32 threads. A batch of
  // 32 with width 100 divides to 0 and is raised to 1.
  const std::int64_t useful = std::max<std::int64_t>(1, settings.batch_size * widest / 16384);
  // This can lower the configured count but not raise it, and it leaves the inter-op count alone.
  config.intra_op_parallelism_threads = std::min(config.intra_op_parallelism_threads, useful);
  return make_sess(config, [&] { return network_backend().build(spec, config); });
}

std::optional<double> TensorFlowModel::netfit(net::Net& n, TensorFlowDataGenerator& training,
                                              TensorFlowDataGenerator* validation, bool search_lr) {
  core::process_rng().seed(random_state.as_int());
  // Computed before the callbacks are made, because the range finder and the one-cycle schedule
  // are sized by the steps of an epoch.
  const std::int64_t steps = calc_steps(training.shape.first, settings.batch_size,
                                        static_cast<std::int64_t>(training.chunk_order.size()));
  std::int64_t epochs = settings.epochs;
  std::vector<std::unique_ptr<net::Callback>> owned;
  SnapshotModelCheckpoint* snapshots = nullptr;
  LRFinder* finder = nullptr;
  if (search_lr) {
    // The finder gets 0.9 of the epoch's steps as its step size: 200 steps give 180.
    auto f = std::make_unique<LRFinder>(1e-5, 0.1, 0.9 * static_cast<double>(steps));
    // The raw pointer is taken before the move. It stays valid because owned keeps the callback
    // alive until this method returns.
    finder = f.get();
    owned.push_back(std::move(f));
    // Changes the local count alone, so the real fit after a search still trains for
    // settings.epochs.
    epochs = 1;
  } else if (settings.strategy == "one_shot") {
    // 30 epochs give 2 cycles and 31 give 3. The value is kept in the member, which is stored with
    // the model.
    M = settings.epochs <= 30 ? 2 : 3;
    if (settings.epochs <= 0) throw ValueError(msg::kEpochsNotPositive);
    const std::int64_t e = settings.epochs, m = M;
    const double lr = settings.lr;
    owned.push_back(std::make_unique<LearningRateScheduler>(
        [e, m, lr](std::int64_t t) { return cosine_anneal_schedule(t, e, m, lr); }));
    auto s = std::make_unique<SnapshotModelCheckpoint>(e, m);
    snapshots = s.get();
    owned.push_back(std::move(s));
  } else if (settings.strategy == "1cycle") {
    owned.push_back(std::make_unique<OneCycleLR>(steps, epochs, settings.lr, 0.1, std::nullopt, "Adam", 0.95,
                                                 0.85, false));
  }
  // Covers the strategies that have not checked the count themselves. A search passes even with
  // settings.epochs at 0, having set its own count of 1.
  if (epochs <= 0) throw ValueError(msg::kEpochsNotPositive);
  std::vector<net::Callback*> callbacks;
  for (const auto& c : owned) callbacks.push_back(c.get());
  std::unique_ptr<TensorFlowDataGenerator::Stream> stream = training.generate();
  std::unique_ptr<TensorFlowDataGenerator::Stream> vstream;
  std::int64_t vsteps = 0;
  // A search needs no validation; the stream then stays null and the step count 0, which is how
  // fit is told there is none.
  if (validation && !search_lr) {
    vstream = validation->generate();
    vsteps = calc_steps(validation->shape.first, settings.batch_size,
                        static_cast<std::int64_t>(validation->chunk_order.size()));
  }
  n.fit(*stream, steps, epochs, callbacks, vstream.get(), vsteps);
  best_iterations = settings.epochs;
  // Runs after the training, so layers whose names end in "_bn" are frozen for later training and
  // not for the run just done.
  for (const std::string& name : n.layer_names())
    if (ends_with(name, "_bn")) n.set_trainable(name, false);
  // Returns before model_weights is touched, so a search neither adds nor clears snapshot sets.
  if (search_lr) return finder->get_learning_rate();
  if (snapshots) {
    logging::loggerdebug(
        nullptr, pyformat(msg::kSavingWeights, static_cast<std::int64_t>(snapshots->models_weights.size())));
    model_weights = std::move(snapshots->models_weights);
  } else {
    // Drops sets left by an earlier fit, which would otherwise be packed with a network they do
    // not belong to.
    model_weights.clear();
  }
  return std::nullopt;
}

void TensorFlowModel::_fit(const fk::Frame& X_in, const fk::NdArray& y, const FitArgs& args,
                           ValueMap& kwargs) {
  feature_names_fitted = X_in.names();
  // The feature list goes to the debug console only.
  Value::List shown;
  for (const std::string& n : X_in.names()) shown.emplace_back(n);
  logging::print_debug(pyformat(msg::kFeatures, py_str(Value::list(std::move(shown)))));
  if (args.eval_set && args.eval_set->empty()) throw ValueError(msg::kEmptyEvalSet);
  if (args.sample_weight && args.sample_weight->size() != X_in.nrows())
    throw ValueError(pyformat(msg::kSampleWeightLength, static_cast<std::int64_t>(args.sample_weight->size()),
                              static_cast<std::int64_t>(X_in.nrows())));

  fk::Frame X = X_in;
  std::optional<std::vector<EvalPair>> eval_set = args.eval_set;
  const bool global = settings.normalize_type == "global";
  const bool streaming = settings.normalize_type == "streaming";
  if (global) {
    ImputedInputs imputed = data_impute(*this, X, scaler_of(scaler), true, eval_set);
    X = std::move(imputed.X);
    // Kept on the model because prediction has to impute and scale with the values used in
    // training.
    scaler = scaler_value(imputed.scaler);
    if (imputed.eval_set) eval_set = std::move(imputed.eval_set);
    // The second argument tells the checks apart: 1 and 2 are the training features and target, 3
    // and 4 those of the validation pair.
    check_nan(X, 1);
    check_nan(target_frame(y), 2);
  }
  std::optional<utils::DataShape> valid_shape;
  if (eval_set)
    valid_shape = utils::DataShape{static_cast<std::int64_t>(eval_set->front().X.nrows()),
                                   static_cast<std::int64_t>(eval_set->front().X.ncols())};
  set_tf_config(kwargs,
                utils::DataShape{static_cast<std::int64_t>(X.nrows()), static_cast<std::int64_t>(X.ncols())},
                valid_shape);

  // The row weights of the training and validation data are accepted and
  // not used: every row weighs the same in the network's loss.
  NetTarget* encoder = has_target_preproc ? &target_preproc : nullptr;
  TensorFlowDataGenerator training(X, y,
                                   {.batch_size = settings.batch_size,
                                    .shuffle = true,
                                    .target_transformer = encoder,
                                    .chunk_size = settings.chunk_size,
                                    .normalize = streaming,
                                    .is_train = true,
                                    .means = std::nullopt,
                                    .stds = std::nullopt,
                                    .weights = std::nullopt});
  // Copied before the validation generator is built, which is given these values in place of
  // statistics of its own. They also go into the packed state.
  means = training.means;
  stds = training.stds;

  std::optional<TensorFlowDataGenerator> validation;
  if (eval_set) {
    eval_set_used_during_fit = true;
    // Validation uses the first pair alone; further pairs take no part in the training.
    const EvalPair& first = eval_set->front();
    if (global) {
      check_nan(first.X, 3);
      check_nan(target_frame(first.y), 4);
    }
    validation.emplace(first.X, first.y,
                       GeneratorOptions{.batch_size = settings.batch_size,
                                        .shuffle = false,
                                        .target_transformer = encoder,
                                        .chunk_size = settings.chunk_size,
                                        .normalize = streaming,
                                        .is_train = false,
                                        .means = means,
                                        .stds = stds,
                                        .weights = std::nullopt});
  }

  const std::int64_t input_size = training.shape.second;
  // A rate of 0 asks for a search. The result replaces it in settings, so the final network's spec
  // carries the found rate and a later fit of this object does not search again unless that rate
  // is 0.
  if (settings.lr == 0) {
    logging::loggerinfo(nullptr, msg::kSearchStarted);
    std::unique_ptr<net::Net> search = build(input_size, "SGD");
    settings.lr = *netfit(*search, training, nullptr, true);
    logging::loggerinfo(nullptr, pyformat(msg::kLrFound, py_str(Value(settings.lr))));
  }
  // A fresh network, so nothing the search learned is carried over except the rate.
  std::unique_ptr<net::Net> n = build(input_size, "Adam");
  if (verbose) {
    std::string summary = "Model: \"WnD\"\n";
    for (const std::string& name : n->layer_names()) summary += name + "\n";
    logging::print_debug(summary);
  }
  // Layers whose shapes differ from the given ones keep their own weights,
  // silently.
  if (!init_weights_dict.is_null()) (void)n->weights_from_dict(weight_dict_from_value(init_weights_dict));
  const auto& cfg = config::config();
  // random_sample lies in [0, 1) and the comparison is strict, so a probability of 0 cannot
  // trigger this and 1 does so at every fit. The draw does not disturb the training, because
  // netfit seeds the generator again.
  if (cfg.get_double("prob_segfault_tensorflow") > core::process_rng().numpy().random_sample())
    pools::segfault();
  netfit(*n, training, validation ? &*validation : nullptr, false);

  NetState state;
  state.spec = net_spec(settings, input_size, num_classes.as_int(), "Adam", random_state.as_int());
  state.weights = n->weights_to_dict();
  state.model_weights = model_weights;
  state.target = target_preproc;
  // Set for a class count of 1 alone, although the classification generators are given the same
  // transformer.
  state.has_target = has_target_preproc && num_classes.as_int() == 1;
  state.means = means;
  state.stds = stds;
  state.batch_size = settings.batch_size;
  state.chunk_size = settings.chunk_size;
  state.streaming = streaming;
  // Reads state.weights, so it has to come before the state is moved into the library model below.
  feature_importances =
      Value(std::static_pointer_cast<core::ValueObject>(std::make_shared<RawImportanceObject>(
          network_importance(state.weights, feature_names_fitted.value_or(std::vector<std::string>{})))));
  auto lib = std::make_shared<NetLibraryModel>(std::move(state), std::move(n));
  model = lib;
  // Serialized at once, so the network can be rebuilt through model_from_bytes when the live
  // object is gone.
  model_bytes = lib->to_bytes();
  transformed_features = feature_names_fitted;
}

net::WeightDict TensorFlowModel::weights_to_dict() {
  // Bytes alone are enough: net_model then rebuilds the network before its weights are read.
  if (!model && !model_bytes) return {};
  return net_model()->network().weights_to_dict();
}

fk::NdArray TensorFlowModel::predict_internal_booster(const fk::Frame& X_in, bool proba, ValueMap /*kwargs*/) {
  // A network held only as bytes is rebuilt on a CPU-only session.
  if (!model) {
    logging::print_debug(pyformat(msg::kPredictPid, class_name(), static_cast<std::int64_t>(::getpid())));
    utils::create_cpu_tf_session();
  }
  const std::shared_ptr<NetLibraryModel> lib = net_model();
  if (!lib) throw RuntimeError("TensorFlowModel holds no network");
  fk::Frame X = X_in;
  // Repeats the training's imputation with the stored scaler; the other normalize types pass the
  // frame on unchanged here.
  if (settings.normalize_type == "global") X = data_impute(*this, X, scaler_of(scaler), true, std::nullopt).X;
  const fk::NdArray out = lib->shape_outputs(lib->outputs(X), proba);
  // The network gives class indices, not labels, and has no margin: a
  // regression value goes back through the pipeline's target transform
  // whatever the caller's flags.
  const std::int64_t classes = num_classes.as_int();
  // Comes before the proba test, so regression ignores that flag. Without a pipeline the network's
  // own values are returned.
  if (classes == 1) return pipeline ? pipeline->inverse_transform_target(out) : out;
  // With two classes a row of 0.3 and 0.7 becomes the single value 0.7; with three or more the
  // whole matrix is returned.
  if (proba) return classes == 2 && out.ndim() == 2 && out.cols() == 2 ? out.column(1) : out;
  return out.astype(fk::DType::int64);
}

template <class Archive>
void TensorFlowModel::load(Archive& ar) {
  ar(cereal::base_class<MainModel>(this));
  std::uint32_t format = 0;
  ar(format);
  // Checked before the remaining fields are read, since their order and types belong to format 1.
  // The list that follows has to match the one in save.
  if (format != 1)
    throw ValueError("stored TensorFlowModel has format " + std::to_string(format) +
                     ", which this build cannot read");
  ar(settings, tf_id, init_weights_dict, threads, target_preproc, has_target_preproc, means, stds, M);
}

// The template's body is in this source file, so loading from another archive type needs its own
// instantiation here.
template void TensorFlowModel::load(cereal::PortableBinaryInputArchive&);

void register_tensorflow_model() {
  set_model_factory("TensorFlowModel", [](std::shared_ptr<system::RundriverRuntimeContext> context,
                                          const std::optional<std::string>& unfitted_pipeline_path,
                                          Names transformed_features, const ValueMap& kwargs) {
    return std::unique_ptr<MainModel>(std::make_unique<TensorFlowModel>(
        std::move(context), unfitted_pipeline_path, std::move(transformed_features), kwargs));
  });
  // Whether the library loads is asked once, when the settings first let
  // the family in (the probe loads it in a worker).
  set_network_probe([]() -> std::optional<bool> {
    bool wanted = false;
    try {
      const auto& cfg = config::config();
      wanted = cfg.get_string("enable_tensorflow") != "off" && cfg.get_bool("enable_tensorflow_import");
    } catch (const RuntimeError&) {
      // Start-up reads the flags before the settings exist.
    }
    // No value means the settings keep the family out, unlike false, which means it is wanted but
    // the library is not usable. Leaving here also skips the library check.
    if (!wanted) return std::nullopt;
    const bool have = utils::modelkit_flags().HAVE_TF;
    if (have) announce_network_library();
    return have;
  });
}

}  // namespace vennelcore::models

VZ_REGISTER_TYPE(vennelcore::models::TensorFlowModel, "TensorFlowModel")
