/*
 * Runs one base-learner task of a stacked ensemble: it fits a stored model on a fold's training
 * rows, predicts the held-out rows and saves the results. `build_cv_model_stacking_subprocess`
 * drives it: `load_inputs` cuts the frames, `fit_and_predict` trains and predicts, and one kind of
 * LightGBM failure leads to a second trial with a replacement model. The fitted model goes back to
 * its own path, while importance, feature and linear-model files share the predictions path plus a
 * suffix. The caller receives just the task's key and the path of a small record. The functions at
 * the top work out thread shares, row limits and data ids.
 */
#include "vennelcore/ensemble/base/learner.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>

#include "vennelcore/config/config.h"
#include "vennelcore/core/dict_merge.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/fault_draw.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/ensemble/base/names.h"
#include "vennelcore/ensemble/base/stacked_base_models.h"
#include "vennelcore/ensemble/messages.h"
#include "vennelcore/evolution/union/files.h"
#include "vennelcore/experiment/final/model_store.h"
#include "vennelcore/host/limits.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/logging/reports.h"
#include "vennelcore/models/base/catalogue.h"
#include "vennelcore/models/base/model_seams.h"
#include "vennelcore/models/base/ndarray_value.h"
#include "vennelcore/models/importance/table_forms.h"
#include "vennelcore/models/importance/varimp.h"
#include "vennelcore/pools/guards.h"
#include "vennelcore/pools/thread_budget.h"
#include "vennelcore/pools/throttle.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"
#include "vennelcore/system/proctitle.h"

#include "framekit/base/thread_pool.h"

namespace vennelcore::ensemble {

namespace fk = framekit;
namespace fs = std::filesystem;

// Splits `max_threads` among the parent's workers and doesn't exceed the current budget, unless
// `min_threads` is higher. With current 16, maximum 32, 4 workers and minimum 1, the share is 32 /
// 4 = 8 and the result 8. With 64 workers the quotient truncates to 0 and is raised to 1.
int base_learner_threads(int current, int max_threads, double parent_max_workers, int min_threads) {
  const double workers = std::max(1.0, parent_max_workers);
  const int effective = std::max<int>(1, static_cast<int>(static_cast<double>(max_threads) / workers));
  return std::max(min_threads, std::min(current, effective));
}

// The share stays a fraction held between 1 and 8: 20 threads over 8 workers give 2.5, while 64
// over 2 give 32, cut to 8. A parent count of zero or less counts as 1, which also avoids a
// division by zero.
StackingWorkers stacking_workers(std::int64_t parent_max_workers, int max_threads) {
  StackingWorkers w;
  w.max_workers =
      std::max(1.0, std::min(static_cast<double>(max_threads) /
                                 static_cast<double>(std::max<std::int64_t>(1, parent_max_workers)),
                             8.0));
  w.max_workers_tf = pools::get_max_workers_tf_share(w.max_workers);
  return w;
}

// Rounds a fractional share up to whole tasks: 1.2 gives 2, and 0 or less gives 1.
std::int64_t twin_pool_limit(double max_workers_tf) {
  return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(max_workers_tf)));
}

// Turns a budget of cells into whole rows, rounding down: 1000000 cells over 300 columns allow
// 3333 rows. A frame without columns is counted as having one, so the division is defined.
std::int64_t max_valid_rows(double cells, std::int64_t ncols) {
  return static_cast<std::int64_t>(std::floor(cells / static_cast<double>(std::max<std::int64_t>(1, ncols))));
}

// With caching the id has to repeat from run to run, so it is derived from the two paths (not from
// the files' contents) and cut to 20 hex digits. Without caching each call gets a new id.
std::string stacking_data_uuid(const std::string& data_path, const std::string& fold_path, bool cache) {
  if (!cache) return logging::uuid4_text();
  return evolution::md5_hex(data_path + fold_path).substr(0, 20);
}

namespace {

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The reference points into `kw`, so use it before the map is changed.
const Value& entry(const ValueMap& kw, const char* name) {
  const Value* v = kw.find(Value(name));
  if (v == nullptr) throw KeyError(std::string(name));
  return *v;
}

// A missing key and a null value are treated alike and give no text; a value of another type
// raises, so a wrongly typed argument isn't taken for an absent one.
std::optional<std::string> optional_kwarg_text(const ValueMap& kw, const char* name) {
  const Value* v = kw.find(Value(name));
  if (v == nullptr || v->is_null()) return std::nullopt;
  if (!v->is_string())
    throw TypeError(core::pyformat("%s must be a text or None, got %r", {Value(name), *v}));
  return v->as_string();
}

std::string text(const ValueMap& kw, const char* name) {
  const auto t = optional_kwarg_text(kw, name);
  if (!t) throw TypeError(core::pyformat("%s must be a text, got None", Value(name)));
  return *t;
}

// The worker's own context: only the working directory and the experiment's id travel.
std::shared_ptr<system::RundriverRuntimeContext> worker_context(const ValueMap& kw) {
  const auto wd = optional_kwarg_text(kw, "tmp_dir");
  return system::RundriverRuntimeContext::make(wd, optional_kwarg_text(kw, "experiment_id"), wd);
}

// Takes a weight column out of `f` as float32, every value finite.
fk::NdArray take_weights(fk::Frame& f, const std::string& name, std::string_view message) {
  // The column leaves the frame so that the model isn't given the weights as a feature. The check
  // runs on the float32 values, the ones the fit will use.
  const fk::NdArray w = fk::column_to_ndarray(f.column(name)).astype(fk::DType::float32);
  f.delete_column(name);
  for (std::size_t i = 0; i < w.size(); ++i) VZ_ASSERT(std::isfinite(w.get(i)), std::string(message));
  return w;
}

fk::NdArray take_target(fk::Frame& f, const std::string& target) {
  fk::NdArray y = fk::column_to_ndarray(f.column(target));
  f.delete_column(target);
  return y;
}

}  // namespace

std::string target_range_text(const fk::NdArray& y) {
  // Without this return the minimum and maximum searched for below would be end iterators, which
  // must not be dereferenced.
  if (y.size() == 0) return "";
  if (y.dtype() == fk::DType::str) {
    std::string lo, hi;
    bool first = true;
    for (std::size_t i = 0; i < y.size(); ++i) {
      const auto s = y.str_at(i);
      // Missing texts are skipped and the rest compare byte by byte, so b, missing, a10, a2 give
      // "a10...b". If all are missing both bounds stay empty and the result is just "...".
      if (!s) continue;
      const std::string v(*s);
      if (first || v < lo) lo = v;
      if (first || v > hi) hi = v;
      first = false;
    }
    return lo + "..." + hi;
  }
  const auto v = y.to_doubles();
  const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  // Each bound in the text form of the column's own element type: 0, 0.0 or False.
  const auto as_value = [&](double d) {
    if (fk::dtype_is_integer(y.dtype())) return Value(static_cast<std::int64_t>(d));
    if (y.dtype() == fk::DType::bool_) return Value(d != 0.0);
    return Value(d);
  };
  return core::py_str(as_value(*lo)) + "..." + core::py_str(as_value(*hi));
}

namespace {

// The data of one trial. `valid_X`, `valid_y` and `valid_w` belong together row by row and may be
// a sample; `held_out` has all validation rows and sets how many predictions are expected. Without
// sampling, `held_out` and `valid_X` hold the same rows.
struct Inputs {
  fk::Frame train_X, valid_X, held_out;
  fk::NdArray train_y, valid_y;
  std::optional<fk::NdArray> train_w, valid_w;
  bool valid_sampled = false;
};

std::vector<std::int64_t> ints_of(const Value& v) {
  std::vector<std::int64_t> out;
  for (const auto& x : v.as_sequence()) out.push_back(x.as_int());
  return out;
}

Inputs load_inputs(const std::string& data_path, const std::string& fold_path, const std::string& target,
                   const std::optional<std::string>& weight_column, double t0) {
  const auto& cfg = config::config();
  const fk::Frame data = storage::open_dt(data_path);
  const Value fold = storage::load_obj<Value>(fold_path);
  const Value::List& pair = fold.as_sequence();
  // The fold file is a pair of row positions into the data frame: training rows first, validation
  // rows second.
  if (pair.size() != 2)
    throw ValueError(core::pyformat("expected 2 values to unpack, got %d", Value(std::int64_t(pair.size()))));
  const std::vector<std::int64_t> tr = ints_of(pair[0]), va = ints_of(pair[1]);
  Inputs in;
  in.train_X = data.rows(std::span<const std::int64_t>(tr));
  fk::Frame valid_orig = data.rows(std::span<const std::int64_t>(va));
  // The column count here still includes the target and any weight column. With a budget of 1000
  // cells and 10 such columns, 100 rows are kept; exactly 100 validation rows are not sampled, 101
  // are.
  const std::int64_t max_rows = max_valid_rows(cfg.get_double("statistical_threshold_data_size_large"),
                                               static_cast<std::int64_t>(valid_orig.ncols()));
  const auto nvalid = static_cast<std::int64_t>(valid_orig.nrows());
  if (nvalid > max_rows) {
    in.valid_sampled = true;
    logging::print_debug(core::pyformat(msg::kDownsampling, {Value(nvalid), Value(max_rows)}));
    // As NumPy's choice without replacement: the first rows of a permutation, in drawn order.
    std::vector<std::int64_t> perm = core::process_rng().numpy().permutation(nvalid);
    // This can only shorten the permutation, because the branch is entered when `nvalid` exceeds
    // `max_rows`.
    perm.resize(static_cast<std::size_t>(max_rows));
    in.valid_X = valid_orig.rows(std::span<const std::int64_t>(perm));
  } else {
    in.valid_X = valid_orig;
  }
  logging::print_debug(core::pyformat(msg::kTimingLoading, Value(now_seconds() - t0)));
  // Targets and weights are cut out after the rows are chosen, so that they match the rows of
  // their frames one for one, in the same order.
  in.train_y = take_target(in.train_X, target);
  if (weight_column) in.train_w = take_weights(in.train_X, *weight_column, msg::kInvalidTrainW);
  in.valid_y = take_target(in.valid_X, target);
  if (weight_column && in.valid_X.has_column(*weight_column))
    in.valid_w = take_weights(in.valid_X, *weight_column, msg::kInvalidValidW);
  // Every held-out row of the fold, with the training columns.
  in.held_out = in.valid_sampled ? valid_orig : in.valid_X;
  // The unsampled frame still carries the target and weight columns, which must go before it is
  // used for prediction. Without sampling, `held_out` comes from `valid_X`, which has already lost
  // them.
  if (in.valid_sampled) {
    in.held_out.delete_column(target);
    if (weight_column && in.held_out.has_column(*weight_column)) in.held_out.delete_column(*weight_column);
  }
  if (cfg.get_bool("debug_print")) {
    const std::string tr_range = target_range_text(in.train_y), va_range = target_range_text(in.valid_y);
    logging::print_debug("train_y in " + tr_range);
    logging::print_debug("valid_y in " + va_range);
  }
  return in;
}

// `preds` must have one row per row of `held_out`, which the task asserts before saving. The times
// are either the model's own figures or clock differences measured here, depending on the route
// taken.
struct FitOutcome {
  fk::NdArray preds;
  double time_fit = 0, time_predict = 0;
};

// Parameters that aren't a dict and an absent name both give null, so callers can pass the result
// on without checking.
Value param_or_none(const Value& params, const char* name) {
  return params.is_dict() ? params.get(Value(name), Value()) : Value();
}

// The number the final model's fault injection compares with its
// probability: a rerun (its `reduce_count` above 0) draws afresh.
double final_model_fault_draw(const ValueMap& kw) {
  const Value* tries = kw.find(Value("reduce_count"));
  // A missing or non-integer `reduce_count` counts as 0, like a first run.
  return core::fault_injection_draw(tries != nullptr && tries->is_int() ? tries->as_int() : 0);
}

// There are two routes. When `is_vaz_model()` holds, the model gets the validation rows for early
// stopping and leaves its predictions in `model.preds`; any other model is fitted on the training
// rows alone and predicts in a separate step. Both return predictions for `held_out`. From two
// classes up these are probabilities where this function asks for them itself, otherwise plain
// predictions.
FitOutcome fit_and_predict(models::MainModel& model, Inputs& in, ValueMap& kw, std::int64_t num_classes,
                           const std::string& data_path, const std::string& fold_path, bool in_process) {
  const auto& cfg = config::config();
  logging::print_debug(core::pyformat(msg::kTrainingModel, Value(model.class_name())));
  const Value& params = model.get_params();
  logging::print_debug(core::pyformat(msg::kTrainingParams, Value(core::py_str(params))));
  FitOutcome out;
  if (model.is_vaz_model()) {
    // Fault injection never ends the process that runs the whole fit.
    const double u = final_model_fault_draw(kw);
    if (cfg.get_double("prob_segfault_final_model") > u && !in_process) pools::segfault();
    const std::string data_uuid =
        stacking_data_uuid(data_path, fold_path, cfg.get_bool("enable_cache_final_pipeline"));
    if (cfg.get_bool("enable_cache_final_pipeline"))
      logging::print_debug(
          core::pyformat(msg::kCacheDataUuid, {Value(data_uuid), Value(data_path), Value(fold_path)}));
    models::FitArgs fa;
    fa.sample_weight = in.train_w;
    fa.eval_set = std::vector<models::EvalPair>{models::EvalPair{.X = in.valid_X, .y = in.valid_y}};
    if (in.valid_w) fa.sample_weight_eval_set = std::vector<fk::NdArray>{*in.valid_w};
    fa.early_stopping_rounds = param_or_none(params, "early_stopping_rounds");
    fa.early_stopping_threshold = param_or_none(params, "early_stopping_threshold");
    fa.early_stopping_limit = param_or_none(params, "early_stopping_limit");
    fa.eval_metric = param_or_none(params, "eval_metric");
    fa.verbose = cfg.get_int("debug_tvnmodel_level") >= 2;
    fa.predict_on_valid = true;
    // Needed only after sampling: otherwise the evaluation rows already are all the held-out rows.
    if (in.valid_sampled) fa.predict_another_valid = in.held_out;
    fa.kwargs = kw;
    // Added after the assignment above, which would otherwise overwrite it.
    fa.kwargs.set("data_uuid", data_uuid);
    // Only a fit through a feature pipeline predicts `predict_another_valid`;
    // without one it predicts the early-stopping rows.
    const bool through_pipeline = model.unfitted_pipeline_bytes.has_value();
    model.fit(in.train_X, in.train_y, std::move(fa));
    // Here the fit predicted just the sample. With 10000 held-out rows and 4000 sampled, `preds`
    // would have 4000 rows and fail the row check in the task, so predictions and prediction time
    // are replaced by those for the full set.
    if (in.valid_sampled && !through_pipeline) {
      const double t = now_seconds();
      model.preds = num_classes >= 2 ? model.predict_proba(in.held_out) : model.predict(in.held_out);
      model.time_predict = now_seconds() - t;
    }
    VZ_ASSERT(model.preds.has_value(),
              core::pyformat("%s made no predictions of the held-out rows", Value(model.class_name())));
    out.preds = *model.preds;
    // The outcome has the predictions now; clearing them keeps the model from holding them when it
    // is saved.
    model.preds.reset();
    out.time_fit = model.time_fit;
    out.time_predict = model.time_predict;
    return out;
  }
  const double t1 = now_seconds();
  logging::print_debug(core::pyformat("NOTE: Ensemble base model %s not passing early stopping frame.",
                                      Value(model.class_name())));
  models::FitArgs fa;
  fa.sample_weight = in.train_w;
  model.fit(in.train_X, in.train_y, std::move(fa));
  out.time_fit = now_seconds() - t1;
  const double t2 = now_seconds();
  out.preds = num_classes >= 2 ? model.predict_proba(in.held_out) : model.predict(in.held_out);
  out.time_predict = now_seconds() - t2;
  return out;
}

// The tree model a LightGBM fit that failed on text encoding is retried as.
std::unique_ptr<models::MainModel> replacement_model(const models::MainModel& failed,
                                                     const std::optional<std::string>& unfitted_bytes) {
  // A failed model without a parameter dict starts from an empty one. The settings below come
  // after the merge, so they win over the failed model's booster, GPU count and tree method.
  Value alt = core::dict_merge(Value::dict(), failed.params.is_dict() ? failed.params : Value::dict());
  alt.as_dict().set("booster", "gbtree");
  alt.as_dict().set("n_gpus", Value(0));
  alt.as_dict().set("tree_method", "hist");
  // The tree model needs the class count among its parameters.
  if (!alt.as_dict().contains(Value("num_classes")) && !failed.num_classes.is_null())
    alt.as_dict().set("num_classes", failed.num_classes);
  auto m = models::make_model("XGBoostModel", failed.context, std::nullopt, failed.transformed_features,
                              alt.as_dict());
  // Set again after construction, so that the parameters are exactly `alt`, whatever the factory
  // made of them.
  m->params = alt;
  m->num_classes = failed.num_classes;
  m->labels = failed.labels;
  m->unfitted_pipeline_bytes = unfitted_bytes;
  return m;
}

// An unset list of names counts as 0, the same as an empty one.
std::int64_t size_or_zero(const models::Names& n) {
  return n ? static_cast<std::int64_t>(n->size()) : 0;
}

Value doubles_value(const std::vector<double>& v) {
  Value::List l;
  for (const double d : v) l.emplace_back(d);
  return Value::list(std::move(l));
}

Value texts_value(const std::vector<std::string>& v) {
  Value::List l;
  for (const auto& s : v) l.emplace_back(s);
  return Value::list(std::move(l));
}

}  // namespace

std::string importance_debug_text(const models::FullImportance& imp) {
  return models::psql_text(models::DumpTable::from_frame(imp.to_frame()));
}

// Carries one task from its keyword arguments to its result files and returns a list of two: the
// task's key and the path of its record. Errors in loading, fitting or checking leave as
// exceptions, before a predictions file is written.
Value build_cv_model_stacking_subprocess(const pools::TaskCall& call) {
  logging::show_process_level();
  const double t0 = now_seconds();
  // Arguments that aren't a dict become an empty map, so the first required text below raises a
  // TypeError.
  ValueMap kw = call.kwargs.is_dict() ? call.kwargs.as_dict() : ValueMap{};
  const std::string data_path = text(kw, "data_path"), fold_path = text(kw, "fold_path"),
                    model_path = text(kw, "model_path"), preds_path = text(kw, "preds_path"),
                    target = text(kw, "target");
  const std::optional<std::string> weight_column = optional_kwarg_text(kw, "weight_column");
  const Value& nc = entry(kw, "num_classes");
  // A null class count means 1, which selects plain predictions over probabilities; a missing key
  // raises instead.
  const std::int64_t num_classes = nc.is_null() ? 1 : nc.as_int();
  const Value* mw = kw.find(Value("max_workers"));
  const double parent_max_workers = mw && mw->is_number() ? mw->as_double() : 1.0;
  const Value* ip = kw.find(Value("_in_process"));
  const bool in_process = ip != nullptr && ip->truthy();
  // Erased so that this flag doesn't travel on to the model's fit, which receives the rest of
  // `kw`.
  kw.erase(Value("_in_process"));
  const auto& cfg = config::config();

  const int threads =
      base_learner_threads(pools::current_thread_budget(), host::max_threads(), parent_max_workers,
                           static_cast<int>(cfg.get_int("min_dt_threads_final_munging")));
  // Scoped to the task: a task run in the caller's own process (the in-process
  // pool) leaves the caller's thread counts as they were.
  const pools::ThreadBudget budget(pools::ThreadShare{threads});
  logging::print_debug(
      core::pyformat(msg::kFramekitThreads, Value(static_cast<std::int64_t>(fk::get_nthreads()))));

  auto context = worker_context(kw);
  std::shared_ptr<models::MainModel> model;
  std::optional<std::string> unfitted_bytes;
  FitOutcome fit;
  Inputs in;
  // At most two trials. The inputs are loaded in each one, so the second doesn't depend on frames
  // a failed fit has handled; if rows are sampled, it draws a new sample.
  for (int trial = 0; trial < 2; ++trial) {
    kw.set("fit_model", true);
    if (trial == 0) {
      model = experiment::load_model_file(model_path, context);
      // Kept from the moment of loading, so that a replacement gets the pipeline as it was before
      // the failed fit.
      unfitted_bytes = model->unfitted_pipeline_bytes;
    }
    // Stays false while the inputs load, so a failure there is raised at once and isn't taken for
    // the fitting error that allows a second trial.
    bool params_read = false;
    try {
      in = load_inputs(data_path, fold_path, target, weight_column, t0);
      params_read = true;
      fit = fit_and_predict(*model, in, kw, num_classes, data_path, fold_path, in_process);
      // The key must come off on each way out of a trial: here after success, and in both handlers
      // below.
      kw.erase(Value("fit_model"));
      break;
    } catch (const std::exception& e) {
      kw.erase(Value("fit_model"));
      const bool lightgbm = params_read && param_or_none(model->params, "booster") == Value("lightgbm");
      // A second trial needs all three: this is the first one, the booster is lightgbm, and the
      // error text contains the needle. Anything else is rethrown unchanged.
      if (trial != 0 || !lightgbm ||
          std::string_view(e.what()).find(msg::kRetryNeedle) == std::string_view::npos)
        throw;
      model = replacement_model(*model, unfitted_bytes);
    } catch (...) {
      kw.erase(Value("fit_model"));
      throw;
    }
  }
  logging::print_debug(core::pyformat(msg::kTimingFit, Value(fit.time_fit)));
  logging::print_debug(core::pyformat(msg::kTimingPredict, Value(fit.time_predict)));
  // The path must be unused, so that predictions of an earlier run are neither overwritten nor
  // mistaken for these.
  VZ_ASSERT(!fs::exists(preds_path), "");
  VZ_ASSERT(
      fit.preds.rows() == in.held_out.nrows(),
      core::pyformat(msg::kWrongNumPredictions, {Value(static_cast<std::int64_t>(fit.preds.rows())),
                                                 Value(static_cast<std::int64_t>(in.held_out.nrows()))}));

  // Summary numbers.
  BaseLearnerRecord rec;
  rec.len_orig = size_or_zero(model->orig_feature_names());
  if (model->is_vaz_model() || model->feature_names_fitted)
    rec.len_fit = size_or_zero(model->feature_names_fit());
  // If the model has just one of the two counts, it stands in for the other: a tree limit of 120
  // and no iterations give 120 for both, and 40 iterations without a limit give 40 for both. With
  // neither, the record keeps its defaults.
  if (model->best_ntree_limit) rec.best_ntrees = *model->best_ntree_limit;
  if (model->best_iterations) {
    rec.best_iterations = *model->best_iterations;
    if (!model->best_ntree_limit) rec.best_ntrees = rec.best_iterations;
  } else if (model->best_ntree_limit) {
    rec.best_iterations = *model->best_ntree_limit;
  }
  logging::print_debug(
      core::pyformat(msg::kTreesAndIterations, {Value(rec.best_ntrees), Value(rec.best_iterations)}));

  // Importance over the fitted features.
  ImportanceFile imp;
  if (model->feature_names_fitted || model->is_vaz_model()) {
    std::vector<std::string> columns;
    // The target and weight column are left out, so they aren't ranked as features. Without fitted
    // names the list stays empty.
    if (model->feature_names_fitted)
      for (const auto& c : *model->feature_names_fitted)
        if (c != target && (!weight_column || c != *weight_column)) columns.push_back(c);
    models::VarimpOptions o;
    // Caps the trees passed to the importance step: 350 best trees become 200, while 80 stay 80.
    o.n_trees = std::min<std::int64_t>(rec.best_ntrees, 200);
    o.how_many_per_level = 14;
    o.how_many_depth0 = 10000;
    o.drop_frac = 1e-7;
    o.from_depth = 0;
    o.to_depth = 7;
    imp.table = models::calc_varimp(*model, context, columns, o).full;
    // Tells `collect_importance_and_glm` that there is a table to read; the file is saved either
    // way, because that function loads it for each pair.
    imp.present = true;
    if (cfg.get_bool("debug_print")) logging::print_splitbyline_debug(importance_debug_text(imp.table));
  }
  const double save0 = now_seconds();
  model->save_only_bytes_model();
  rec.model_str = model->class_name();
  // Failing to release the GPU is only logged, so a finished fit isn't lost over it.
  try {
    model->free_gpu();
  } catch (const std::exception&) {
    logging::print_debug(core::pyformat(msg::kFailedReleaseGpu, Value(model->repr())));
  }
  const bool has_pipeline = model->fitted_pipeline_bytes.has_value();
  // The fitted pipeline is live only while it predicts: its class is read
  // from its bytes otherwise.
  if (model->pipeline)
    rec.target_transformer_class = model->pipeline->target_transformer_class();
  else if (has_pipeline)
    rec.target_transformer_class =
        models::load_pipeline(*model->fitted_pipeline_bytes)->target_transformer_class();
  // Falls back to an empty dict, so the second item of the feature file is a dict even when there
  // is no fitted pipeline.
  const Value full_feature_desc =
      has_pipeline && model->full_feature_desc.is_dict() ? model->full_feature_desc : Value::dict();
  // Every input column the model was fitted on, whether its pipeline reads
  // it or not; the fold's columns for a model that kept none.
  std::vector<std::string> original_features;
  if (model->orig_feature_names())
    original_features = *model->orig_feature_names();
  else
    original_features = in.train_X.names();
  // The two linear-model files are written independently, each only when the model has the numbers
  // for it. The later collection treats a pair as linear only if it finds both.
  if (model->is_vaz_model()) {
    if (const auto coef = model->coef())
      storage::save_obj(doubles_value(*coef), preds_path + std::string(names::kGlmCoefsSuffix));
    // A reference into the model, so it has to be used before the model is released below.
    const Value& sc = model->scaler;
    if (sc.is_dict() && sc.as_dict().contains(Value("mean_")) && sc.as_dict().contains(Value("scale_")) &&
        sc.as_dict().contains(Value("var_")))
      storage::save_obj(
          Value::tuple({sc.get(Value("mean_")), sc.get(Value("scale_")), sc.get(Value("var_"))}),
          preds_path + std::string(names::kGlmScalersSuffix));
  }
  rec.pipe_time = model->pipe_time;
  rec.pipe_fit_time = model->pipe_fit_time;
  rec.time_predict = fit.time_predict;
  // Writes the fitted model over the file it was loaded from. What is still needed from the model
  // is already in `rec` or in locals, because the next line gives up the task's hold on it.
  experiment::save_model_file(*model, model_path);
  model.reset();
  storage::save_obj(models::ndarray_to_value(fit.preds), preds_path);
  storage::save_obj(imp, preds_path + std::string(names::kImpSuffix));
  // The order matters: `collect_importance_and_glm` takes the first item as the feature names and
  // the second as their descriptions.
  storage::save_obj(Value::tuple({texts_value(original_features), full_feature_desc}),
                    preds_path + std::string(names::kFeatSuffix));
  const double save1 = now_seconds();
  logging::print_debug(core::pyformat(msg::kTimingSaving, Value(save1 - save0)));
  // Counts from the task's start, so it includes loading and saving, but not the writing of the
  // record itself.
  rec.total_time = save1 - t0;
  const Value key = entry(kw, "key");
  const std::string ret_path = preds_path + logging::uuid4_text().substr(0, names::kResultSuffixLength);
  // Written last, so once this file exists the model, predictions, importance and feature files
  // have been saved. The random suffix keeps records of repeated runs apart.
  storage::save_obj(rec.to_value(), ret_path);
  return Value::list({key, Value(ret_path)});
}

namespace {

constexpr pools::TaskEntry kStackingTasks[] = {
    VZ_TASK(kBaseLearnerTask, build_cv_model_stacking_subprocess),
};

}  // namespace

// The entry isn't registered at start-up by itself; that happens when this is called.
void register_stacking_tasks() {
  pools::register_tasks(kStackingTasks);
}

}  // namespace vennelcore::ensemble
