/*
 * Carries one model record from its parameters through fitting to prediction. Fitting fits the
 * feature pipeline, trains the library model through `_fit` and keeps the fitted pipeline as
 * bytes; prediction goes through `drive`, which transforms and aligns the columns, then through
 * the chunked library call and a fix-up that turns raw output into labels or the target's own
 * scale. Between the two, the bulky fields can be moved out of the record and put back, with the
 * feature name lists parked in a file that a prediction reads when it finds them there. GPU slots
 * come from a process-wide hook and are held on the record until freed. Many of the costlier
 * self-checks run only under the `hard_asserts` setting.
 */
#include "vennelcore/models/base/main_model.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "vennelcore/config/config.h"
#include "vennelcore/core/array_text.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/gpu/counts.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/logging/reports.h"
#include "vennelcore/metrics/working.h"
#include "vennelcore/models/base/catalogue.h"
#include "vennelcore/models/base/contribs.h"
#include "vennelcore/models/base/seams.h"
#include "vennelcore/models/messages.h"
#include "vennelcore/models/params/defaults.h"
#include "vennelcore/models/params/override_gbm.h"
#include "vennelcore/models/training/debug_reproducer.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/raw.h"
#include "vennelcore/storage/remove.h"
#include "vennelcore/storage/value.h"
#include "vennelcore/system/console.h"
#include "vennelcore/system/proctitle.h"
#include "vennelcore/utils/enforce_types.h"
#include "vennelcore/utils/list_utils.h"
#include "vennelcore/utils/model_loading.h"

namespace vennelcore::models {

namespace fk = framekit;

namespace {

// A chunk's predictions into the float64 buffer, as get() reads each of
// them; float arrays copy without a call per element.
void copy_as_doubles(const fk::NdArray& from, std::span<double> to) {
  // The float branches run for the length of the source and the last one for the length of the
  // destination, so both must hold the same number of elements. `predict_internal` cuts its
  // subspan to the chunk's flat size for this reason.
  if (from.dtype() == fk::DType::float32) {
    const auto v = from.values<float>();
    std::copy(v.begin(), v.end(), to.begin());
  } else if (from.dtype() == fk::DType::float64) {
    const auto v = from.values<double>();
    std::copy(v.begin(), v.end(), to.begin());
  } else {
    for (std::size_t i = 0; i < to.size(); ++i) to[i] = from.get(i);
  }
}

// The mutex and the hook are function-local statics, built on first use, so installing a hook does
// not depend on the order in which source files initialise their globals.
std::mutex& acquire_mutex() {
  static std::mutex mu;
  return mu;
}
AcquireGpusFn& acquire_hook() {
  static AcquireGpusFn fn;
  return fn;
}

// Used when no hook is installed, so that `acquire_gpu_slots` still has an object to return and
// its callers can ask for a GPU id or release without a special case.
class NoGpuSlots final : public GpuSlots {
 public:
  std::int64_t first_gpu_id() const override { return 0; }
  void release() override {}
};

// Wall-clock seconds as a double; the code here uses differences between two calls, for the timing
// fields and debug output.
double now_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Together with the overload for optional names and `names_from`, this makes a round trip: an
// absent list becomes null and comes back absent, while an empty list stays an empty list.
Value names_value(const std::vector<std::string>& names) {
  Value::List out;
  for (const std::string& n : names) out.emplace_back(n);
  return Value::list(std::move(out));
}

Value names_value(const Names& names) {
  return names ? names_value(*names) : Value();
}

Names names_from(const Value& v) {
  if (v.is_null()) return std::nullopt;
  std::vector<std::string> out;
  for (const Value& x : v.as_sequence()) out.push_back(x.as_string());
  return out;
}

// A key that is present decides even when its value is false; the fallback applies to an absent
// key alone.
bool setting_truthy_or(std::string_view key, bool fallback) {
  const auto& cfg = config::config();
  return cfg.contains(key) ? cfg.get(key).truthy() : fallback;
}

double setting_double_or(std::string_view key, double fallback) {
  const auto& cfg = config::config();
  return cfg.contains(key) ? cfg.get(key).as_double() : fallback;
}

// The contribution and margin flags, LightGBM's spellings first.
bool contribs_flag(const ValueMap& kwargs) {
  // The first key found decides, even when it is false: {pred_contrib: false, pred_contribs: true}
  // answers false. Code that switches contributions off in a map holding both spellings must
  // therefore set both.
  if (const Value* v = kwargs.find("pred_contrib")) return v->truthy();
  if (const Value* v = kwargs.find("pred_contribs")) return v->truthy();
  return false;
}
// Here `output_margin` is looked up before `raw_score`, and again the first key present settles
// the answer whatever its value.
bool margin_flag(const ValueMap& kwargs) {
  if (const Value* v = kwargs.find("output_margin")) return v->truthy();
  if (const Value* v = kwargs.find("raw_score")) return v->truthy();
  return false;
}

// Natural order: runs of digits compare by their numeric value.
bool natural_less(const std::string& a, const std::string& b) {
  // Example: "f2" against "f10" passes the equal "f", then compares the runs "2" and "10" and
  // answers true, where plain text order would put "f10" first.
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
      std::size_t ie = i, je = j;
      while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
      while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je]))) ++je;
      std::string x = a.substr(i, ie - i), y = b.substr(j, je - j);
      // Leading zeros are dropped before the comparison. For a run made only of zeros the search
      // gives npos, the minimum turns that into the run's length, and the run becomes empty, so
      // "0" and "000" are equal.
      x.erase(0, std::min(x.find_first_not_of('0'), x.size()));
      y.erase(0, std::min(y.find_first_not_of('0'), y.size()));
      // Without leading zeros the longer run is the larger number, and runs of equal length
      // compare as text. No conversion to an integer takes place, so a run of any length cannot
      // overflow.
      if (x.size() != y.size()) return x.size() < y.size();
      if (x != y) return x < y;
      i = ie;
      j = je;
      continue;
    }
    if (a[i] != b[j]) return a[i] < b[j];
    ++i;
    ++j;
  }
  // One text has run out, so the one with less left sorts first: "a" before "a1". "a01" and "a1"
  // both have nothing left and count as equal.
  return a.size() - i < b.size() - j;
}

bool has_missing(const fk::NdArray& y) {
  if (y.dtype() == fk::DType::str) {
    for (const auto& s : y.strings())
      if (!s) return true;
    return false;
  }
  // Types other than text and float, such as integers, have no missing value to look for.
  if (!fk::dtype_is_float(y.dtype())) return false;
  for (std::size_t i = 0; i < y.size(); ++i)
    if (std::isnan(y.get(i))) return true;
  return false;
}

// Distinct values of a non-numeric target, in natural order.
Value distinct_labels(const fk::NdArray& y) {
  // A label's position in this list is the class code that `predict_internal_fixup` later uses as
  // an index, so changing the order changes which label a predicted code turns into. Missing texts
  // are left out.
  std::vector<std::string> texts;
  if (y.dtype() == fk::DType::str) {
    std::set<std::string> seen;
    for (const auto& s : y.strings())
      if (s && seen.insert(*s).second) texts.push_back(*s);
    std::sort(texts.begin(), texts.end(), natural_less);
    return names_value(texts);
  }
  // Booleans: False before True.
  bool has_false = false, has_true = false;
  // The conditional picks which of the two flags to set, so one pass finds which values occur.
  for (std::size_t i = 0; i < y.size(); ++i) (y.get(i) != 0 ? has_true : has_false) = true;
  Value::List out;
  if (has_false) out.emplace_back(false);
  if (has_true) out.emplace_back(true);
  return Value::list(std::move(out));
}

// The directory for the prediction step's files when the context's one is
// gone: the current directory, by its relative name, when it is writable;
// else a new directory "<class>_work_dir<random>" in the system's temporary
// location.
std::string make_work_dir(const std::string& model_class) {
  if (::access(".", W_OK) == 0) return ".";
  // `mkdtemp` overwrites the six X characters in place with the name it chose, so it needs the
  // string's own writable buffer, and `templ` holds the real path afterwards.
  std::string templ = (std::filesystem::temp_directory_path() / (model_class + "_work_dirXXXXXX")).string();
  if (::mkdtemp(templ.data()) == nullptr)
    throw OSError(pyformat(messages::kWorkDirFailed, Value(templ), Value(std::strerror(errno))));
  return templ;
}

// The slice is half open, so r to r + 1 is a single row that is still a frame with its columns. r
// must be below the row count.
fk::Frame one_row(const fk::Frame& X, std::size_t r) {
  return X.rows(fk::Slice{.start = static_cast<std::int64_t>(r), .stop = static_cast<std::int64_t>(r + 1)});
}

}  // namespace

void set_acquire_gpus_hook(AcquireGpusFn fn) {
  std::lock_guard lock(acquire_mutex());
  acquire_hook() = std::move(fn);
}

std::unique_ptr<GpuSlots> acquire_gpu_slots(std::int64_t n_gpus,
                                            const std::optional<std::string>& experiment_id,
                                            const std::optional<utils::DataShape>& train_shape,
                                            const std::optional<utils::DataShape>& valid_shape) {
  // The hook is copied under the lock and called after the lock is released. A slow acquisition
  // then blocks no other thread, and a hook that installs another hook cannot deadlock on this
  // mutex.
  AcquireGpusFn fn;
  {
    std::lock_guard lock(acquire_mutex());
    fn = acquire_hook();
  }
  return fn ? fn(n_gpus, experiment_id, train_shape, valid_shape) : std::make_unique<NoGpuSlots>();
}

MainModel::MainModel(std::shared_ptr<system::RundriverRuntimeContext> ctx,
                     const std::optional<std::string>& unfitted_pipeline_path, Names transformed,
                     const ValueMap& kwargs)
    : params(Value::dict(kwargs)) {
  // The context is dereferenced on the next line, so a null one has to stop here.
  VZ_ASSERT(ctx != nullptr, "");
  experiment_id = ctx->experiment_id;
  if (const Value* t = params.find("task")) {
    task = *t;
    params.erase("task");
  }
  // The experiment id was taken from the context above; a copy among the parameters would
  // otherwise stay in `params` and travel on to the library with it.
  params.erase("experiment_id");
  context = std::move(ctx);
  verbose = config::config().get("debug_print").truthy();
  uuid = logging::uuid4_text();
  transformed_features = std::move(transformed);
  // The pipeline is read into the record now, so `fit` works from these bytes and does not need
  // the path again.
  if (unfitted_pipeline_path) unfitted_pipeline_bytes = storage::read_binary_safe(*unfitted_pipeline_path);
  // Runs after `params` has been filled, because it requires `n_gpus` there and writes `gpu_id`
  // back into it.
  assign_cpus_and_gpus(params.as_dict());
  if (const Value* v = params.find("num_classes"))
    num_classes = *v;
  else if (const Value* w = params.find("num_class"))
    num_classes = *w;
  if (const Value* v = params.find("labels")) labels = *v;
  if (const Value* v = params.find("random_state")) random_state = *v;
  if (const Value* v = params.find("reduce_features_if_should")) reduce_features_if_should = v->truthy();
}

void MainModel::assign_cpus_and_gpus(const ValueMap& kwargs) {
  VZ_ASSERT(params.contains("n_gpus"), pyformat(messages::kExpectNGpus, params));
  if (!params.contains("gpu_id")) params.set("gpu_id", 0);
  const auto& cfg = config::config();
  const bool global = cfg.contains("gpu_locking_type") && cfg.get("gpu_locking_type") == Value("global");
  // Under "global" locking each fit takes its slots; otherwise the pool
  // says which GPU each worker owns.
  if (!global) {
    // The map goes from process id to GPU id, and this process looks itself up: with {4001: 0,
    // 4002: 1}, process 4002 gets `gpu_id` 1. Without a map, the `gpu_id` given, or the default 0
    // set above, stands.
    const Value* pids = kwargs.find("worker_pids");
    if (pids && pids->is_dict() && !pids->as_dict().empty()) {
      params.set("gpu_id", pids->get(Value(static_cast<std::int64_t>(::getpid()))));
      logging::print_debug(
          pyformat(messages::kGpuIdFromWorkerPids, Value(class_name()), params.get("gpu_id"), *pids));
    } else {
      logging::print_debug(pyformat(messages::kGpuIdFromKwargs, Value(class_name()), params.get("gpu_id")));
    }
  }
  // `kwargs` may be this record's own `params`, as it is when the constructor calls, so the entry
  // can be erased only after the last use of the `pids` pointer.
  params.erase("worker_pids");
  n_gpus = params.get("n_gpus").as_int();
}

// Returns the live model when there is one and otherwise rebuilds it from `model_bytes` and caches
// it. A record with neither fails the assertion. `did_get_model` marks that a rebuild was asked
// for, so a cached answer leaves it alone.
std::shared_ptr<LibraryModel> MainModel::get_model() {
  if (model) return model;
  did_get_model = true;
  VZ_ASSERT(model_bytes.has_value(), "");
  model = model_from_bytes(*model_bytes);
  return model;
}

// Unlike `get_model`, this replaces a live model with what the file holds; a stored null leaves
// the record without a live model. `model_bytes` is not touched.
std::shared_ptr<LibraryModel> MainModel::get_model_from_path(const std::string& model_path) {
  did_get_model = true;
  const Value stored = utils::load_model_obj_gz<Value>(model_path);
  model = stored.is_null() ? nullptr : model_from_bytes(stored.as_bytes());
  return model;
}

// Refreshes the bytes from the live model and keeps both. Without a live model it returns the
// bytes already held, which may be none.
std::optional<std::string> MainModel::save_model() {
  if (model) model_bytes = model->to_bytes();
  return model_bytes;
}

// As `save_model`, but the live library object is dropped once its bytes exist, and `get_model`
// rebuilds it on the next use.
std::optional<std::string> MainModel::save_only_bytes_model() {
  if (model) {
    model_bytes = model->to_bytes();
    model = nullptr;
  }
  return model_bytes;
}

// The base has no library of its own, so a model kind that reaches `get_model` with only bytes
// needs its own version of this.
std::shared_ptr<LibraryModel> MainModel::model_from_bytes(const std::string&) const {
  throw NotImplementedError(class_name() + " cannot rebuild its library model from bytes");
}

void MainModel::_fit(const fk::Frame&, const fk::NdArray&, const FitArgs&, ValueMap&) {
  throw NotImplementedError(pyformat(messages::kNoFit, Value(class_name())));
}

// Makes the record small enough to hand to a worker: the heavy fields move into the returned
// backup and the name lists into a pickle file whose path stays on the record. The caller must
// keep the backup and pass it to `restore_state`, since the moved fields exist nowhere else.
StateBackup MainModel::backup_and_clear_state() {
  // A second backup would orphan the first file and lose the fields it holds.
  VZ_ASSERT(!feature_names_tuple_file.has_value(), messages::kStateNotCleared);
  StateBackup b{.model = std::move(model),
                .model_bytes = std::move(model_bytes),
                .feature_importances = std::move(feature_importances),
                .unfitted_pipeline_bytes = std::move(unfitted_pipeline_bytes),
                .fitted_pipeline_bytes = std::move(fitted_pipeline_bytes),
                .pipeline = std::move(pipeline),
                .full_feature_desc = std::move(full_feature_desc)};
  model = nullptr;
  // A moved-from `std::optional` still counts as holding a value. Without these resets
  // `has_value()` would stay true on emptied bytes, and `get_model` would try to rebuild a model
  // from them.
  model_bytes.reset();
  feature_importances = Value();
  unfitted_pipeline_bytes.reset();
  fitted_pipeline_bytes.reset();
  pipeline = nullptr;
  full_feature_desc = Value();
  if (context->tmp_dir.is_null()) throw TypeError("expected str, bytes or os.PathLike object, not NoneType");
  const std::filesystem::path dir(context->tmp_dir.as_string());
  // The random part of the name keeps records that share one temporary directory from overwriting
  // each other's lists.
  const std::filesystem::path file = dir / ("feature_" + logging::uuid4_text() + ".tmp.pickle");
  feature_names_tuple_file = file.string();
  std::filesystem::create_directories(dir);
  // `get_features_from_bytes` unpacks by position, so the order and number of these four lists
  // must match it.
  storage::save_obj(Value::list({names_value(feature_names_fitted), names_value(orig_cols),
                                 names_value(pipe_original_features), names_value(transformed_features)}),
                    file.string());
  // The lists are cleared only after the file has been written, so a failed save leaves them in
  // place.
  feature_names_fitted.reset();
  orig_cols.reset();
  pipe_original_features.reset();
  transformed_features.reset();
  // What still goes to the worker with the emptied record, when that is much.
  if (config::config().get("hard_asserts").truthy() && saved_size() > 65536) {
    // This is a report and not a failure: a record still over 65536 bytes after clearing has its
    // field sizes listed on standard output, collected first and written in one go.
    std::string lines;
    for (const auto& [name, size] : saved_field_sizes())
      lines += pyformat(messages::kFieldSize, Value(name), Value(static_cast<std::int64_t>(size))) + "\n";
    system::write_all(1, lines);
  }
  return b;
}

// Does nothing when no file is recorded. The file is left in place, so a worker can read it during
// prediction and the owner can still read it in `restore_state`.
void MainModel::get_features_from_bytes() {
  if (!feature_names_tuple_file) return;
  const Value t = storage::load_obj<Value>(*feature_names_tuple_file);
  if (!t.is_sequence() || t.size() != 4) throw ValueError("not enough values to unpack (expected 4)");
  // All four lists are converted before the first is assigned, so an element of the wrong type
  // leaves the record's present lists as they were.
  Names a = names_from(t.at(0)), b = names_from(t.at(1)), c = names_from(t.at(2)), d = names_from(t.at(3));
  feature_names_fitted = std::move(a);
  orig_cols = std::move(b);
  pipe_original_features = std::move(c);
  transformed_features = std::move(d);
}

void MainModel::restore_state(StateBackup b) {
  model = std::move(b.model);
  model_bytes = std::move(b.model_bytes);
  feature_importances = std::move(b.feature_importances);
  unfitted_pipeline_bytes = std::move(b.unfitted_pipeline_bytes);
  fitted_pipeline_bytes = std::move(b.fitted_pipeline_bytes);
  pipeline = std::move(b.pipeline);
  full_feature_desc = std::move(b.full_feature_desc);
  // The lists must be read back before the file is removed. Clearing the path afterwards is what
  // lets `backup_and_clear_state` run again, since it asserts that no path is set.
  get_features_from_bytes();
  storage::remove(feature_names_tuple_file);
  feature_names_tuple_file.reset();
}

// Fits the pipeline and the model, predicts the held-out rows when asked, and returns the names of
// features to drop. Its order matters: target checks come before label discovery, the pipeline
// before `base_score`, and the pipeline's bytes are stored once `_fit` has succeeded.
Value MainModel::fit(const fk::Frame& X_in, const fk::NdArray& y_in, FitArgs args) {
  // Injected stalls: both numbers are drawn on every fit.
  auto& np = core::process_rng().numpy();
  // Drawing both numbers whatever the settings say keeps the shared generator's sequence the same
  // with and without stalls.
  const double stall = np.random_sample();
  const double stall_kill = np.random_sample();
  // `random_sample` returns values from 0 up to but not including 1, so a probability of 0.0, the
  // default, never stalls and 1.0 stalls every time. The sleep lasts four times the reference
  // time.
  if (setting_double_or("prob_stall_fitmodel", 0.0) > stall)
    std::this_thread::sleep_for(
        std::chrono::duration<double>(4.0 * setting_double_or("stalled_time_ref", 0.0)));
  if (setting_double_or("prob_stall_kill_fitmodel", 0.0) > stall_kill)
    std::this_thread::sleep_for(
        std::chrono::duration<double>(4.0 * setting_double_or("stalled_time_kill_ref", 0.0)));
  const double t0 = now_seconds();

  fk::Frame X = X_in;
  fk::NdArray y = y_in;
  orig_cols = X.names();
  actual_orig_cols = X.names();
  X_shape = utils::DataShape{static_cast<std::int64_t>(X.nrows()), static_cast<std::int64_t>(X.ncols())};
  // `fitted` is set after `_fit` has returned, so a record whose training failed can be fitted
  // again, while a fitted one cannot.
  VZ_ASSERT(!fitted, pyformat(messages::kCannotRefit, Value(class_name())));
  uuid = logging::uuid4_text();
  // The suffix stays after the fit: a process that fitted shows it.
  system::set_proctitle(system::get_proctitle() + "-fit");
  if (args.eval_set) eval_set_used_during_fit = true;
  // Checked before anything is derived from the target: a single NaN would turn the mean used as
  // `base_score` into NaN.
  VZ_ASSERT(!has_missing(y), messages::kYMissing);

  const std::int64_t classes = num_classes_or(1);
  const std::string_view ytype = y.dtype_name();
  // Labels are worked out only for a classifier that was given none and whose target type name
  // contains neither "int" nor "float". A "uint8" target contains "int" and so counts as numeric.
  if (classes >= 2 && labels.is_null() && ytype.find("int") == std::string_view::npos &&
      ytype.find("float") == std::string_view::npos) {
    labels = distinct_labels(y);
    VZ_ASSERT(static_cast<std::int64_t>(labels.size()) == classes,
              pyformat("Wrong number of classes in y: expected %s, found %s: %s", num_classes,
                       Value(static_cast<std::int64_t>(labels.size())), labels));
  }
  // A slot still held from an earlier fit goes back before a new one is taken.
  free_gpu();

  // The values are copied deeply, so a pipeline step or `_fit` that changes nested entries of `kw`
  // does not change those in `args.kwargs`, which are read again below.
  ValueMap kw = args.kwargs;
  for (auto& [k, v] : kw) v = v.deep_copy();
  kw.set("param", params);
  kw.set("verbose", args.verbose);
  kw.set("output_features_to_drop_more", args.output_features_to_drop_more);

  const double p0 = now_seconds();
  std::optional<fk::Frame> eval_predict_frame;
  std::shared_ptr<FeaturePipeline> fitted_pipe;
  if (unfitted_pipeline_bytes) {
    const double pf0 = now_seconds();
    fitted_pipe = load_pipeline(*unfitted_pipeline_bytes);
    // The target goes through the pipeline too and may come back on another scale, so everything
    // below that reads `y`, including `base_score`, works on the training scale.
    auto [Xt, yt] = fitted_pipe->fit_transform(X, y, kw);
    X = std::move(Xt);
    y = std::move(yt);
    pipe_fit_time = now_seconds() - pf0;
    // The unfitted bytes are spent at this point; later predictions rebuild the pipeline from
    // `fitted_pipeline_bytes`.
    unfitted_pipeline_bytes.reset();
    if (args.eval_set && !args.eval_set->empty()) {
      // Only the first evaluation pair is transformed. It is changed in place, so `_fit` receives
      // it in transformed form through `args`.
      EvalPair& first = args.eval_set->front();
      first.X = fitted_pipe->transform(first.X, kw);
      // Early stopping compares the evaluation target with predictions in the
      // scale the model trains on: a regression's target transform applies to both.
      if (classes == 1) first.y = fitted_pipe->transform_target(first.y);
      // The comparison covers order as well as membership. Frames with the same columns in another
      // order also raise, and both lists in the message are then empty.
      if (first.X.names() != X.names()) {
        std::set<std::string> valid(first.X.names().begin(), first.X.names().end());
        std::set<std::string> train(X.names().begin(), X.names().end());
        Value::List only_valid, only_train;
        for (const auto& n : valid)
          if (!train.count(n)) only_valid.emplace_back(n);
        for (const auto& n : train)
          if (!valid.count(n)) only_train.emplace_back(n);
        throw AssertionError(
            pyformat(messages::kTrainValidNames, Value::list(only_valid), Value::list(only_train)));
      }
    }
    // A separate frame to predict takes precedence over the evaluation set. It still has the
    // input's columns and is transformed here, while the evaluation frame already was.
    if (args.predict_another_valid)
      eval_predict_frame = fitted_pipe->transform(*args.predict_another_valid, kw);
    else if (args.eval_set && !args.eval_set->empty())
      eval_predict_frame = args.eval_set->front().X;
    kw.erase("data_uuid");
  } else if (args.eval_set && !args.eval_set->empty()) {
    eval_predict_frame = args.eval_set->front().X;
  }
  pipe_time = now_seconds() - p0;

  // For a regression the starting score is a constant fitted to the target: the median under
  // "mae", because it minimises absolute error, and otherwise the mean, which minimises squared
  // error. An empty target is skipped, which avoids dividing by zero and indexing an empty vector.
  if (classes == 1 && y.size() > 0) {
    std::vector<double> v = y.to_doubles();
    double base = 0;
    if (args.eval_metric == Value("mae")) {
      std::sort(v.begin(), v.end());
      const std::size_t n = v.size();
      // The target 1, 2, 10 gives v[1] = 2, while 1, 2, 4, 10 gives 0.5 * (v[1] + v[2]) = 3.
      base = n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
    } else {
      for (const double d : v) base += d;
      base /= static_cast<double>(v.size());
    }
    params.set("base_score", base);
  }
  // These four entries join the map after the pipeline has run, so its steps are not handed them
  // through `kw`.
  kw.set("eval_metric", args.eval_metric);
  kw.set("early_stopping_rounds", args.early_stopping_rounds);
  kw.set("early_stopping_threshold", args.early_stopping_threshold);
  kw.set("early_stopping_limit", args.early_stopping_limit);

  try {
    _fit(X, y, args, kw);
    if (fitted_pipe) {
      // The names and bytes are taken over only when `_fit` returned without raising, so a failed
      // fit leaves no fitted pipeline on the record.
      pipe_original_features = fitted_pipe->original_features();
      transformed_features = fitted_pipe->transformed_features();
      full_feature_desc = fitted_pipe->full_feature_desc();
      fitted_pipeline_bytes = fitted_pipe->to_bytes();
    }
  } catch (...) {
    // The presence of the `fit_model` key counts, not its value. With it the slots stay held after
    // success and failure alike, and releasing them falls to the caller or to the next
    // `acquire_gpus_function` or `fit`.
    if (!args.kwargs.contains("fit_model")) free_gpu();
    throw;
  }
  if (!args.kwargs.contains("fit_model")) free_gpu();
  VZ_ASSERT(pipeline == nullptr, messages::kPipelineLeftLive);

  fitted = true;
  std::vector<std::string> kept;
  // `drive` checks an input's columns against `orig_cols`, so removing the dropped features here
  // means a later prediction need not supply them.
  for (const std::string& c : *orig_cols)
    if (std::find(output_features_to_drop_more.begin(), output_features_to_drop_more.end(), c) ==
        output_features_to_drop_more.end())
      kept.push_back(c);
  orig_cols = std::move(kept);
  time_fit = now_seconds() - t0;

  const double tp0 = now_seconds();
  if (args.predict_on_valid && eval_predict_frame) {
    const Names fit_names = feature_names_fit();
    // The selection puts the held-out columns in the order of the fit names, leaving out what the
    // model was not trained on.
    const fk::Frame sel = eval_predict_frame->select(std::span<const std::string>(*fit_names));
    // A classifier whose library model offers no probabilities falls back to plain predictions.
    const bool proba = classes >= 2 && get_model()->has_predict_proba();
    // Both flags are switched off so that the result is a finished prediction: with
    // `output_margin` on, the fix-up would leave a regression in the training scale.
    ValueMap pk = args.kwargs;
    pk.erase("fit_model");
    pk.set("output_margin", false);
    pk.set("pred_contribs", false);
    // The held-out rows' predictions in the target's own scale, as predict gives
    // them: the fix-up undoes a regression's target transform through the live
    // pipeline, here or in the worker that rebuilds it from its bytes, so it is
    // live for this call only and the transform is undone exactly once.
    struct LivePipeline {
      std::shared_ptr<FeaturePipeline>& slot;
      ~LivePipeline() { slot.reset(); }
    } live{pipeline};
    pipeline = fitted_pipe;
    preds = predict_internal_booster(sel, proba, pk);
  }
  time_predict = now_seconds() - tp0;
  return names_value(output_features_to_drop_more);
}

// A null class count becomes the fallback. The code here passes 1 and treats 1 as regression and 2
// or more as classification.
std::int64_t MainModel::num_classes_or(std::int64_t fallback) const {
  return num_classes.is_null() ? fallback : num_classes.as_int();
}

std::string MainModel::pool_kind() const {
  // The first of the family bases the class derives from names the pool.
  static constexpr std::pair<std::string_view, std::string_view> kKinds[] = {
      {"XGBoostModel", "XGB"}, {"LightGBMModel", "LGBM"}, {"TensorFlowModel", "TF"}};
  // The walk starts at the class itself and follows the base names upwards, so the nearest
  // matching ancestor wins. It ends at a class without a base or one the catalogue does not know,
  // and the answer is then "OTHER".
  for (const ModelClassInfo* info = find_model_class(class_name()); info != nullptr;
       info = info->base.empty() ? nullptr : find_model_class(info->base))
    for (const auto& [base, kind] : kKinds)
      if (info->name == base) return std::string(kind);
  return "OTHER";
}

Names MainModel::feature_names_fit() const {
  // For these models an unset list is an error, whereas a list that is set but empty passes here
  // and falls through to `transformed_features` below.
  if (is_vaz_model()) VZ_ASSERT(feature_names_fitted.has_value(), messages::kFeatureNamesFittedNone);
  if (feature_names_fitted && !feature_names_fitted->empty()) return feature_names_fitted;
  return transformed_features;
}

namespace {

// 32-bit floats are kept apart because their shortest printed digits differ from those of the same
// value held as a double. Every type that is not a float is printed as an integer.
core::ArrayElements array_elements(const fk::NdArray& a) {
  return a.dtype() == fk::DType::float32 ? core::ArrayElements::float32
         : fk::dtype_is_float(a.dtype()) ? core::ArrayElements::float64
                                         : core::ArrayElements::integer;
}

// An array as NumPy prints it.
std::string array_text(const fk::NdArray& a) {
  const std::vector<double> values = a.to_doubles();
  const std::vector<std::size_t> shape(a.shape().begin(), a.shape().end());
  return core::numpy_ndarray_text(values, shape, array_elements(a));
}

// Row r of a batch of w columns as NumPy prints `batch[r]`: the row's array
// when the batch has columns, else its one element as a NumPy scalar.
std::string batch_row_text(const fk::NdArray& batch, std::size_t r, std::size_t w) {
  std::vector<double> row(w);
  for (std::size_t j = 0; j < w; ++j) row[j] = batch.get(r * w + j);
  const core::ArrayElements elements = array_elements(batch);
  if (batch.ndim() == 2) {
    const std::size_t shape[] = {w};
    return core::numpy_ndarray_text(row, shape, elements);
  }
  if (elements == core::ArrayElements::float64) return core::py_float_repr(row[0]);
  if (elements == core::ArrayElements::integer) return std::to_string(static_cast<long long>(row[0]));
  // A 32-bit scalar: its own shortest digits, a whole value with ".0".
  const std::size_t one[] = {1};
  std::string t = core::numpy_ndarray_text(row, one, elements);
  // The one-element array prints as "[3.]" or "[0.1]". Cutting the brackets leaves "3." or "0.1",
  // and the next step completes "3." to "3.0".
  t = t.substr(1, t.size() - 2);
  if (t.ends_with('.')) t += '0';
  return t;
}

}  // namespace

// Predicts in chunks into one float64 buffer, with a prediction of the last row made first to
// learn the output width. Contributions are also checked against the margins and fitted to the
// expected feature names before they are returned.
fk::NdArray MainModel::predict_internal(const fk::Frame& X, bool proba, const ValueMap& kwargs) {
  // In a worker the record arrives with its name lists parked in a file, so they are loaded before
  // anything asks for feature names. Elsewhere this call does nothing.
  get_features_from_bytes();
  model = get_model();
  const auto call = [&](const fk::Frame& part) {
    return proba ? model->predict_proba(part, kwargs) : model->predict(part, kwargs);
  };
  const std::size_t n = X.nrows();
  const std::size_t c = X.ncols();
  // A chunk holds at most 10^8 cells; wider input could never advance.
  if (c > 100000000)
    throw ValueError(pyformat(messages::kTooManyColumns, Value(static_cast<std::int64_t>(c))));
  const std::int64_t classes = num_classes_or(1);
  const bool contribs = contribs_flag(kwargs);
  fk::NdArray buffer;
  if (n == 0) {
    // An empty test set: what the library gives for no rows.
    buffer = call(X).astype(fk::DType::float64);
  } else {
    const std::size_t r = n - 1;
    // The last row gives the width; one row is the frame itself, predicted
    // once (a scored row's whole prediction).
    const fk::NdArray probe = n == 1 ? call(X) : call(one_row(X, r));
    // A one-dimensional result counts as width 1. Multi-class probabilities or contributions give
    // as many columns as the library returned for the probe row.
    const std::size_t w = probe.ndim() > 1 ? probe.shape()[1] : 1;
    buffer = fk::NdArray::zeros(fk::DType::float64, {n, w});
    const std::span<double> out = buffer.mutable_values<double>();
    // Example: 1,000 columns allow 100,000 rows per chunk, so 250,000 rows run as 0 to 100,000,
    // 100,000 to 200,000 and 200,000 to 250,000. A frame without columns goes in one chunk, which
    // avoids a division by zero.
    const std::size_t L = c == 0 ? n : std::max<std::size_t>(1, 100000000 / c);
    for (std::size_t s = 0; s < n;) {
      const std::size_t e = std::min(n, s + L);
      // A slice copies its rows: all of them are the frame itself.
      const fk::NdArray part =
          n == 1 ? probe
                 : call(s == 0 && e == n ? X
                                         : X.rows(fk::Slice{.start = static_cast<std::int64_t>(s),
                                                            .stop = static_cast<std::int64_t>(e)}));
      const fk::NdArray flat = part.ravel();
      // Every chunk must have the probe's width; a different size would write past its part of the
      // buffer or leave part of it at zero.
      VZ_ASSERT(flat.size() == (e - s) * w, "");
      copy_as_doubles(flat, out.subspan(s * w, flat.size()));
      s = e;
    }
    // Shapes (n,) and (n, 1) both leave here as (n,), so later steps meet one form for
    // single-column output.
    if (w == 1) buffer = buffer.ravel();
    // Predicted classes went through the float64 buffer and now return to the type the library
    // gave them. `finish_predict` relies on the type, as it passes integer results through
    // untouched.
    if (classes > 1 && !proba) buffer = buffer.astype(probe.dtype());
    if (config::config().get("hard_asserts").truthy()) {
      // The last row alone must give what it gives in the batch.
      const fk::NdArray flat_probe = probe.ravel();
      bool same = flat_probe.size() == w;
      for (std::size_t j = 0; same && j < w; ++j) {
        // For a batch value of 0.5 the two may differ by 1e-8 + 5e-6, and two NaNs count as equal.
        const double a = flat_probe.get(j), b = buffer.get(r * w + j);
        same = (std::isnan(a) && std::isnan(b)) || std::fabs(a - b) <= 1e-8 + 1e-5 * std::fabs(b);
      }
      if (!same) {
        throw AssertionError(pyformat(messages::kOneVsNPreds, array_text(probe), batch_row_text(buffer, r, w),
                                      Value(proba), Value(model->name()), Value::dict(kwargs)));
      }
    }
  }
  // For two classes the probability matrix is reduced to its second column, the probability of
  // class 1. Contributions are kept whole, since their columns stand for features.
  if (!contribs && classes == 2 && proba && buffer.ndim() == 2 && buffer.cols() >= 2)
    buffer = buffer.column(1);
  if (!contribs) return buffer;
  const double t0 = now_seconds();
  // Checked before the fix-up, while the width still follows the fitted features;
  // `check_contrib_sums_after` makes the same comparison against the transformed features once
  // `drive` has the final result.
  if (config::config().get("hard_asserts").truthy()) check_contrib_sums(X, proba, kwargs, buffer);
  const Names expected = feature_names();
  const Names fitted_names = feature_names_fit();
  fk::NdArray fixed =
      fixup_pred_contribs(expected.value_or(std::vector<std::string>{}), classes,
                          fitted_names.value_or(std::vector<std::string>{}), classes == 2, buffer);
  logging::print_debug(pyformat(messages::kTimingContribsFixup, Value(now_seconds() - t0)));
  return fixed;
}

namespace {

// Per row and class the contributions (blocks of F + 1 columns) must sum to
// the raw margin: |s - r| <= atol + 1e-3 |r|, atol = max(1e-3 |max r|, 1e-6);
// a missing value on either side never agrees.
void check_sums(const fk::NdArray& contribs, const fk::NdArray& raw, std::size_t F, std::int64_t classes,
                const char* columns_message, const char* sums_message, const std::string& model_class) {
  logging::print_debug("pred_contribs");
  logging::print_debug(array_text(contribs));
  logging::print_debug("preds_raw");
  logging::print_debug(array_text(raw));
  const std::size_t cols = contribs.ndim() == 2 ? contribs.cols() : 1;
  // Regression and binary models have one block per row, and other models one per class. With 3
  // classes and 4 features a row has 15 columns, in 3 blocks of 5, the fifth being the bias term.
  const std::size_t blocks = classes <= 2 ? 1 : static_cast<std::size_t>(classes);
  const std::size_t width = cols / blocks;
  VZ_ASSERT(width == F + 1, pyformat(columns_message, Value(static_cast<std::int64_t>(cols)),
                                     Value(static_cast<std::int64_t>(F + 1))));
  const std::vector<double> r = raw.to_doubles();
  // Starting from minus infinity lets all-negative margins find their true maximum. A NaN margin
  // never replaces it, because the comparison inside `std::max` is false.
  double rmax = -INFINITY;
  for (const double v : r) rmax = std::max(rmax, v);
  // With a largest margin of 2 this gives 0.002, and a row whose margin is 0.5 may then differ by
  // 0.0025 in total.
  const double atol = std::max(1e-3 * std::fabs(rmax), 1e-6);
  double max_rel = 0, max_abs = 0;
  // A size mismatch fails the check, and the loop condition repeats the test so that `r` is not
  // read beyond its end.
  bool ok = r.size() == contribs.rows() * blocks;
  for (std::size_t row = 0; r.size() == contribs.rows() * blocks && row < contribs.rows(); ++row) {
    for (std::size_t b = 0; b < blocks; ++b) {
      double sum = 0;
      for (std::size_t j = 0; j < width; ++j) sum += contribs.get(row * cols + b * width + j);
      const double want = r[row * blocks + b];
      const double diff = std::fabs(sum - want);
      max_abs = std::max(max_abs, diff);
      // This symmetric relative difference and the absolute one serve the error message; the
      // verdict rests on the tolerance below.
      max_rel = std::max(max_rel, std::fabs(2 * (sum - want) / (sum + want)));
      // Written as a negated "at most", so that a NaN difference, for which every comparison is
      // false, counts as a failure.
      if (!(diff <= atol + 1e-3 * std::fabs(want))) ok = false;
    }
  }
  if (!ok) throw AssertionError(pyformat(sums_message, Value(model_class), Value(max_rel), Value(max_abs)));
}

}  // namespace

// A bare array has no column names, so its columns are matched to the fit features by position and
// the caller must supply them in fit order. Only the count can be checked, and a wrong one raises.
fk::Frame MainModel::array_frame(const fk::NdArray& X) const {
  if (X.ndim() != 2) throw ValueError(pyformat(messages::kArrayNot2d, Value(X.shape_str())));
  std::vector<std::string> names = feature_names_fit().value_or(std::vector<std::string>{});
  if (names.size() != X.cols())
    throw ValueError(pyformat(messages::kArrayWidth, Value(static_cast<std::int64_t>(X.cols())),
                              Value(static_cast<std::int64_t>(names.size()))));
  return fk::to_frame(X, std::move(names));
}

fk::NdArray MainModel::predict_internal(const fk::NdArray& X, bool proba, const ValueMap& kwargs) {
  return predict_internal(array_frame(X), proba, kwargs);
}

void MainModel::check_contrib_sums(const fk::Frame& X, bool proba, const ValueMap& kwargs,
                                   const fk::NdArray& contribs) {
  ValueMap raw_kw = kwargs;
  raw_kw.set("pred_contribs", false);
  raw_kw.set("output_margin", true);
  // A map in LightGBM's words carries the flags under its own names too.
  if (raw_kw.find("pred_contrib") != nullptr || raw_kw.find("raw_score") != nullptr) {
    raw_kw.set("pred_contrib", false);
    raw_kw.set("raw_score", true);
  }
  // Asks the live model directly, without chunking or fix-ups, so `model` must already be set;
  // `predict_internal` has done that before calling.
  fk::NdArray raw = proba ? model->predict_proba(X, raw_kw) : model->predict(X, raw_kw);
  const std::int64_t classes = num_classes_or(1);
  // Reduced as in `predict_internal`, because the contributions of a binary model have one block
  // and need one margin per row.
  if (classes == 2 && proba && raw.ndim() == 2) raw = raw.column(1);
  check_sums(contribs, raw, feature_names_fit().value_or(std::vector<std::string>{}).size(), classes,
             messages::kContribColumnsBefore, messages::kContribSumsBefore, class_name());
}

void MainModel::check_contrib_sums_after(const fk::Frame& X, bool proba, const ValueMap& kwargs,
                                         const fk::NdArray& contribs) {
  ValueMap raw_kw = kwargs;
  // With the margin requested, the fix-up does not undo a regression's target transform. The
  // contributions add up to the margin on the training scale and could not match otherwise.
  raw_kw.set("output_margin", true);
  raw_kw.set("pred_contribs", false);
  const fk::NdArray raw = predict_internal_booster(X, proba, raw_kw);
  check_sums(contribs, raw, transformed_features.value_or(std::vector<std::string>{}).size(),
             num_classes_or(1), messages::kContribColumnsAfter, messages::kContribSumsAfter, class_name());
}

fk::NdArray MainModel::predict_internal_fixup(fk::NdArray p, bool proba, const ValueMap& kwargs) const {
  // Contributions are amounts per feature and not predictions, so neither labels nor the target's
  // inverse transform may touch them.
  if (contribs_flag(kwargs)) return p;
  const std::int64_t classes = num_classes_or(1);
  if (proba && classes == 2) {
    if (p.ndim() > 1 && p.shape()[1] == 2) return p.column(1);
    return p;
  }
  if (!proba && classes >= 2 && !labels.is_null()) {
    const Value::List& ls = labels.as_sequence();
    const auto label_at = [&](std::size_t i) -> const Value& {
      // The predicted code is cut to an integer and used as a position: with labels "no" and
      // "yes", a prediction of 1.0 becomes "yes".
      return ls.at(static_cast<std::size_t>(static_cast<std::int64_t>(p.get(i))));
    };
    // The lists built below are flat, so a two-column-shape prediction has its rows and columns
    // put back.
    const auto shaped = [&](fk::NdArray a) {
      return p.ndim() == 2 ? a.reshape({static_cast<long long>(p.rows()), static_cast<long long>(p.cols())})
                           : a;
    };
    // The labels' own array type: text when any label is text (numbers then
    // in their text form), integers for integer labels, booleans for
    // boolean ones, floats otherwise.
    const auto all = [&](auto pred) { return std::all_of(ls.begin(), ls.end(), pred); };
    if (!all([](const Value& v) { return v.is_number(); })) {
      fk::NdArray::StrVec out;
      for (std::size_t i = 0; i < p.size(); ++i) {
        const Value& v = label_at(i);
        out.emplace_back(v.is_string() ? v.as_string() : py_str(v));
      }
      return shaped(fk::NdArray::from_strings(std::move(out)));
    }
    if (all([](const Value& v) { return v.is_int(); })) {
      std::vector<std::int64_t> out;
      for (std::size_t i = 0; i < p.size(); ++i) out.push_back(label_at(i).as_int());
      return shaped(fk::NdArray::from_vector(out));
    }
    if (all([](const Value& v) { return v.is_bool(); })) {
      std::vector<bool> out;
      for (std::size_t i = 0; i < p.size(); ++i) out.push_back(label_at(i).as_bool());
      return shaped(fk::NdArray::from_vector(out));
    }
    fk::NdArray out = fk::NdArray::zeros(fk::DType::float64, p.shape());
    for (std::size_t i = 0; i < p.size(); ++i) out.set<double>(i, label_at(i).as_double());
    return out;
  }
  // This step needs the live pipeline, which `drive` and `fit` set before predicting; without one
  // a regression's prediction is returned as it stands. Margins stay on the training scale, and
  // `check_contrib_sums_after` depends on that.
  if (classes == 1 && pipeline && !margin_flag(kwargs)) return pipeline->inverse_transform_target(p);
  return p;
}

fk::NdArray MainModel::predict_internal_booster(const fk::Frame& X, bool proba, ValueMap kwargs) {
  logging::print_debug(
      pyformat(messages::kBasePredictPid, Value(class_name()), Value(static_cast<std::int64_t>(::getpid()))));
  // Both calls get the same map, so the contribution and margin flags mean the same in the raw
  // prediction and in its fix-up.
  const fk::NdArray raw = predict_internal(X, proba, kwargs);
  return predict_internal_fixup(raw, proba, kwargs);
}

// Returns what `drive` gives, without the type cast and the handling of non-finite values that
// `predict` and `predict_proba` add.
fk::NdArray MainModel::predict_driver(const fk::Frame& X, bool proba, bool output_margin, bool pred_contribs,
                                      ValueMap kwargs) {
  return drive(X, false, proba, output_margin, pred_contribs, std::move(kwargs));
}

fk::NdArray MainModel::predict_driver(const std::filesystem::path& X, bool proba, bool output_margin,
                                      bool pred_contribs, ValueMap kwargs) {
  // `drive` makes the same check, but testing here fails before a possibly large file is read.
  VZ_ASSERT(!(eval_set_used_during_fit && !best_iterations), messages::kEvalSetNoBest);
  return drive(storage::open_dt(X.string()), true, proba, output_margin, pred_contribs, std::move(kwargs));
}

// The common path of every public prediction: transform through the pipeline, select the fit
// columns, restore their types, predict. `from_path` skips the single-row transform check and
// makes the one-row prediction check use the first row in place of the last.
fk::NdArray MainModel::drive(const fk::Frame& X_in, bool from_path, bool proba, bool output_margin,
                             bool pred_contribs, ValueMap kwargs) {
  VZ_ASSERT(!(eval_set_used_during_fit && !best_iterations), messages::kEvalSetNoBest);
  fk::Frame X = X_in;
  if (output_margin && pred_contribs) throw Exception(messages::kMarginAndContribs);

  {
    // The context is shared by every model of the experiment; models that
    // predict on several threads change it one at a time.
    static std::mutex working_dir_mutex;
    const std::lock_guard lock(working_dir_mutex);
    if (context->working_dir && !std::filesystem::is_directory(*context->working_dir))
      context->working_dir = make_work_dir(class_name());
  }
  // The rebuilt pipeline stays on the record, which saves later calls the work and gives the
  // fix-up the object it needs to undo the target transform.
  if (fitted_pipeline_bytes && !pipeline) pipeline = load_pipeline(*fitted_pipeline_bytes);
  if (pipeline) {
    const std::vector<std::string> absent =
        orig_cols ? utils::missing_from(*orig_cols, X.names()) : std::vector<std::string>{};
    VZ_ASSERT(absent.empty(), pyformat(messages::kMissingInputCols, names_value(absent),
                                       names_value(orig_cols), names_value(X.names())));
    const std::size_t rows_in = X.nrows();
    // The pipeline must give one row alone what it gives that row in a batch.
    const bool check_rows = config::config().get("hard_asserts").truthy() && rows_in > 0 && !from_path;
    std::optional<fk::Frame> X_dt1;
    std::optional<fk::Frame> raw_input;
    // The last row is transformed alone and the raw input kept before `X` is replaced; both are
    // needed for the comparison and its message after the batch transform.
    if (check_rows) {
      X_dt1 = pipeline->transform(one_row(X, rows_in - 1), kwargs);
      raw_input = X;
    }
    X = pipeline->transform(X, kwargs);
    if (X_dt1) check_one_row_transform(*raw_input, *X_dt1, X);
    // A caller matches predictions to its rows by position, so a pipeline that adds or drops rows
    // must not get through.
    VZ_ASSERT(X.nrows() == rows_in,
              pyformat(messages::kRowCountsDiffer, Value(static_cast<std::int64_t>(X.nrows())),
                       Value(static_cast<std::int64_t>(rows_in))));
  }
  // For a record that knows no transformed names yet, the columns of the first frame predicted
  // become the reference, and later calls are held to them when there are no fitted names.
  if (!transformed_features) transformed_features = X.names();
  // The shared pointer keeps the list alive for as long as the reference `fit_names` is used
  // below.
  const std::shared_ptr<const Names> kept_fit_names = kept_feature_names_fit();
  const Names& fit_names = *kept_fit_names;
  const std::vector<std::string> missing =
      fit_names ? utils::missing_from(*fit_names, X.names()) : std::vector<std::string>{};
  VZ_ASSERT(missing.empty(), pyformat(messages::kMissingTransformedCols, names_value(missing),
                                      names_value(fit_names), names_value(X.names())));
  // Selecting by the fit names drops surplus columns and restores the training order, so an input
  // whose columns come in another order still lines up with the model.
  if (fit_names) X = X.select(std::span<const std::string>(*fit_names));
  // Back to the column types of training.
  utils::enforce_types(&X, &dtypes);
  // Contributions of a classifier are tied to the probability path; plain prediction would stand
  // for a class, which they cannot sum to.
  if (pred_contribs && !proba && num_classes_or(1) != 1) throw Exception(messages::kContribsNeedProba);
  kwargs.set("output_margin", output_margin);
  kwargs.set("pred_contribs", pred_contribs);
  fk::NdArray preds = predict_internal_booster(X, proba, kwargs);
  if (proba && X.nrows() > 0 && config::config().get("hard_asserts").truthy() &&
      setting_truthy_or("check_1_vs_N", true)) {
    // One row alone must get the prediction it gets inside the batch.
    const std::size_t idx = from_path ? 0 : X.nrows() - 1;
    const fk::NdArray preds1 = predict_internal_booster(one_row(X, idx), proba, kwargs).ravel();
    const std::size_t w = preds.ndim() == 2 ? preds.cols() : 1;
    Value::List wrong, one, ref;
    // The loop runs to the longer of the two results and fills the shorter with NaN, so a
    // difference in width shows up as disagreement between a number and NaN.
    for (std::size_t j = 0; j < std::max(w, preds1.size()); ++j) {
      const double a = j < preds1.size() ? preds1.get(j) : NAN;
      const double b = j < w ? preds.get(idx * w + j) : NAN;
      // The plain equality test is needed for infinities: the difference of two equal infinities
      // is NaN and would fail the tolerance.
      const bool agree =
          (std::isnan(a) && std::isnan(b)) || a == b || std::fabs(a - b) <= 1e-8 + 1e-5 * std::fabs(b);
      if (!agree) wrong.emplace_back(static_cast<std::int64_t>(j));
      one.emplace_back(a);
      ref.emplace_back(b);
    }
    if (!wrong.empty())
      throw Exception(pyformat(messages::kOneVsNBoosterPreds, Value(class_name()), Value::list(wrong),
                               row_text(X, idx), Value::list(one), Value::list(ref)));
  }
  if (pred_contribs && config::config().get("hard_asserts").truthy())
    check_contrib_sums_after(X, proba, kwargs, preds);
  return preds;
}

// Gives one row as a map from column name to value, for error messages; a missing text becomes
// null.
Value MainModel::row_text(const fk::Frame& X, std::size_t r) {
  Value row = Value::dict();
  const fk::Frame one = one_row(X, r);
  const std::vector<std::string> names = one.names();
  for (std::size_t j = 0; j < names.size(); ++j) {
    const fk::NdArray v = fk::column_to_ndarray(one.column(static_cast<std::int64_t>(j)));
    if (v.dtype() == fk::DType::str) {
      const auto s = v.str_at(0);
      row.set(names[j], s ? Value(std::string(*s)) : Value());
    } else {
      row.set(names[j], v.get(0));
    }
  }
  return row;
}

void MainModel::check_one_row_transform(const fk::Frame& raw, const fk::Frame& X_dt1, const fk::Frame& X_dt) {
  // The batch must have at least one row, or this index would wrap round; `drive` runs the check
  // only for non-empty input.
  const std::size_t idx = X_dt.nrows() - 1;
  const fk::NdArray a = fk::NdArray::from_frame(X_dt1, fk::DType::float64).ravel();
  const fk::NdArray b = fk::NdArray::from_frame(one_row(X_dt, idx), fk::DType::float64).ravel();
  const std::vector<std::string> names = X_dt.names();
  Value::List wrong;
  for (std::size_t j = 0; j < std::max(a.size(), b.size()); ++j) {
    const double x = j < a.size() ? a.get(j) : NAN, y = j < b.size() ? b.get(j) : NAN;
    // The tolerance is looser than the one for predictions: for a batch value of 10 a difference
    // of up to 0.0011 is accepted.
    const bool agree =
        (std::isnan(x) && std::isnan(y)) || x == y || std::fabs(x - y) <= 1e-4 + 1e-4 * std::fabs(y);
    if (!agree && j < names.size()) wrong.emplace_back(names[j]);
  }
  if (wrong.empty()) return;
  std::vector<std::string> wn;
  for (const Value& n : wrong) wn.push_back(n.as_string());
  Value one = Value::dict(), batch = Value::dict();
  for (const std::string& n : wn) {
    const std::size_t j = static_cast<std::size_t>(std::find(names.begin(), names.end(), n) - names.begin());
    one.set(n, j < a.size() ? a.get(j) : NAN);
    batch.set(n, b.get(j));
  }
  // The message shows the raw input row next to both transformed versions of the offending
  // columns, so the failing feature can be traced to its source values.
  throw Exception(
      pyformat(messages::kOneVsNTransform, Value::list(wrong), row_text(raw, raw.nrows() - 1), one, batch));
}

// Returns finite predictions unchanged. Otherwise it may write a reproducer, and then either
// raises or fills each bad value with its column's mean, depending on the settings.
fk::NdArray MainModel::check_preds(const fk::NdArray& p, const fk::Frame& X, const ValueMap& kwargs) {
  bool finite = true;
  for (std::size_t i = 0; i < p.size() && finite; ++i) finite = std::isfinite(p.get(i));
  if (finite) return p;
  if (is_vaz_model()) {
    // A reproducer of the call (under model debugging only). A missing
    // `tmp_dir` reads as none, and none means the model's own temporary
    // directory: debug files never land in the current directory.
    std::optional<std::string> dir;
    if (const Value* t = kwargs.find("tmp_dir"); t && t->is_string()) dir = t->as_string();
    if (!dir && context && context->tmp_dir.is_string()) dir = context->tmp_dir.as_string();
    ValueMap kw = kwargs;
    pickle_model(ReproducerInputs{.which = "predict_nan",
                                  .tmp_dir = dir,
                                  .model_bytes = model ? std::optional(model->to_bytes()) : std::nullopt,
                                  .sample_weight = std::nullopt,
                                  .sample_weight_value = kw.contains("sample_weight_eval_set")
                                                             ? kw.at("sample_weight_eval_set")
                                                             : Value(),
                                  .params = params,
                                  .scaler = scaler,
                                  .X = &X,
                                  .y = std::nullopt,
                                  .proba = Value()},
                 kw);
  }
  // Raising is chosen under `hard_asserts` or when `fixup_nanpreds` is off; that setting counts as
  // on when absent, so the default is to repair and warn.
  if (config::config().get("hard_asserts").truthy() || !setting_truthy_or("fixup_nanpreds", true)) {
    Value::List shown;
    for (std::size_t i = 0; i < p.size(); ++i) shown.emplace_back(p.get(i));
    throw AssertionError(pyformat(messages::kInvalidPreds, Value(class_name()), Value::list(shown)));
  }
  const std::size_t rows = p.rows();
  const std::size_t cols = p.ndim() == 2 ? p.cols() : 1;
  std::vector<double> mean(cols, 0.0);
  std::vector<std::size_t> count(cols, 0);
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t j = 0; j < cols; ++j) {
      const double v = p.get(r * cols + j);
      if (std::isfinite(v)) {
        mean[j] += v;
        ++count[j];
      }
    }
  // The mean covers finite entries alone: a column 1, NaN, 3 has mean 2 and becomes 1, 2, 3. A
  // column without a finite entry is filled with 0. Infinities are replaced in the same way as
  // NaN.
  for (std::size_t j = 0; j < cols; ++j) mean[j] = count[j] ? mean[j] / static_cast<double>(count[j]) : 0.0;
  fk::NdArray out = fk::NdArray::zeros(p.dtype(), p.shape());
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t j = 0; j < cols; ++j) {
      const double v = p.get(r * cols + j);
      const double w = std::isfinite(v) ? v : mean[j];
      // The result keeps the type of the input array, so the value has to be written through the
      // matching element type.
      if (p.dtype() == fk::DType::float32)
        out.set<float>(r * cols + j, static_cast<float>(w));
      else
        out.set<double>(r * cols + j, w);
    }
  logging::loggerwarning(nullptr, pyformat(messages::kInvalidPredsReplaced, Value(class_name())));
  return out;
}

fk::NdArray MainModel::finish_predict(const fk::NdArray& p, const fk::Frame& X, const ValueMap& kwargs) {
  const std::string_view name = p.dtype_name();
  // Integer and text results are class codes or labels. They go back as they are, since the cast
  // to the global float type would change or fail on them.
  if (name.find("int") != std::string_view::npos || p.dtype() == fk::DType::str) return p;
  return check_preds(p.astype(metrics::dtype_global()), X, kwargs);
}

fk::NdArray MainModel::predict(const fk::Frame& X, bool output_margin, bool pred_contribs, ValueMap kwargs) {
  // `kwargs` is copied into `drive`, so the flags it sets there do not appear in the map used
  // here. The frame passed on is the input as given, before the pipeline.
  return finish_predict(drive(X, false, false, output_margin, pred_contribs, kwargs), X, kwargs);
}

fk::NdArray MainModel::predict(const std::filesystem::path& path, bool output_margin, bool pred_contribs,
                               ValueMap kwargs) {
  VZ_ASSERT(!(eval_set_used_during_fit && !best_iterations), messages::kEvalSetNoBest);
  // The file is opened here because both `drive` and the check that follows need the frame; this
  // way it is read once.
  const fk::Frame X = storage::open_dt(path.string());
  return finish_predict(drive(X, true, false, output_margin, pred_contribs, kwargs), X, kwargs);
}

fk::NdArray MainModel::predict_proba(const fk::Frame& X, bool output_margin, bool pred_contribs,
                                     ValueMap kwargs) {
  const fk::NdArray p = drive(X, false, true, output_margin, pred_contribs, kwargs);
  // Probabilities are floating point, so they skip the label test of `finish_predict` and go
  // straight to the cast and the check.
  return check_preds(p.astype(metrics::dtype_global()), X, kwargs);
}

fk::NdArray MainModel::predict_proba(const std::filesystem::path& path, bool output_margin,
                                     bool pred_contribs, ValueMap kwargs) {
  VZ_ASSERT(!(eval_set_used_during_fit && !best_iterations), messages::kEvalSetNoBest);
  const fk::Frame X = storage::open_dt(path.string());
  const fk::NdArray p = drive(X, true, true, output_margin, pred_contribs, kwargs);
  return check_preds(p.astype(metrics::dtype_global()), X, kwargs);
}

fk::NdArray MainModel::preds_reshape(const fk::NdArray& p_in, bool proba, bool pred_contribs,
                                     bool output_margin) const {
  fk::NdArray p = p_in;
  // Below three classes, a two-column result is reduced to its second column and any other matrix
  // is flattened. Contributions and margins keep their shape.
  if (!pred_contribs && !output_margin && p.ndim() == 2 && py_less(num_classes, Value(3))) {
    p = p.cols() == 2 ? p.column(1) : p.ravel();
  }
  if (!proba && !py_less(num_classes, Value(2))) {
    const std::int64_t classes = num_classes.as_int();
    if (classes == 2) {
      std::vector<std::int64_t> out;
      // `nearbyint` follows the current rounding mode, by default half to even: 0.5 becomes class
      // 0 and 0.51 class 1.
      for (std::size_t i = 0; i < p.size(); ++i)
        out.push_back(static_cast<std::int64_t>(std::nearbyint(p.get(i))));
      fk::NdArray a = fk::NdArray::from_vector(out);
      return p.ndim() == 2 ? a.reshape({static_cast<long long>(p.rows()), static_cast<long long>(p.cols())})
                           : a;
    }
    if (p.ndim() != 2) throw ValueError("axis 1 is out of bounds for array of dimension 1");
    std::vector<std::int64_t> out;
    for (std::size_t r = 0; r < p.rows(); ++r) {
      // The strict comparison keeps the first of equal maxima: 0.2, 0.4, 0.4 gives class 1.
      std::size_t best = 0;
      for (std::size_t j = 1; j < p.cols(); ++j)
        if (p.get(r, j) > p.get(r, best)) best = j;
      out.push_back(static_cast<std::int64_t>(best));
    }
    return fk::NdArray::from_vector(out);
  }
  return p;
}

// The count lives in the caller's map, in `params` and in the member, and all three must agree.
// The slots are given back as well, since a CPU fit has no use for them.
void MainModel::switch_to_cpu(Value& map) {
  map.set("n_gpus", 0);
  params.set("n_gpus", 0);
  n_gpus = 0;
  free_gpu();
}

// Sets the count in the same three places but takes no slots; that is left to
// `acquire_gpus_function`. A booster entry that is not text asks for the count without naming one.
void MainModel::switch_to_gpu(Value& map) {
  const Value b = map.get("booster");
  const std::int64_t n =
      get_num_gpus_per_model(b.is_string() ? std::optional<std::string>(b.as_string()) : std::nullopt);
  map.set("n_gpus", n);
  params.set("n_gpus", n);
  n_gpus = n;
}

void MainModel::acquire_gpus_function(const std::optional<utils::DataShape>& train_shape,
                                      const std::optional<utils::DataShape>& valid_shape) {
  // Slots still held are released, not forgotten.
  free_gpu();
  const Value* gpus = params.find("n_gpus");
  VZ_ASSERT(gpus != nullptr && !gpus->is_null(), "");
  logging::show_process_level();
  const auto& cfg = config::config();
  // Under any other locking type no slots are taken here, and `gpu_id` remains what
  // `assign_cpus_and_gpus` chose.
  if (!(cfg.contains("gpu_locking_type") && cfg.get("gpu_locking_type") == Value("global"))) return;
  // The record owns the slots from here on, until one of the freeing functions or the next
  // acquisition lets them go.
  acquired_gpus = acquire_gpu_slots(n_gpus, experiment_id, train_shape, valid_shape);
  // An experiment without GPUs starts its library at GPU 0, whatever the
  // acquisition holds.
  params.set("gpu_id", gpu::get_num_gpus_per_experiment() != 0 ? acquired_gpus->first_gpu_id() : 0);
  logging::print_debug(
      pyformat(messages::kAcquireGpus, Value(class_name()), Value(n_gpus), params.get("gpu_id")));
}

void MainModel::free_gpu() {
  free_gpu_keeping_record();
}

std::unique_ptr<GpuSlots> MainModel::free_gpu_keeping_record() {
  // Safe to repeat: the move at the end leaves the member null, so a second call returns null and
  // releases nothing twice.
  if (!acquired_gpus) return nullptr;
  logging::print_debug(pyformat(messages::kFreeGpus, Value(class_name())));
  // A release that fails keeps the slots: a later call tries again.
  acquired_gpus->release();
  return std::move(acquired_gpus);
}

void MainModel::override_gbm_params(Value& myp, const utils::DataShape& train_shape, std::int64_t accuracy,
                                    std::int64_t time_tolerance, std::int64_t interpretability) {
  override_gbm_params_map(myp, train_shape, accuracy, time_tolerance, interpretability);
  // `params` is replaced as a whole and not merged, so `myp` must be the complete parameter map;
  // an entry it lacks is gone from the record.
  params = myp;
}

}  // namespace vennelcore::models
