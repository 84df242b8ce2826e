/*
 * Fits one model on a frame that still contains its target and weight columns, and predicts with a
 * fitted model. fit_model cuts those columns out into float32 arrays, runs up to two attempts and
 * puts the weights back at the end. A failed first attempt may switch both the caller's parameters
 * and the model's own to the CPU before the second. Both public functions run their bodies inside
 * a trace call that is given the directory alone from the keywords.
 */
#include "vennelcore/models/training/fit_model.h"

#include <chrono>
#include <exception>

#include "framekit/matrix/to_matrix.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/models/training/messages.h"
#include "vennelcore/process/wrappers.h"
#include "vennelcore/system/proctitle.h"

namespace vennelcore::models {

namespace fk = framekit;
namespace msg = training_messages;

namespace {

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void check_consistency(const fk::Frame& frame) {
  if (frame.ncols() != frame.names().size())
    throw AssertionError(pyformat(msg::kColumnCountMismatch, static_cast<std::int64_t>(frame.ncols()),
                                  static_cast<std::int64_t>(frame.names().size())));
}

// An absent key yields null, but null parameters throw. The calls sit inside the attempt's try
// block, so that error passes through the same retry handling as a failed fit.
Value param_entry(const Value& param, const char* key) {
  if (param.is_null()) throw TypeError(msg::kParamNull);
  return param.get(key, Value());
}

// A missing task, a value that is no object and an object of another type all count as not
// aborted.
bool task_aborted(const ValueMap& kwargs) {
  const Value* task = kwargs.find("task");
  if (!task || !task->is_object()) return false;
  // A task handle in the further keywords says whether the user aborted.
  auto* query = dynamic_cast<logging::TaskHandle*>(task->as_object().get());
  return query && query->is_aborted();
}

// The fit's own keywords: a further keyword of the same name would give the
// fit two values for it.
constexpr const char* kFitOwnKeywords[] = {"X",
                                           "y",
                                           "verbose",
                                           "sample_weight",
                                           "eval_set",
                                           "sample_weight_eval_set",
                                           "early_stopping_rounds",
                                           "early_stopping_threshold",
                                           "early_stopping_limit",
                                           "eval_metric"};

// The "fit_model" flag set by the retry loop is not among these names, so it passes through to the
// model.
void check_no_repeated_keyword(const ValueMap& kwargs) {
  for (const char* name : kFitOwnKeywords)
    if (kwargs.contains(name)) throw TypeError(pyformat(msg::kNameClash, Value(name)));
}

// The project's own errors carry a richer text than what(); the retry logic searches this text for
// known failures.
std::string error_text(const std::exception& e) {
  if (const auto* err = dynamic_cast<const Error*>(&e)) return err->py_str();
  return e.what();
}

std::string error_trace(const std::exception& e) {
  if (const auto* err = dynamic_cast<const Error*>(&e)) return err->stack_text() + err->traceback_line();
  return traceback_line_of(e);
}

// The values started as float32, so the way through double and back changes none of them.
fk::Frame one_column(const std::string& name, const fk::NdArray& values) {
  const std::vector<double> d = values.to_doubles();
  std::vector<float> f(d.begin(), d.end());
  return fk::Frame({fk::Column::from_vector(f)}, {name});
}

// The keywords a model step is traced with: its directory, where the call
// names one. The call's other keywords stay the model's.
ValueMap model_step_trace_kwargs(const ValueMap& kwargs) {
  ValueMap out;
  if (const Value* dir = kwargs.find(Value("tmp_dir")); dir && dir->is_string())
    out.set(Value("tmp_dir"), *dir);
  return out;
}

}  // namespace

fk::NdArray column_as_float32(const fk::Frame& frame, const std::string& name) {
  return fk::NdArray::from_vector(fk::to_matrix<float>(frame.select_one(name)));
}

namespace {

MainModel& fit_model_body(MainModel& model, Value& param, const std::string& target,
                          const std::optional<std::string>& weight_column, fk::Frame& train,
                          std::optional<fk::Frame>& valid, ValueMap kwargs) {
  check_consistency(train);
  // The target is read before its column is deleted, and the deletion keeps it from being used as
  // a feature. The weights follow the same order.
  const fk::NdArray y = column_as_float32(train, target);
  train.delete_column(target);
  std::optional<fk::NdArray> weights;
  if (weight_column) {
    weights = column_as_float32(train, *weight_column);
    train.delete_column(*weight_column);
  }
  check_consistency(train);
  std::optional<fk::NdArray> valid_y;
  std::optional<fk::NdArray> valid_w;
  // A validation frame may come without the target and then gives no evaluation pair. The weight
  // column has no such test: when one is named, it is read from the validation frame too.
  if (valid) {
    if (valid->has_column(target)) {
      valid_y = column_as_float32(*valid, target);
      valid->delete_column(target);
    }
    if (weight_column) {
      valid_w = column_as_float32(*valid, *weight_column);
      valid->delete_column(*weight_column);
    }
  }

  const double t0 = now_seconds();
  // The tracing puts the title of the call's entry back after a normal
  // return (and its failure title after a failure).
  system::set_proctitle(system::get_proctitle() + "-" + model.class_name());
  logging::print_debug(pyformat(msg::kTrainingModel, Value(model.class_name())));

  // Success leaves by break and the last failure by throw, so the code after the loop runs after a
  // successful fit only.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Set anew in each attempt because a failed one erases it. kwargs is this function's own copy,
    // so the caller's map does not see the flag.
    kwargs.set("fit_model", true);
    try {
      check_consistency(train);
      FitArgs args;
      // The arrays are copied into the arguments, not moved, since a second attempt needs them
      // again and the weights are put back into the frames after the loop.
      args.sample_weight = weights;
      if (valid && valid_y) args.eval_set = std::vector<EvalPair>{EvalPair{.X = *valid, .y = *valid_y}};
      if (valid_w) args.sample_weight_eval_set = std::vector<fk::NdArray>{*valid_w};
      args.early_stopping_rounds = param_entry(param, "early_stopping_rounds");
      args.early_stopping_threshold = param_entry(param, "early_stopping_threshold");
      args.early_stopping_limit = param_entry(param, "early_stopping_limit");
      args.eval_metric = param_entry(param, "eval_metric");
      args.verbose = config::config().get_int("debug_tvnmodel_level") >= 2;
      check_no_repeated_keyword(kwargs);
      args.kwargs = kwargs;
      model.fit(train, y, std::move(args));
      // Still inside the try block: a frame left inconsistent by the fit counts as a failed
      // attempt.
      check_consistency(train);
      kwargs.erase("fit_model");
      break;
    } catch (const std::exception& e) {
      logging::print_debug(error_text(e));
      logging::print_debug(error_trace(e));
      // The consistency check can throw after the fit itself has finished, so the flag is cleared
      // for every failure.
      model.fitted = false;
      // An aborted task must not start another fit, and hard_asserts makes the first failure
      // final.
      if ((task_aborted(kwargs)) || attempt == 1 || config::config().get_bool("hard_asserts")) {
        logging::print_debug(msg::kAllRetriesFailed);
        kwargs.erase("fit_model");
        throw;
      }
      const std::string text = error_text(e);
      // The two known failures are recognised by fragments of their text, and for gbtree alone.
      // Other errors are retried with unchanged parameters.
      if ((text.find("cut.size()") != std::string::npos || text.find("cbegin") != std::string::npos) &&
          param.get("booster") == Value("gbtree")) {
        // Both maps have to change: the model carries its own params into the next attempt, while
        // the caller's param is read after the fit, for example by fit_predict_imp to decide
        // whether prediction uses a GPU.
        param.set("n_gpus", 0);
        param.set("tree_method", "exact");
        model.params.set("n_gpus", 0);
        model.params.set("tree_method", "exact");
        logging::print_debug(pyformat(msg::kTryingAgainParam, param));
        logging::print_debug(pyformat(msg::kTryingAgainSelfParams, model.params));
      }
      kwargs.erase("fit_model");
    }
  }
  logging::print_debug(pyformat(msg::kTimingTrained, Value(model.class_name()), now_seconds() - t0));

  if (weight_column) {
    // Appended last, as float32, whatever position and type the column had before. A failure
    // thrown from the loop skips this step, so the frames then stay without it.
    train.cbind_inplace({one_column(*weight_column, *weights)});
    if (valid && valid_w) valid->cbind_inplace({one_column(*weight_column, *valid_w)});
  }
  return model;
}

}  // namespace

MainModel& fit_model(MainModel& model, Value& param, const std::string& target,
                     const std::optional<std::string>& weight_column, fk::Frame& train,
                     std::optional<fk::Frame>& valid, ValueMap kwargs) {
  // The trace events of the fits are sent by the search, one per trained
  // individual.
  const ValueMap trace_kwargs = model_step_trace_kwargs(kwargs);
  // The trace keywords are taken above because the lambda moves kwargs into the body; for the same
  // reason it can run once only.
  return process::trace_call("fit_model", trace_kwargs, [&]() -> MainModel& {
    return fit_model_body(model, param, target, weight_column, train, valid, std::move(kwargs));
  });
}

namespace {

fk::NdArray make_preds_body(MainModel& model, const fk::Frame& test, const ValueMap& kwargs) {
  const double t0 = now_seconds();
  // Any class count other than 1 leads to probabilities, so a two-class model goes through
  // predict_proba as well.
  const bool regression = model.num_classes == Value(1);
  fk::NdArray preds = regression ? model.predict(test, false, false, kwargs)
                                 : model.predict_proba(test, false, false, kwargs);
  logging::print_debug(pyformat(msg::kTimingPredicted, now_seconds() - t0));
  return preds;
}

}  // namespace

fk::NdArray make_preds(MainModel& model, const fk::Frame& test, const ValueMap& kwargs) {
  return process::trace_call("make_preds", model_step_trace_kwargs(kwargs),
                             [&] { return make_preds_body(model, test, kwargs); });
}

}  // namespace vennelcore::models
