/*
 * Builds, stores, reloads and tears down the first level of a stacked ensemble. The constructor
 * turns either ready models or a population into a list of models with a parallel list of pipeline
 * paths, and index i must mean the same model in both. Task keys made of the record's id, a fold
 * and a model index tie the fit's outputs to those models, and a fold model is rebuilt on demand
 * from the bytes stored under its key. The stored form is written and read by a mirrored pair of
 * methods, so a field added to one needs the other too. Files are removed either on request or,
 * for those this object wrote, by the destructor.
 */
#include "vennelcore/ensemble/base/stacked_base_models.h"

#include <filesystem>

#include "vennelcore/core/dict_merge.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/ensemble/messages.h"
#include "vennelcore/ensemble/base/names.h"
#include "vennelcore/experiment/final/model_store.h"
#include "vennelcore/experiment/final/pipeline.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/models/training/model_factory.h"
#include "vennelcore/pools/guards.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/remove.h"

namespace vennelcore::ensemble {

namespace fs = std::filesystem;

Value TaskKey::value() const {
  return Value::tuple({Value(id), Value(fold), Value(model)});
}

// Inverse of value(). The length is checked before the three positions are read, so a malformed
// key fails with its own text in the message.
TaskKey TaskKey::from_value(const Value& v) {
  const Value::List& t = v.as_sequence();
  if (t.size() != 3) throw ValueError("a task key is (id, fold, model), got " + core::py_repr(v));
  return {t[0].as_string(), t[1].as_int(), t[2].as_int()};
}

// The values carry no names, so position is the whole contract: from_value reads the same ten
// slots by index. A new or moved field has to change both methods and the count checked there.
Value BaseLearnerRecord::to_value() const {
  return Value::list({Value(best_ntrees), Value(best_iterations), Value(len_orig), Value(len_fit),
                      Value(target_transformer_class), Value(model_str), Value(total_time),
                      Value(time_predict), Value(pipe_time), Value(pipe_fit_time)});
}

BaseLearnerRecord BaseLearnerRecord::from_value(const Value& v) {
  const Value::List& l = v.as_sequence();
  if (l.size() != 10) throw ValueError("a base-learner record holds ten values, got " + core::py_repr(v));
  return {.best_ntrees = l[0].as_int(),
          .best_iterations = l[1].as_int(),
          .len_orig = l[2].as_int(),
          .len_fit = l[3].as_int(),
          .target_transformer_class = l[4].as_string(),
          .model_str = l[5].as_string(),
          .total_time = l[6].as_double(),
          .time_predict = l[7].as_double(),
          .pipe_time = l[8].as_double(),
          .pipe_fit_time = l[9].as_double()};
}

namespace {

std::shared_ptr<models::MainModel> copy_model(
    models::MainModel& m, const std::shared_ptr<system::RundriverRuntimeContext>& context) {
  // Through the stored form: the copy shares nothing with the caller's model.
  Value record = experiment::model_record(m).deep_copy();
  // This is a reference into the record, so the edits below land in the copy before the model is
  // rebuilt from it; the caller's model keeps its own parameters.
  Value& params = record.as_dict().at(Value("params"));
  if (!params.is_dict()) params = Value::dict();
  if (!params.as_dict().contains(Value("n_gpus"))) params.as_dict().set("n_gpus", Value(0));
  if (!params.as_dict().contains(Value("gpu_id"))) params.as_dict().set("gpu_id", Value(0));
  return experiment::model_from_record(record, m.class_name(), context);
}

// Every model ends with "n_gpus" and "gpu_id" among its parameters.
void ensure_gpu_params(models::MainModel& m) {
  // Parameters that are not a dict are replaced by an empty one, and values already set are kept;
  // only a missing entry becomes 0.
  if (!m.params.is_dict()) m.params = Value::dict();
  ValueMap& p = m.params.as_dict();
  if (!p.contains(Value("n_gpus"))) p.set("n_gpus", Value(0));
  if (!p.contains(Value("gpu_id"))) p.set("gpu_id", Value(0));
}

}  // namespace

StackedBaseModels::StackedBaseModels(StackedBaseModelsArgs a) {
  // Together the two assertions demand exactly one source. They test whether the optional is set,
  // so an empty list counts as given and yields a record with no models.
  VZ_ASSERT(!(a.models && a.population), std::string(msg::kOnlyOneSource));
  VZ_ASSERT(a.models || a.population, std::string(msg::kNeedOneSource));
  kwargs = std::move(a.kwargs);
  kwargs.erase(Value("logger"));
  kwargs.erase(Value("task"));
  labels = std::move(a.labels);
  context = std::move(a.context);
  if (a.folds && a.num_folds) throw ValueError(std::string(msg::kFoldsOrNumFolds));
  if (a.folds) {
    // Given folds are counted over all repetitions: 2 repetitions of 3 (train, valid) pairs make
    // num_folds 6, not 3.
    std::int64_t n = 0;
    for (const auto& set : *a.folds) n += static_cast<std::int64_t>(set.size());
    folds = std::move(a.folds);
    num_folds = n;
  } else {
    num_folds = a.num_folds;
  }
  seed = a.seed;
  if (seed == -1) {
    // The upper bound of randint is exclusive, so 100001 lets 100000 be drawn.
    seed = core::process_rng().numpy().randint(0, 100001);
    logging::print_debug(core::pyformat(msg::kCvSeed, Value(seed)));
  }
  if (a.models) {
    // A model keeps its own context only when the arguments bring none. Null entries are dropped
    // here but not from the given paths: three pointers with one null leave two models, so three
    // paths would fail the length check below.
    for (const auto& m : *a.models)
      if (m) models.push_back(copy_model(*m, context ? context : m->context));
    if (a.unfitted_pipeline_paths)
      unfitted_pipeline_paths = *a.unfitted_pipeline_paths;
    else
      unfitted_pipeline_paths.assign(models.size(), std::nullopt);
  } else {
    // These three checks come before the first file is written, so a bad call leaves nothing on
    // disk.
    VZ_ASSERT(!a.unfitted_pipeline_paths, std::string(msg::kPipelinesAndPopulation));
    VZ_ASSERT(!a.param.is_null(), std::string(msg::kNeedBaseParameters));
    VZ_ASSERT(context != nullptr, "a population's models need a run-time context");
    // The context's `tmp_dir` (the engine's temporary files); `remove_models`
    // deletes them once the fit is done. A context without one falls back on
    // the experiment's directory, then its working directory.
    const std::string tmp_dir = context->tmp_dir.is_string() ? context->tmp_dir.as_string()
                                : context->experiment_tmp_dir.is_string()
                                    ? context->experiment_tmp_dir.as_string()
                                    : context->working_dir.value_or(".");
    // Every pipeline file is written before any model is made.
    for (const auto& ind : *a.population) {
      const std::string path =
          (fs::path(tmp_dir) / names::fresh(names::kUnfittedPipePrefix, names::kUnfittedPipeSuffix)).string();
      experiment::write_unfitted_pipeline(*ind, path, a.seed, context);
      // The path goes into two lists with different uses: this one is what the destructor deletes,
      // while unfitted_pipeline_paths feeds make_model and remove_models.
      owned_files_.push_back(path);
      unfitted_pipeline_paths.emplace_back(path);
    }
    // Path i belongs to individual i because the loop above added exactly one path per individual,
    // in population order.
    for (std::size_t i = 0; i < a.population->size(); ++i) {
      const auto& ind = (*a.population)[i];
      // The individual's values win over the base parameters: a base of {a: 1, b: 2} and an
      // individual with {b: 3} give {a: 1, b: 3}. An individual whose parameters are not a dict
      // gets the base alone.
      const Value merged =
          core::dict_merge(a.param, ind->special_parms().is_dict() ? ind->special_parms() : Value::dict());
      // The class follows the individual's own parameters (the fallback
      // family when it has none); the model gets the base's under them.
      const models::ModelClassInfo& info = models::get_feature_evolution_model_type(ind->special_parms());
      models.push_back(
          models::make_model(info.name, context, unfitted_pipeline_paths[i], std::nullopt, merged.as_dict()));
    }
  }
  // Only paths supplied by the caller can break this, since the other branches add one path per
  // model themselves.
  VZ_ASSERT(unfitted_pipeline_paths.size() == models.size(), "");
  for (const auto& m : models) {
    ensure_gpu_params(*m);
    model_names.push_back(m->class_name());
  }
  // The id becomes part of each task key made by key(), which keeps the keys of two records apart
  // even for equal fold and model indices.
  id = std::string(msg::kIdPrefix) + logging::uuid4_text();
  target = std::move(a.target);
  num_classes = a.num_classes;
  pools::check_no_xgboost_or_lightgbm();
}

StackedBaseModels::~StackedBaseModels() {
  // The files this object created go with it; a record rebuilt from its
  // stored form owns none, so loading a stored ensemble never deletes anything.
  remove_owned_files();
  for (auto& m : models) {
    // An exception leaving a destructor would end the program, so it is swallowed. The try sits
    // inside the loop so that one failing release does not stop the remaining models from being
    // released.
    try {
      if (m) m->model.reset();
    } catch (...) {
    }
  }
}

// The lists keep their entries, so a second call hands the same paths to storage::remove again, as
// does the destructor for the files this object wrote.
void StackedBaseModels::remove_models() {
  for (const auto& [key, path] : models_path) storage::remove(path);
  for (const auto& p : unfitted_pipeline_paths) storage::remove(p);
}

void StackedBaseModels::remove_owned_files() {
  for (const auto& p : owned_files_) storage::remove(p);
}

// Entries after the second are ignored; only a result too short to hold a key and a value is
// refused.
void StackedBaseModels::model_info_assign(Value out, const Value& res) {
  const Value::List& r = res.as_sequence();
  if (r.size() < 2) throw IndexError(core::pyformat(msg::kResultTooShort, Value(core::py_repr(res))));
  out.as_dict().set(r[0], r[1]);
}

// An unset class count is treated as 1. Counts of 1 and 2 give one column and 3 gives three, so
// with three classes model 2 owns columns 6 to 8.
std::int64_t StackedBaseModels::block_width() const {
  const std::int64_t k = num_classes.value_or(1);
  return k <= 2 ? 1 : k;
}

// The lookup compares the id as well as the indices, so a key made by another record raises
// KeyError. Each call decompresses the bytes and builds a new model; nothing is cached.
std::shared_ptr<models::MainModel> StackedBaseModels::fold_model(
    const TaskKey& k, std::shared_ptr<system::RundriverRuntimeContext> ctx) const {
  const std::string* bytes = find_keyed(fitted_cv_models_pickled_bytes, k);
  if (bytes == nullptr) throw KeyError(core::pyformat(msg::kNoFoldModel, Value(core::py_repr(k.value()))));
  return load_fold_model(*bytes, std::move(ctx));
}

std::shared_ptr<models::MainModel> load_fold_model(const std::string& bytes,
                                                   std::shared_ptr<system::RundriverRuntimeContext> context) {
  return experiment::model_from_record(storage::load_obj_bytes_gz<Value>(bytes), "fold model bytes",
                                       std::move(context));
}

namespace {

// Written by to_value and required by from_value, so changing this text makes records stored
// earlier unreadable.
constexpr std::string_view kRecordKind = "vennel_stacked_base_models";

Value texts(const std::vector<std::string>& v) {
  Value::List l;
  for (const auto& s : v) l.emplace_back(s);
  return Value::list(std::move(l));
}

// Null reads as an empty list, so a caller that must tell "none" from "empty" has to test for null
// first.
std::vector<std::string> texts_of(const Value& v) {
  std::vector<std::string> out;
  if (v.is_null()) return out;
  for (const auto& s : v.as_sequence()) out.push_back(s.as_string());
  return out;
}

// The result is a list of (key, value) pairs, which keeps insertion order. An entry for fold 1 and
// model 0 becomes ((id, 1, 0), value), and keyed_of takes it apart again.
template <class T, class F>
Value keyed(const KeyedList<T>& list, F&& to) {
  Value::List l;
  for (const auto& [k, v] : list) l.push_back(Value::tuple({k.value(), to(v)}));
  return Value::list(std::move(l));
}

template <class T, class F>
KeyedList<T> keyed_of(const Value& v, F&& from) {
  KeyedList<T> out;
  for (const auto& e : v.as_sequence())
    out.emplace_back(TaskKey::from_value(e.as_sequence().at(0)), from(e.as_sequence().at(1)));
  return out;
}

// None is stored as null, so an empty string stays distinct from an unset one when opt_text_of
// reads it back.
Value opt_text(const std::optional<std::string>& s) {
  return s ? Value(*s) : Value();
}

std::optional<std::string> opt_text_of(const Value& v) {
  return v.is_null() ? std::nullopt : std::optional(v.as_string());
}

}  // namespace

// The context, the logger, the folds, the importance tables and all file paths are left out, so
// they do not survive a round trip. The nested values are deep-copied so that later edits to this
// object cannot reach the stored form.
Value StackedBaseModels::to_value() const {
  ValueMap r;
  r.set("kind", std::string(kRecordKind));
  r.set("id", id);
  r.set("kwargs", Value::dict(kwargs).deep_copy());
  r.set("labels", labels ? texts(*labels) : Value());
  r.set("class_order", texts(class_order.labels()));
  r.set("num_folds", num_folds ? Value(*num_folds) : Value());
  r.set("seed", seed);
  Value::List ms;
  for (const auto& m : models) ms.push_back(experiment::model_record(*m));
  r.set("models", Value::list(std::move(ms)));
  r.set("model_names", texts(model_names));
  r.set("target", opt_text(target));
  r.set("weight_column", opt_text(weight_column));
  r.set("num_classes", num_classes ? Value(*num_classes) : Value());
  r.set("models_type", keyed(models_type, [](const std::string& s) { return Value(s); }));
  // The model files are compressed binary data, so they are stored as bytes rather than as text.
  r.set("fitted_cv_models_pickled_bytes",
        keyed(fitted_cv_models_pickled_bytes, [](const std::string& s) { return Value::bytes(s); }));
  r.set("all_transformed_features", texts(all_transformed_features));
  r.set("model_info", keyed(model_info, [](const BaseLearnerRecord& b) { return b.to_value(); }));
  r.set("full_feature_desc", full_feature_desc.deep_copy());
  r.set("original_features", texts(original_features));
  r.set("glm", glm.deep_copy());
  return Value::dict(std::move(r));
}

std::unique_ptr<StackedBaseModels> StackedBaseModels::from_value(
    const Value& v, std::shared_ptr<system::RundriverRuntimeContext> ctx) {
  // The dict test must come first because get needs a dict; the null default makes a record
  // without "kind" fail like one with the wrong kind.
  if (!v.is_dict() || v.get("kind", Value()) != Value(std::string(kRecordKind)))
    throw ValueError(std::string(msg::kNotARecord));
  // The private default constructor skips the argument checks, the new id and the file writing of
  // the public one. std::make_unique cannot reach it, hence the plain new.
  std::unique_ptr<StackedBaseModels> b(new StackedBaseModels());
  b->context = ctx;
  // The stored id must be restored unchanged: the keyed lists below carry it in their keys, and
  // key() would otherwise match none of them.
  b->id = v.get("id").as_string();
  b->kwargs = v.get("kwargs").deep_copy().as_dict();
  // The null test keeps unset labels apart from an empty list, which texts_of alone would merge.
  if (!v.get("labels").is_null()) b->labels = texts_of(v.get("labels"));
  b->class_order = ClassOrder(texts_of(v.get("class_order")));
  if (!v.get("num_folds").is_null()) b->num_folds = v.get("num_folds").as_int();
  b->seed = v.get("seed").as_int();
  for (const auto& m : v.get("models").as_sequence())
    b->models.push_back(experiment::model_from_record(m, "stacked base model", ctx));
  // No pipeline path is stored, so each model gets an empty slot to keep both lists the same
  // length.
  b->unfitted_pipeline_paths.assign(b->models.size(), std::nullopt);
  b->model_names = texts_of(v.get("model_names"));
  b->target = opt_text_of(v.get("target"));
  b->weight_column = opt_text_of(v.get("weight_column"));
  if (!v.get("num_classes").is_null()) b->num_classes = v.get("num_classes").as_int();
  b->models_type = keyed_of<std::string>(v.get("models_type"), [](const Value& x) { return x.as_string(); });
  b->fitted_cv_models_pickled_bytes = keyed_of<std::string>(v.get("fitted_cv_models_pickled_bytes"),
                                                            [](const Value& x) { return x.as_bytes(); });
  b->all_transformed_features = texts_of(v.get("all_transformed_features"));
  b->model_info = keyed_of<BaseLearnerRecord>(
      v.get("model_info"), [](const Value& x) { return BaseLearnerRecord::from_value(x); });
  b->full_feature_desc = v.get("full_feature_desc").deep_copy();
  b->original_features = texts_of(v.get("original_features"));
  b->glm = v.get("glm").deep_copy();
  return b;
}

}  // namespace vennelcore::ensemble
