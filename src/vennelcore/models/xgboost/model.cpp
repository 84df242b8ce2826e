/*
 * Turns a caller's parameters into a consistent XGBoost set, moves a model between CPU and GPU,
 * and gives access to the fitted booster. Construction transcribes the parameters, checks them and
 * loads the library where this process may hold it; a device switch repeats the transcription,
 * first over the given map and then over params. A fit result travels as a seven-field tuple. A
 * model held only as bytes is rebuilt by get_xgb_model on first need, or its feature names are
 * asked of a worker, depending on work_in_process.
 */
#include "vennelcore/models/xgboost/model.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <mutex>
#include <set>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/gpu/counts.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/models/base/catalogue.h"
#include "vennelcore/models/base/seams.h"
#include "vennelcore/models/params/clean_up.h"
#include "vennelcore/models/params/defaults.h"
#include "vennelcore/models/params/values.h"
#include "vennelcore/models/xgboost/files.h"
#include "vennelcore/models/xgboost/messages.h"
#include "vennelcore/models/xgboost/variants.h"
#include "vennelcore/pools/guards.h"
#include "vennelcore/pools/onetask.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/remove.h"
#include "vennelcore/storage/value.h"
#include "vennelcore/system/proctitle.h"
#include "vennelcore/utils/list_utils.h"
#include "vennelcore/utils/thread_counts.h"

namespace vennelcore::models {

namespace fk = framekit;

namespace {

std::mutex& reduce_mutex() {
  static std::mutex mu;
  return mu;
}
ReduceFeaturesFn& reduce_hook() {
  static ReduceFeaturesFn fn;
  return fn;
}

// Absent names become null while an empty list stays a list; names_from keeps the two apart on the
// way back, so unknown names are not taken for no features.
Value names_value(const Names& names) {
  if (!names) return Value();
  Value::List out;
  for (const std::string& n : *names) out.emplace_back(n);
  return Value::list(std::move(out));
}

Names names_from(const Value& v) {
  if (v.is_null()) return std::nullopt;
  std::vector<std::string> out;
  for (const Value& x : v.as_sequence()) out.push_back(x.as_string());
  return out;
}

// The fallback counts only when the key is absent: a key present with a false value turns the
// setting off even if the fallback is true.
bool setting_on(std::string_view key, bool fallback) {
  const auto& cfg = config::config();
  return cfg.contains(key) ? cfg.get(key).truthy() : fallback;
}

double setting_number(std::string_view key, double fallback) {
  const auto& cfg = config::config();
  return cfg.contains(key) ? cfg.get(key).as_double() : fallback;
}

}  // namespace

// --- fit result ----------------------------------------------------------

Value XGBoostFitResult::to_value() const {
  Value bytes;
  if (model_bytes)
    bytes = Value::bytes(*model_bytes);
  else if (model)
    bytes = Value::bytes(model->to_bytes());
  Value::List dropped;
  for (const std::string& n : output_features_to_drop_more) dropped.emplace_back(n);
  // The field order is the contract with from_value. The seventh field is sent as null and not
  // read back, yet it has to be there, since from_value insists on a length of 7.
  return Value::tuple({bytes, scaler, Value(best_ntree_limit), Value(best_iterations),
                       Value::list(std::move(dropped)), names_value(feature_names_fitted), Value()});
}

XGBoostFitResult XGBoostFitResult::from_value(const Value& v) {
  const std::size_t n = v.is_sequence() ? v.size() : 0;
  if (n > 7) throw ValueError(xgb_messages::kFitResultTooMany);
  if (n < 7) throw ValueError(pyformat(xgb_messages::kFitResultFields, Value(static_cast<std::int64_t>(n))));
  XGBoostFitResult r;
  if (!v.at(0).is_null()) r.model_bytes = v.at(0).as_bytes();
  r.scaler = v.at(1);
  r.best_ntree_limit = v.at(2).as_int();
  r.best_iterations = v.at(3).as_int();
  for (const Value& d : v.at(4).as_sequence()) r.output_features_to_drop_more.push_back(d.as_string());
  r.feature_names_fitted = names_from(v.at(5));
  return r;
}

namespace {
std::mutex& budget_mutex() {
  static std::mutex mu;
  return mu;
}
ThreadBudgetFn& budget_hook() {
  static ThreadBudgetFn fn;
  return fn;
}
}  // namespace

void set_thread_budget_hook(ThreadBudgetFn fn) {
  std::lock_guard lock(budget_mutex());
  budget_hook() = std::move(fn);
}

// Without a hook there is no budget, given as nullopt; a hook's answer is raised to at least 1, so
// 0 or -3 becomes 1.
std::optional<std::int64_t> thread_budget() {
  ThreadBudgetFn fn;
  {
    // The hook is copied under the lock and called after its release: a hook that itself calls
    // set_thread_budget_hook could otherwise deadlock on a mutex its own thread holds.
    std::lock_guard lock(budget_mutex());
    fn = budget_hook();
  }
  if (!fn) return std::nullopt;
  return std::max<std::int64_t>(1, fn());
}

void set_reduce_features_hook(ReduceFeaturesFn fn) {
  std::lock_guard lock(reduce_mutex());
  reduce_hook() = std::move(fn);
}

// Without a hook the frames come back unchanged and drop is returned as the list of dropped
// features; reduce_count and model_params then have no effect.
ReducedFeatures reduce_features(const fk::Frame& X, const std::optional<fk::Frame>& valid_X,
                                const Value& model_params, std::int64_t reduce_count,
                                const std::vector<std::string>& drop, const logging::LoggerArg& logger) {
  ReduceFeaturesFn fn;
  {
    std::lock_guard lock(reduce_mutex());
    fn = reduce_hook();
  }
  if (fn) return fn(X, valid_X, model_params, reduce_count, drop, logger);
  return {.X = X, .valid_X = valid_X, .output_features_to_drop_more = drop};
}

// --- construction ----------------------------------------------------------

namespace {

// The tree model is built on the "gbtree" booster whatever booster the
// caller named ("dart" included).
ValueMap with_tree_booster(const ValueMap& kwargs) {
  ValueMap kw = kwargs;
  kw.set("booster", "gbtree");
  return kw;
}

}  // namespace

// The delegated constructor has already transcribed the parameters when the body starts, so
// check_consistency sees the converted depth and leaves; the library is loaded only for a set that
// passed.
XGBoostModel::XGBoostModel(std::shared_ptr<system::RundriverRuntimeContext> ctx,
                           const std::optional<std::string>& unfitted_pipeline_path, Names transformed,
                           const ValueMap& kwargs)
    : XGBoostModel(FamilyConstruction{}, std::move(ctx), unfitted_pipeline_path, std::move(transformed),
                   with_tree_booster(kwargs)) {
  check_consistency();
  load_library_where_allowed();
}

// Stops after the transcription: a class built through this constructor gets neither the forced
// gbtree booster nor the consistency check nor the library load unless it arranges them itself.
XGBoostModel::XGBoostModel(FamilyConstruction, std::shared_ptr<system::RundriverRuntimeContext> ctx,
                           const std::optional<std::string>& unfitted_pipeline_path, Names transformed,
                           const ValueMap& kwargs)
    : MainModel(std::move(ctx), unfitted_pipeline_path, std::move(transformed), kwargs) {
  transcribe_params();
}

void XGBoostModel::load_library_where_allowed() {
  // The load runs in a process other than the one whose pid the context records, or in either when
  // xgb_in_subprocess is off. With the setting on, the context's own process skips it.
  const bool other_process = context->pid != ::getpid();
  if ((other_process || !config::config().get("xgb_in_subprocess").truthy()) &&
      !pools::xgboost_already_imported()) {
    pools::mark_import_xgboost_or_lightgbm();
    const std::string title = system::get_proctitle();
    system::set_proctitle(title + xgb_messages::kImportTitleSuffix);
    // The library is linked in; using it here is what counts as loading it.
    pools::note_library_loaded(pools::BoostingLibrary::xgboost);
    system::set_proctitle(title);
    pools::postmark_import_xgboost_or_lightgbm();
    VZ_ASSERT(pools::xgboost_already_imported(), xgb_messages::kNeedXgboostImported);
  }
}

// Writes into the given map, or into params when given is null. The learning_rate and num_classes
// members change either way: the last map transcribed decides learning_rate, while num_classes is
// kept once set.
void XGBoostModel::transcribe_params(Value* given) {
  Value& m = given ? *given : params;
  learning_rate = 1.0;
  // Copies: the steps below write the entries they read.
  const std::optional<Value> depth =
      m.contains("max_depth") ? std::optional<Value>(m.get("max_depth")) : std::nullopt;
  const std::optional<Value> leaves =
      m.contains("max_leaves") ? std::optional<Value>(m.get("max_leaves")) : std::nullopt;
  const Value policy = m.get("grow_policy", Value());
  const bool has_policy = m.contains("grow_policy");
  // Converts only when a policy comes with exactly one of the two limits. Afterwards both entries
  // exist, so a second run over the same map, as after a device switch, leaves them alone.
  if (depth && has_policy && !leaves) {
    if (policy == Value("depthwise")) {
      m.set("max_depth", py_int(*depth));
      m.set("max_leaves", 0);
    } else if (policy == Value("lossguide")) {
      m.set("max_leaves", py_pow2(*depth));
      m.set("max_depth", 0);
    }
  } else if (leaves && has_policy && !depth) {
    if (policy == Value("depthwise")) {
      // A count of 0 or less has a base-2 logarithm with no integer value.
      const double l = std::log2(leaves->as_double());
      // Both checks must come before the cast below: converting an infinite or NaN double to an
      // integer is undefined in C++.
      if (std::isinf(l)) throw OverflowError(xgb_messages::kInfinityToInteger);
      if (std::isnan(l)) throw ValueError(xgb_messages::kNanToInteger);
      // The cast drops the fraction: 100 leaves have a base-2 logarithm of about 6.64 and give
      // depth 6, which holds at most 64 leaves. 1 leaf gives depth 0, and with max_leaves at 0
      // that is the pair check_consistency refuses for a tree booster.
      m.set("max_depth", Value(static_cast<std::int64_t>(l)));
      m.set("max_leaves", 0);
    } else if (policy == Value("lossguide")) {
      m.set("max_leaves", py_int(*leaves));
      m.set("max_depth", 0);
    }
  }
  if (const Value* v = m.find("learning_rate")) learning_rate = *v;
  // Falls back on the objective's text, by substring and with "linear" tried first: "reg:linear"
  // gives 1 and "binary:logistic" gives 2. "multi:softprob" matches neither and throws, since its
  // name does not tell the class count.
  if (num_classes.is_null()) {
    const Value* objective = m.find("objective");
    if (!objective) throw Exception(xgb_messages::kObjectiveOrNumClasses);
    const std::string obj = objective->is_string() ? objective->as_string() : py_str(*objective);
    if (obj.find("linear") != std::string::npos)
      num_classes = 1;
    else if (obj.find("binary") != std::string::npos)
      num_classes = 2;
    else
      throw Exception(xgb_messages::kMustKnowClasses);
  }
  VZ_ASSERT(!num_classes.is_null() && num_classes.as_int() >= 1, "");
  const Value* objective = m.find("objective");
  // Written for three classes or more, and for multi:softprob whatever the count, so that
  // objective gets its num_class with 2 classes too, while a binary objective does not.
  if (num_classes.as_int() > 2 || (objective && *objective == Value("multi:softprob")))
    m.set("num_class", num_classes);
  const std::int64_t gpus = m.get("n_gpus").as_int();
  const Value* method = m.find("tree_method");
  // With a GPU count other than 0 only "hist" becomes "gpu_hist" and other methods stay. With 0
  // any method becomes "hist", so a set with "exact" that goes to the CPU and back ends on
  // "gpu_hist".
  if (gpus != 0 && method && *method == Value("hist"))
    m.set("tree_method", "gpu_hist");
  else if (gpus == 0)
    m.set("tree_method", "hist");
}

void XGBoostModel::check_consistency() {
  clean_up_params(params, true);
  const Value b = params.get("booster", Value());
  // Applies only when both limits are present, and one above 0 is enough: depth 0 with 64 leaves
  // passes, 0 with 0 fails.
  if ((b == Value("gbtree") || b == Value("dart")) && params.contains("max_depth") &&
      params.contains("max_leaves")) {
    VZ_ASSERT(py_less(Value(0), params.get("max_depth")) || py_less(Value(0), params.get("max_leaves")),
              xgb_messages::kCantBothBeZero);
  }
}

// --- devices ---------------------------------------------------------------

void XGBoostModel::switch_device(Value& map, std::int64_t gpus) {
  // In order, each step staying done when a later one fails: the field, the
  // given map, the model's own map.
  n_gpus = gpus;
  map.set("n_gpus", gpus);
  transcribe_params(&map);
  params.set("n_gpus", gpus);
  transcribe_params();
}

void XGBoostModel::switch_to_cpu(Value& map) {
  switch_device(map, 0);
  free_gpu();
}

void XGBoostModel::switch_to_gpu(Value& map) {
  const Value b = map.get("booster");
  switch_device(
      map, get_num_gpus_per_model(b.is_string() ? std::optional<std::string>(b.as_string()) : std::nullopt));
}

void XGBoostModel::assign(Value& out, const Value& res) {
  out.at(0) = res;
}

void XGBoostModel::revert_eval_metric(ValueMap& kwargs, XgbEstimator* model, Value& map) {
  const Value* metric = kwargs.find("eval_metric");
  // The keyword arguments alone decide: with a metric other than auc or aucpr nothing is touched.
  // Otherwise kwargs, the estimator if there is one, and the map change together, so that they
  // keep naming the same metric.
  if (!metric || !(*metric == Value("auc") || *metric == Value("aucpr"))) return;
  kwargs.set("eval_metric", "logloss");
  if (model) model->set_attribute("eval_metric", Value("logloss"));
  map.set("eval_metric", "logloss");
}

std::unique_ptr<GpuSlots> XGBoostModel::restore_booster_params(XgbEstimator& est,
                                                               const std::optional<std::string>& experiment_id,
                                                               const std::optional<utils::DataShape>& train_shape,
                                                               const std::optional<utils::DataShape>& valid_shape) {
  Value kw = est.kwargs();  // shared with the estimator
  const std::int64_t n = kw.contains("n_gpus") && !kw.get("n_gpus").is_null() ? kw.get("n_gpus").as_int() : 0;
  XgbBooster& booster = est.get_booster();
  std::unique_ptr<GpuSlots> slots;
  // Takes the GPU only if the experiment has GPUs, the estimator asks for some and
  // use_gpu_for_prediction is not off; this branch returns before the CPU reset below.
  if (gpu::get_num_gpus_per_experiment() > 0 && n > 0 && setting_on("use_gpu_for_prediction", true)) {
    const auto& cfg = config::config();
    // Slots are acquired only under global locking, and their ownership passes to the caller;
    // otherwise the returned pointer is null.
    if (cfg.contains("gpu_locking_type") && cfg.get("gpu_locking_type") == Value("global")) {
      slots = acquire_gpu_slots(n, experiment_id, train_shape, valid_shape);
      booster.set_param("gpu_id", Value(slots->first_gpu_id()));
    }
    // A library built without CUDA predicts on the CPU under this name.
    booster.set_param("predictor", Value("gpu_predictor"));
    return slots;
  }
  booster.set_param("predictor", Value("cpu_predictor"));
  // Set by get_xgb_model when it rebuilds from bytes. Such a model may still carry the GPU
  // settings of its fit, so they are cleared on the booster, the kwargs and the estimator alike.
  if (did_get_model) {
    booster.set_param("n_gpus", Value(0));
    kw.set("n_gpus", 0);
    kw.erase("gpu_id");
    est.set_attribute("n_gpus", Value(0));
    est.set_attribute("gpu_id", Value());
    // The booster predicts on the engine's thread count, a prediction of a
    // few rows on one thread (see single_thread_prediction). The booster
    // keeps the count it was last given, so a run of predictions of one
    // size configures it once.
    const std::int64_t threads = utils::max_threads();
    est.set_attribute("n_jobs", Value(threads));
    const bool few = train_shape && single_thread_prediction(static_cast<std::size_t>(train_shape->first));
    booster.set_param("nthread", Value(few ? std::int64_t{1} : threads));
  }
  return slots;
}

// --- model access ------------------------------------------------------------

std::shared_ptr<LibraryModel> XGBoostModel::model_from_bytes(const std::string& bytes) const {
  return XgbLibraryModel::from_bytes(bytes);
}

std::shared_ptr<XgbLibraryModel> XGBoostModel::get_xgb_model() {
  // The rebuilt model is kept in the model field, so later calls skip the deserialising and only
  // repeat the cast below.
  if (!model) {
    VZ_ASSERT(model_bytes.has_value(), "");
    pools::mark_import_xgboost_or_lightgbm();
    did_get_model = true;
    model = model_from_bytes(*model_bytes);
    pools::postmark_import_xgboost_or_lightgbm();
  }
  if (!pipeline && fitted_pipeline_bytes) pipeline = load_pipeline(*fitted_pipeline_bytes);
  auto x = std::dynamic_pointer_cast<XgbLibraryModel>(model);
  if (!x) throw TypeError(class_name() + " holds a library model that is not an XGBoost estimator");
  return x;
}

bool XGBoostModel::work_in_process() const {
  return booster_work_in_process(*this);
}

std::shared_ptr<const Names> XGBoostModel::kept_feature_names_fit() const {
  if (!work_in_process()) return MainModel::kept_feature_names_fit();
  const auto m = const_cast<XGBoostModel*>(this)->get_xgb_model();
  return m->estimator().get_booster().kept_feature_names();
}

Names XGBoostModel::feature_names_fit() const {
  if (work_in_process()) {
    // Reading the names rebuilds the library model once, as get_model does.
    const auto m = const_cast<XGBoostModel*>(this)->get_xgb_model();
    return m->estimator().get_booster().feature_names();
  }
  if (!model_bytes) return transformed_features;
  // Only the model's bytes travel: the worker needs nothing else of the model.
  const std::string path = handoff_path(*this, "modelf_");
  storage::save_obj(Value::bytes(*model_bytes), path);
  double stall = 60.0;
  // The allowance grows with the cell count: with a reference of 500 cells and a reference time of
  // 60, 100 rows by 5 columns give 60 and 200 rows give 120. Without a known shape it stays 60.
  if (X_shape) {
    const double cells_ref = setting_number("stalled_time_nrowscols_ref", 1);
    // A double division by zero would not stop here but carry infinity or NaN into the allowance.
    if (cells_ref == 0) throw ZeroDivisionError("float division by zero");
    stall = static_cast<double>(X_shape->first) * static_cast<double>(X_shape->second) / cells_ref *
            setting_number("stalled_time_ref", 60);
  }
  const HandoffFiles files({path});
  const Value r = pools::call_subprocess_onetask({.func = std::string(kBoosterFeatureNamesTask),
                                                  .args = Value::tuple({Value(path)}),
                                                  .kwargs = Value::dict(),
                                                  .stalled_time_ref = stall});
  return names_from(r);
}

// Reads model as it stands and does not rebuild it, so a model held only as bytes needs
// get_xgb_model to run first.
fk::Frame XGBoostModel::drop_to_be_consistent(const fk::Frame& X) const {
  pools::mark_import_xgboost_or_lightgbm();
  auto x = std::dynamic_pointer_cast<XgbLibraryModel>(model);
  if (!x) throw AttributeError("'NoneType' object has no attribute 'get_booster'");
  const auto kept = x->estimator().get_booster().kept_feature_names();
  const Names& names = *kept;
  pools::postmark_import_xgboost_or_lightgbm();
  if (!names) throw TypeError("argument of type 'NoneType' is not iterable");
  // Only the columns the booster does not know go; the others keep their
  // order, and a feature the frame lacks is the library prediction's to
  // report ("feature_names mismatch").
  const std::set<std::string> known(names->begin(), names->end());
  // The frame decides the order: columns b, x, a against a booster that knows a, b and c give b,
  // a.
  std::vector<std::string> kept_names;
  for (const std::string& c : X.names())
    if (known.contains(c)) kept_names.push_back(c);
  return X.select(std::span<const std::string>(kept_names));
}

// --- quick defaults ----------------------------------------------------------

std::unique_ptr<XGBoostModel> make_xgboost_model_defaults_quick(
    std::shared_ptr<system::RundriverRuntimeContext> context, std::int64_t num_classes,
    const std::optional<std::string>& booster, std::int64_t seed, std::int64_t accuracy,
    std::int64_t time_tolerance, std::int64_t interpretability, const ValueMap& extra,
    const std::optional<std::string>& unfitted_pipeline_path, Names transformed_features) {
  // The dials go in by name, because several of them are plain integers that could be swapped
  // unnoticed in a positional list; extra is passed beside them, unchanged.
  return std::make_unique<XGBoostModelDefaultsQuick>(std::move(context), unfitted_pipeline_path,
                                                     std::move(transformed_features),
                                                     QuickDefaults{.num_classes = num_classes,
                                                                   .booster = booster,
                                                                   .seed = seed,
                                                                   .accuracy = accuracy,
                                                                   .time_tolerance = time_tolerance,
                                                                   .interpretability = interpretability},
                                                     extra);
}

}  // namespace vennelcore::models
