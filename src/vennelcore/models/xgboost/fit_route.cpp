// The booster families' shared fit route: the route rule, the coding of a
// text target, the reading of the fit routine's inputs and the worker fit.
#include "vennelcore/models/xgboost/fit_route.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/models/base/ndarray_value.h"
#include "vennelcore/models/xgboost/files.h"
#include "vennelcore/models/xgboost/messages.h"
#include "vennelcore/pools/dummypool.h"
#include "vennelcore/pools/guards.h"
#include "vennelcore/pools/job_pools.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"
#include "vennelcore/system/proctitle.h"

namespace vennelcore::models {

namespace fk = framekit;

namespace {

// A setting as a number, null when the configuration lacks it.
Value route_setting(std::string_view key) {
  const auto& cfg = config::config();
  return cfg.contains(key) ? cfg.get(key) : Value();
}

double route_number(const Value& v) { return v.is_number() ? v.as_double() : 0; }

// True division by a zero divisor fails as the language does: the text
// tells a whole dividend and divisor from a division involving a real.
void check_divisor(const Value& divisor, bool whole_dividend) {
  if (route_number(divisor) != 0) return;
  throw ZeroDivisionError(whole_dividend && !divisor.is_double() ? xgb_messages::kDivisionByZero
                                                                  : xgb_messages::kFloatDivisionByZero);
}

bool route_setting_on(std::string_view key, bool fallback) {
  const auto& cfg = config::config();
  return cfg.contains(key) ? cfg.get(key).truthy() : fallback;
}

std::optional<std::string> take_path(ValueMap& kw, const char* key) {
  std::optional<std::string> out;
  if (const Value* v = kw.find(key); v && !v->is_null()) out = v->as_string();
  kw.erase(key);
  return out;
}

Value route_names_value(const std::vector<std::string>& names) {
  Value::List out;
  for (const std::string& n : names) out.emplace_back(n);
  return Value::list(std::move(out));
}

fk::NdArray read_array(const std::string& path) {
  return ndarray_from_value(storage::load_obj<Value>(path));
}

}  // namespace

bool booster_work_in_process(const MainModel& model) {
  if (pools::xgboost_or_lightgbm_already_imported() && model.context->pid != ::getpid()) return true;
  return !config::config().get("xgb_in_subprocess").truthy();
}

fk::NdArray label_positions(const MainModel& model, const fk::NdArray& y) {
  if (y.dtype() != fk::DType::str) return y;
  if (!model.labels.is_sequence())
    throw ValueError(pyformat(xgb_messages::kTextTargetNoLabels, Value(model.class_name())));
  const Value::List& ls = model.labels.as_sequence();
  std::vector<double> out;
  out.reserve(y.size());
  for (std::size_t i = 0; i < y.size(); ++i) {
    const auto s = y.str_at(i);
    const auto it = s ? std::find(ls.begin(), ls.end(), Value(std::string(*s))) : ls.end();
    if (it == ls.end())
      throw ValueError(pyformat(xgb_messages::kUnseenLabel, s ? Value(std::string(*s)) : Value()));
    out.push_back(static_cast<double>(it - ls.begin()));
  }
  return fk::NdArray::from_vector(out);
}

FitArgs label_positions(const MainModel& model, const FitArgs& args) {
  FitArgs coded = args;
  if (coded.eval_set)
    for (EvalPair& p : *coded.eval_set) p.y = label_positions(model, p.y);
  return coded;
}

WorkerFitLimits worker_fit_limits(double cells, bool wrapper_stall) {
  const Value trigger_ref = route_setting("trigger_subprocess_catch_rows_times_columns");
  const Value cells_ref = route_setting("stalled_time_nrowscols_ref");
  const Value time_ref = route_setting("stalled_time_ref");
  // The wrapper's limit multiplies by the reference cells and divides by the
  // reference time; the pool's divides by the one and multiplies by the other.
  // The cell count is whole; the divisions are checked in the order they run
  // (the reference time only where the wrapper's limit is asked for).
  check_divisor(trigger_ref, true);
  if (wrapper_stall) check_divisor(time_ref, !cells_ref.is_double());
  check_divisor(cells_ref, true);
  const double tr = route_number(trigger_ref), cr = route_number(cells_ref), tm = route_number(time_ref);
  return {.trigger_size = cells / tr,
          .wrapper_stall = wrapper_stall ? cells * cr / tm : 0.0,
          .pool_stall = cells / cr * tm};
}

BoosterFitInputs take_fit_paths(ValueMap& kw, const char* missing_paths) {
  BoosterFitInputs in;
  in.model_path = take_path(kw, "model_path");
  in.XX_path = take_path(kw, "XX_path");
  in.y_path = take_path(kw, "y_path");
  in.w_path = take_path(kw, "w_path");
  in.valid_X_path = take_path(kw, "valid_X_path");
  in.valid_y_path = take_path(kw, "valid_y_path");
  in.valid_w_path = take_path(kw, "valid_w_path");
  // The model's own class count is the one the fit uses.
  kw.erase("num_classes");
  if (!in.model_path || !in.XX_path || !in.y_path) throw ValueError(missing_paths);
  return in;
}

void check_eval_columns(const std::vector<std::string>& valid_names,
                        const std::vector<std::string>& fitted_names) {
  const std::set<std::string> vs(valid_names.begin(), valid_names.end()),
      ts(fitted_names.begin(), fitted_names.end());
  if (vs == ts) return;
  Value::List only_valid, only_train;
  for (const auto& n : vs)
    if (!ts.count(n)) only_valid.emplace_back(n);
  for (const auto& n : ts)
    if (!vs.count(n)) only_train.emplace_back(n);
  throw AssertionError(pyformat(xgb_messages::kFitColNamesMismatch, route_names_value(valid_names),
                                route_names_value(fitted_names), Value::list(std::move(only_valid)),
                                Value::list(std::move(only_train))));
}

std::int64_t reduce_count_of(const ValueMap& kwargs) {
  const Value* n = kwargs.find("reduce_count");
  return n && !n->is_null() ? n->as_int() : 0;
}

BoosterFitData read_fit_data(BoosterFitInputs in, const ValueMap& kwargs, const FitDataTexts& texts) {
  BoosterFitData d;
  if (in.XX_path) {
    logging::print_debug(texts.before_read_dataframe);
    d.X = storage::open_dt(*in.XX_path);
    logging::print_debug(texts.before_load_obj);
    d.y = read_array(in.y_path.value());
  } else {
    d.X = in.X.value();
    d.y = in.y.value();
  }
  const Value shape = Value::tuple(
      {Value(static_cast<std::int64_t>(d.X.nrows())), Value(static_cast<std::int64_t>(d.X.ncols()))});
  logging::print_debug(pyformat(xgb_messages::kDataShape, std::vector<Value>{shape}));

  if (texts.before_eval_set_assign) logging::print_debug(texts.before_eval_set_assign);
  d.eval_set = std::move(in.eval_set);
  d.sample_weight_eval_set = std::move(in.sample_weight_eval_set);
  if (in.valid_X_path && in.valid_y_path) {
    if (d.eval_set) throw RuntimeError(xgb_messages::kEvalSetNotNone);
    d.eval_set = std::vector<EvalPair>{
        EvalPair{.X = storage::open_dt(*in.valid_X_path), .y = read_array(*in.valid_y_path)}};
    if (in.valid_w_path) d.sample_weight_eval_set = std::vector<fk::NdArray>{read_array(*in.valid_w_path)};
    if (!kwargs.contains("early_stopping_rounds")) {
      if (texts.missing_rounds_asserts) throw AssertionError(xgb_messages::kPassEarlyStoppingRounds);
      throw Exception(xgb_messages::kPassEarlyStoppingRounds);
    }
  }
  d.sample_weight = in.sample_weight;
  if (in.w_path) {
    logging::print_debug(texts.before_load_obj_w);
    d.sample_weight = read_array(*in.w_path);
  }
  return d;
}

void fit_in_worker(MainModel& model, const fk::Frame& X, const fk::NdArray& y, const FitArgs& args,
                   ValueMap kw, const std::string& title_at_entry, const WorkerFit& family) {
  const std::string cls = model.class_name();
  // The title shows the fit from here on; it comes back to the title at
  // entry only when the fit succeeded.
  system::set_proctitle(title_at_entry + pyformat(xgb_messages::kFitSubTitle, Value(cls)));
  if (family.check_library) family.check_library();
  const std::string model_path = handoff_path(model, "model_");
  const std::string XX_path = handoff_path(model, "X_");
  const std::string y_path = handoff_path(model, "y_");
  const std::string w_path = handoff_path(model, "w_");
  const std::string valid_X_path = handoff_path(model, "validX_");
  const std::string valid_y_path = handoff_path(model, "validy_");
  const std::string valid_w_path = handoff_path(model, "validw_");
  std::vector<std::string> files{model_path, XX_path, y_path, w_path};
  if (args.eval_set) files.insert(files.end(), {valid_X_path, valid_y_path, valid_w_path});
  std::optional<StateBackup> backup;
  bool restored = false;
  // On every way out: the state back when it is not yet, then the files
  // (a missing one is no error). A failed restore goes on in place of what
  // the clean-up handles, and the files stay.
  const auto clean_up = [&] {
    if (!restored && backup) model.restore_state(StateBackup(*backup));
    for (const std::string& p : files) {
      std::error_code ec;
      std::filesystem::remove(p, ec);
    }
  };
  try {
    // Storage's writers create the hand-off files private to the owner.
    storage::save_obj(family.model_file_seed, model_path);
    storage::write_dataframe(X, XX_path);
    storage::save_obj(ndarray_to_value(y), y_path);
    if (args.sample_weight) {
      storage::save_obj(ndarray_to_value(*args.sample_weight), w_path);
      kw.set("w_path", w_path);
    } else {
      kw.set("w_path", Value());
    }
    kw.erase("eval_set");
    kw.erase("sample_weight_eval_set");
    if (args.eval_set) {
      logging::print_debug(xgb_messages::kEarlyStoppingEnabled);
      const EvalPair& first = args.eval_set->at(0);
      if (args.sample_weight_eval_set) {
        kw.set("valid_w_path", valid_w_path);
        storage::save_obj(ndarray_to_value(args.sample_weight_eval_set->at(0)), valid_w_path);
      }
      storage::write_dataframe(first.X, valid_X_path);
      storage::save_obj(ndarray_to_value(first.y), valid_y_path);
      kw.set("valid_X_path", valid_X_path);
      kw.set("valid_y_path", valid_y_path);
    }
    kw.set("model_path", model_path);
    kw.set("XX_path", XX_path);
    kw.set("y_path", y_path);
    kw.set("num_classes", model.num_classes);
    kw.set("proc_type", "SUBPROCESS_FAIL_PROTECTION");
    kw.set("tmp_dir", model.context->working_dir ? Value(*model.context->working_dir) : Value());
    kw.set("experiment_id", model.experiment_id ? Value(*model.experiment_id) : Value());
    kw.set("description", family.description);
    kw.set("task", model.task);
    const WorkerFitLimits limits =
        worker_fit_limits(static_cast<double>(X.ncols()) * static_cast<double>(X.nrows()),
                          !family.task_stall_is_pool_stall);
    kw.set("trigger_size", limits.trigger_size);
    kw.set("stalled_time_ref", family.task_stall_is_pool_stall ? limits.pool_stall : limits.wrapper_stall);
    const double stall = limits.pool_stall;
    Value res = Value::list({Value()});
    pools::PoolArgs pa;
    pa.num_tasks = 1;
    // The one task's answer becomes out[0].
    pa.processor = pools::Processor{.name = "XGBoostModel.assign",
                                    .fn = [](Value out, const Value& r) { out.at(0) = r; }};
    pa.shutdown = true;
    pa.terminate = true;
    pa.kill = true;
    pa.stalled_time_ref = stall;
    std::unique_ptr<pools::mppool> pool;
    if (route_setting_on(family.dummy_pool_setting, false)) {
      pool = std::make_unique<pools::dummypool>(pa);
    } else {
      pools::JobPoolArgs ja;
      ja.num_tasks = 1;
      ja.processor = pa.processor;
      ja.shutdown = true;
      ja.terminate = true;
      ja.kill = true;
      ja.stalled_time_ref = stall;
      pool = pools::large_job_pool(ja);
    }
    backup = model.backup_and_clear_state();
    if (family.going_into_subprocess)
      logging::print_debug(pyformat(family.going_into_subprocess, Value(cls)));
    // The model travels in its cleared state; the pool encodes it at once,
    // so the view of this object never outlives the call.
    std::shared_ptr<MainModel> self(&model, [](MainModel*) {});
    // The task handle goes with the task: the pools give a worker a handle
    // that forwards to this one, so the wrapper's trace of the fit reaches it.
    ValueMap sent = crossable_kwargs(kw);
    sent.set("task", model.task);
    pool->submit_tryget({.function = "traced_func",
                         .out = res,
                         .args = Value::tuple({Value(family.task), Value(self)}),
                         .kwargs = Value::dict(std::move(sent))});
    pool->finish();
    // The restore works on a copy: when it fails, the backup is still held
    // and the clean-up restores from it once more.
    model.restore_state(StateBackup(*backup));
    restored = true;
    if (family.fit_sub_done_title)
      system::set_proctitle(title_at_entry + pyformat(family.fit_sub_done_title, Value(cls)));
    family.adopt(storage::load_obj<Value>(model_path));
  } catch (...) {
    clean_up();
    throw;
  }
  clean_up();
  system::set_proctitle(title_at_entry);
}

}  // namespace vennelcore::models
