/*
 * Fits a model, or predicts with one, by staging the inputs as files, running a pool job by name
 * and reading its output files back. The caller's side (fit_one, predict_one) and the worker's
 * side (the two tasks named after them) meet only in a positional tuple and a keyword map, so a
 * changed position must change on both sides together. Jobs find their functions through the table
 * handed over by register_final_tasks, which therefore has to run before a job is started. The
 * worker answers with paths and small facts, and the caller loads what it needs before deleting
 * the temporary files.
 */
#include "vennelcore/experiment/final/single_model.h"

#include <chrono>
#include <filesystem>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/experiment/final/messages.h"
#include "vennelcore/experiment/final/model_store.h"
#include "vennelcore/experiment/final/recheck.h"
#include "vennelcore/experiment/final/stall.h"
#include "vennelcore/experiment/final/test_scoring.h"
#include "vennelcore/gpu/counts.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/models/base/seams.h"
#include "vennelcore/pools/onetask.h"
#include "vennelcore/pools/task_registry.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/remove.h"

namespace vennelcore::experiment {

namespace fk = framekit;

namespace {

// Only differences of two readings are used, and only as durations in log text; no control flow
// depends on them.
double now_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Without a working directory in the context the name is relative to the process's current
// directory. Only the name is made here; the file appears when something is written to it.
std::string temp_path(const system::RundriverRuntimeContext& ctx, std::string_view prefix) {
  return (std::filesystem::path(ctx.working_dir.value_or(".")) /
          (std::string(prefix) + logging::uuid4_text()))
      .string();
}

// Arrays cross as frame files: one column for a flat array, one per
// column of a matrix; the task's answer says which.
void write_array(const fk::NdArray& a, const std::string& path) {
  storage::write_dataframe(fk::to_frame(a), path);
}

// The file cannot tell a flat array of n values from an n x 1 matrix, since both are stored as one
// column. The caller has to pass `flat` from what the writer knew.
fk::NdArray read_array(const std::string& path, bool flat) {
  const fk::Frame f = storage::open_dt(path);
  if (flat) return fk::column_to_ndarray(f.column(0));
  return fk::NdArray::from_frame(f);
}

// The fit's inputs other than its features: a path that names no file
// fails at once (FileNotFoundError), as an object load does, without the
// frame reader's retries.
fk::NdArray read_fit_array(const std::string& path) {
  storage::detail::require_regular_file(path);
  // Targets and weights are read as flat arrays, so only column 0 of the file is taken.
  return read_array(path, true);
}

// Used for the evaluation features; the training features are opened directly, without this check.
fk::Frame read_fit_frame(const std::string& path) {
  storage::detail::require_regular_file(path);
  return storage::open_dt(path);
}

// Null stands for an input that was not given; the worker tests for it before reading the file.
Value opt_path(const std::optional<std::string>& p) {
  return p ? Value(*p) : Value();
}

// Both counts must be positive. predict_one makes the same test and adds the setting
// `use_gpu_for_prediction` to it.
bool gpu_run() {
  return gpu::get_num_gpus_per_experiment() > 0 && models::get_num_gpus_per_model() > 0;
}

// Removes every "Model", searching again from the start after each removal, so one formed by
// joining the rest goes too: "FooModel" gives "Foo", and "MoModeldelX" becomes "ModelX" and then
// "X".
std::string model_name_of(std::string name) {
  for (std::size_t p; (p = name.find("Model")) != std::string::npos;) name.erase(p, 5);
  return name;
}

// Takes pointers to the callers' optionals, so a path reset because its input was absent is handed
// on as an empty optional.
void remove_all(std::initializer_list<const std::optional<std::string>*> paths) {
  // Every file goes even when one removal fails; the first failure is raised.
  std::exception_ptr first;
  for (const auto* p : paths) {
    try {
      storage::remove(*p);
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

// A missing key and a null value mean the same: that part of the context stays empty. A fit passes
// its separate context dictionary here, a prediction its whole keyword map.
std::shared_ptr<system::RundriverRuntimeContext> context_of(const ValueMap& kwargs) {
  // The worker's context: only the working directory and ids matter to a model.
  const Value* wd = kwargs.find(Value("_working_dir"));
  const Value* id = kwargs.find(Value("_experiment_id"));
  std::optional<std::string> working_dir, experiment_id;
  if (wd && !wd->is_null()) working_dir = wd->as_string();
  if (id && !id->is_null()) experiment_id = id->as_string();
  return system::RundriverRuntimeContext::make(working_dir, experiment_id, working_dir);
}

// Strips the transport keys so that they do not reach the model as keyword arguments. The map is
// taken by value, so the call's own map keeps them.
ValueMap model_kwargs(ValueMap kwargs) {
  kwargs.erase(Value("_working_dir"));
  kwargs.erase(Value("_experiment_id"));
  kwargs.erase(Value("_flat_y"));
  return kwargs;
}

// The tuple holds: 0 model path, 1 wrapper path, 2 features, 3 target, 4 weights or null, 5
// evaluation pair or null, 6 evaluation weights or null, 7 context dictionary. The file at
// position 0 is both input and output: the unfitted model is read from it and the fitted one is
// saved over it.
Value fit_one_subprocess(const pools::TaskCall& call) {
  const Value::List& p = call.args.as_sequence();
  const std::string model_path = p.at(0).as_string();
  const std::string model_wrap_path = p.at(1).as_string();
  // A call without a keyword dictionary counts as one with no keywords. The conditional yields a
  // temporary, whose life the reference extends to the end of the function.
  const ValueMap& kw = call.kwargs.is_dict() ? call.kwargs.as_dict() : ValueMap{};
  // The run-time context travels beside the seven paths, out of the fit's
  // keyword arguments.
  auto context = context_of(p.at(7).as_dict());
  std::shared_ptr<models::MainModel> model = load_model_file(model_path, context);
  const fk::Frame X = storage::open_dt(p.at(2).as_string());
  const fk::NdArray y = read_fit_array(p.at(3).as_string());
  models::FitArgs args;
  if (!p.at(4).is_null()) args.sample_weight = read_fit_array(p.at(4).as_string());
  if (!p.at(5).is_null()) {
    const Value::List& es = p.at(5).as_sequence();
    args.eval_set = std::vector<models::EvalPair>{
        models::EvalPair{read_fit_frame(es.at(0).as_string()), read_fit_array(es.at(1).as_string())}};
  }
  if (!p.at(6).is_null())
    args.sample_weight_eval_set = std::vector<fk::NdArray>{read_fit_array(p.at(6).as_string())};
  args.kwargs = model_kwargs(kw);
  // These three inputs have their own places in the tuple. The keyword is refused even when that
  // place is null, so it cannot be used to supply an input the request left out.
  for (const char* named : {"sample_weight", "eval_set", "sample_weight_eval_set"})
    if (args.kwargs.contains(Value(named)))
      throw TypeError(pyformat(final_msg::kFitKeywordTwice, Value(named)));
  // Holds the start time until the fit returns, then the elapsed seconds.
  double fit_time = now_seconds();
  model->fit(X, y, args);
  fit_time = now_seconds() - fit_time;
  // A fit that left no feature list or no iteration count is no result:
  // the line cannot be filled (TypeError) and nothing is written.
  if (!model->transformed_features) throw TypeError(std::string(final_msg::kNoFeatureCount));
  // The line is formatted before either save, so a failure here leaves the model file as the
  // caller stored it, still unfitted.
  const Value iterations = model->best_iterations ? Value(*model->best_iterations) : Value();
  const std::string result_str =
      pyformat(final_msg::kFitResult, Value(model_name_of(model->class_name())), iterations,
               Value(static_cast<std::int64_t>(model->transformed_features->size())), Value(fit_time));
  // Has to come before the reset below: both files are written from the same object, and
  // afterwards it no longer holds the library model.
  save_model_file(*model, model_path);
  // The wrapper is the same model without its live library model; what the
  // family keeps of it as bytes stays (the importance step rebuilds a
  // booster from them), and nothing is serialised anew for it.
  model->model = nullptr;
  save_model_file(*model, model_wrap_path);
  return Value::tuple({Value(model_path), Value(model_wrap_path), Value(result_str)});
}

// The tuple holds: 0 probabilities or not, 1 model type, 2 model path, 3 features, 4 where the
// predictions go. Position 1 is not read here; the caller uses the type for its log line. Unlike
// in a fit, the context travels inside the keyword map, so it is read from there and then
// stripped.
Value predict_one_subprocess(const pools::TaskCall& call) {
  const Value::List& p = call.args.as_sequence();
  const bool proba = p.at(0).as_bool();
  const std::string model_path = p.at(2).as_string();
  const std::string X_path = p.at(3).as_string();
  const std::string preds_path = p.at(4).as_string();
  const ValueMap& kw = call.kwargs.is_dict() ? call.kwargs.as_dict() : ValueMap{};
  std::shared_ptr<models::MainModel> model = load_model_file(model_path, context_of(kw));
  const fk::Frame X = storage::open_dt(X_path);
  const ValueMap mk = model_kwargs(kw);
  const fk::NdArray preds =
      proba ? model->predict_proba(X, false, false, mk) : model->predict(X, false, false, mk);
  write_array(preds, preds_path);
  // The second entry is the `flat` that read_array needs on the caller's side.
  return Value::tuple({Value(preds_path), Value(preds.ndim() == 1)});
}

// These names are the strings a job carries in `func`, so renaming one means changing its caller
// as well. "score_test_set_subprocess" leads to score_test_set_task, which unpacks the request,
// not to the function that bears the task's name.
constexpr pools::TaskEntry kFinalTasks[] = {
    VZ_TASK("fit_one_subprocess", fit_one_subprocess),
    VZ_TASK("predict_one_subprocess", predict_one_subprocess),
    VZ_TASK("score_test_set_subprocess", score_test_set_task),
    VZ_TASK("check_ret_subprocess", check_ret_task),
};

// Replaces entries of the same names in the caller's map. An absent directory or id is stored as
// null, which context_of reads back as absent.
ValueMap with_context(ValueMap kwargs, const system::RundriverRuntimeContext& ctx) {
  kwargs.set("_working_dir", ctx.working_dir ? Value(*ctx.working_dir) : Value());
  kwargs.set("_experiment_id", ctx.experiment_id ? Value(*ctx.experiment_id) : Value());
  return kwargs;
}

}  // namespace

void register_final_tasks() {
  pools::register_tasks(kFinalTasks);
}

// The caller's model object is not fitted: the worker fits the copy it loads from `model_path`,
// and the result refers to that file and to a wrapper loaded from a second one.
FitOneResult fit_one(const FitOneRequest& r) {
  VZ_ASSERT(r.context && r.model && r.X, "fit_one needs a context, a model and a frame");
  const auto& ctx = *r.context;
  // A given path is written twice, first with the unfitted model and then, by the worker, with the
  // fitted one. It is in no removal list below.
  const std::string model_path = r.fitted_model_path ? *r.fitted_model_path : temp_path(ctx, "fone_model_");
  const std::optional<std::string> model_wrap_path = temp_path(ctx, "fone_modelw_");
  const std::optional<std::string> XX_path = temp_path(ctx, "fone_X_");
  const std::optional<std::string> y_path = temp_path(ctx, "fone_y_");
  // The paths from here on are not const because each is reset when its input is absent; the
  // worker then gets null in its place.
  std::optional<std::string> w_path = temp_path(ctx, "fone_w_");
  std::optional<std::string> es_path = temp_path(ctx, "fone_es_");
  std::optional<std::string> esy_path = temp_path(ctx, "fone_esy_");
  std::optional<std::string> swes_path = temp_path(ctx, "fone_swes_");
  std::string result_str;
  try {
    save_model_file(*r.model, model_path);
    storage::write_dataframe(*r.X, *XX_path);
    const auto shape = r.X->shape();
    write_array(r.y, *y_path);
    if (r.w)
      write_array(*r.w, *w_path);
    else
      w_path.reset();
    Value es;
    // Both halves are needed: features without a target leave `es` null, and the worker fits
    // without an evaluation set.
    if (r.valid_X && r.valid_y) {
      storage::write_dataframe(*r.valid_X, *es_path);
      write_array(*r.valid_y, *esy_path);
      es = Value::tuple({Value(*es_path), Value(*esy_path)});
    } else {
      es_path.reset();
      esy_path.reset();
    }
    if (r.valid_X && r.valid_w)
      write_array(*r.valid_w, *swes_path);
    else
      swes_path.reset();
    pools::OnetaskArgs a;
    a.func = "fit_one_subprocess";
    // The order must match the positions that fit_one_subprocess reads.
    a.args = Value::tuple({Value(model_path), Value(*model_wrap_path), Value(*XX_path), Value(*y_path),
                           opt_path(w_path), es, opt_path(swes_path), Value::dict(with_context({}, ctx))});
    // Only the caller's keywords: an empty map stays empty, so the pool adds
    // no "uses_gpu" to it.
    a.kwargs = Value::dict(r.kwargs);
    a.use_gpus = gpu_run();
    // Only the training frame's cells count here, not those of the evaluation set.
    a.stalled_time_ref = onetask_stall_reference(static_cast<std::int64_t>(shape.first),
                                                 static_cast<std::int64_t>(shape.second));
    const Value out = pools::call_subprocess_onetask(std::move(a));
    // Only the text is taken from the answer; the two paths in it are the ones chosen above.
    result_str = out.as_sequence().at(2).as_string();
    logging::loggerinfo(r.logger, result_str);
  } catch (...) {
    // A removal failure is dropped here so that the rethrow below still raises the error that
    // ended the fit.
    try {
      // A wrapper file the worker wrote before the failure stays, as the model file does.
      remove_all({&XX_path, &y_path, &w_path, &es_path, &esy_path, &swes_path});
    } catch (...) {
    }
    throw;
  }
  // On success a removal failure is not dropped but reaches the caller.
  remove_all({&XX_path, &y_path, &w_path, &es_path, &esy_path, &swes_path});
  FitOneResult res{.model_path = model_path, .model_wrap = nullptr};
  try {
    // The wrapper gets the caller's own context, not the reduced one the worker built for itself.
    res.model_wrap = load_model_file(*model_wrap_path, r.context);
  } catch (...) {
    storage::remove(model_wrap_path);
    throw;
  }
  storage::remove(model_wrap_path);
  return res;
}

fk::NdArray predict_one(const std::shared_ptr<system::RundriverRuntimeContext>& context,
                        const logging::LoggerArg& logger, bool proba, const std::string& model_type,
                        const std::string& model_path, const std::variant<const fk::Frame*, std::string>& X,
                        ValueMap kwargs) {
  VZ_ASSERT(context != nullptr, "predict_one needs a context");
  const double t0 = now_seconds();
  const bool given_path = std::holds_alternative<std::string>(X);
  const std::optional<std::string> X_path =
      given_path ? std::get<std::string>(X) : temp_path(*context, "pone_X_");
  const std::optional<std::string> preds_path = temp_path(*context, "pone_preds_");
  // Only the file this call wrote is ours to remove.
  const std::optional<std::string> own_X = given_path ? std::nullopt : X_path;
  fk::NdArray preds;
  try {
    std::pair<std::size_t, std::size_t> shape;
    if (given_path) {
      // The frame is opened here only for its shape, which the stall reference needs; the worker
      // opens the file again by path.
      shape = storage::open_dt(*X_path).shape();
    } else {
      const fk::Frame* f = std::get<const fk::Frame*>(X);
      VZ_ASSERT(f != nullptr, "predict_one needs a frame");
      storage::write_dataframe(*f, *X_path);
      shape = f->shape();
    }
    const bool use_gpus = gpu::get_num_gpus_per_experiment() > 0 && models::get_num_gpus_per_model() > 0 &&
                          config::config().get_bool("use_gpu_for_prediction");
    pools::OnetaskArgs a;
    a.func = "predict_one_subprocess";
    a.args = Value::tuple(
        {Value(proba), Value(model_type), Value(model_path), Value(*X_path), Value(*preds_path)});
    a.kwargs = Value::dict(with_context(std::move(kwargs), *context));
    a.use_gpus = use_gpus;
    a.stalled_time_ref = onetask_stall_reference(static_cast<std::int64_t>(shape.first),
                                                 static_cast<std::int64_t>(shape.second));
    const Value out = pools::call_subprocess_onetask(std::move(a));
    // Has to happen before the removal below, which deletes the file being read.
    preds = read_array(out.as_sequence().at(0).as_string(), out.as_sequence().at(1).as_bool());
  } catch (...) {
    try {
      remove_all({&own_X, &preds_path});
    } catch (...) {
    }
    throw;
  }
  remove_all({&own_X, &preds_path});
  // The time covers writing the frame, the whole worker call, reading the result and the removals,
  // not the prediction alone.
  logging::loggerinfo(logger,
                      pyformat(final_msg::kPredictTime, Value(model_type), Value(now_seconds() - t0)));
  return preds;
}

}  // namespace vennelcore::experiment
