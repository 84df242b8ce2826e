/*
 * Finds how many columns a planned fit can have before its predicted GPU memory reaches one GPU's
 * share. Each trial count becomes a planned row, then features in the model's own column order,
 * then one prediction. The search first grows the count and then extrapolates or bisects. The
 * model comes from a process-wide loader that has to be set beforehand; without a model the result
 * is empty and the caller's formula stands. A registered task wraps the search so that it can run
 * in a worker process.
 */
#include "vennelcore/models/xgboost/memory_usage_model.h"

#include <cmath>
#include <mutex>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/models/xgboost/messages.h"
#include "vennelcore/pools/guards.h"
#include "vennelcore/pools/task_registry.h"

namespace vennelcore::models {

namespace fk = framekit;
namespace msg = xgb_messages;

namespace {

// A function-local static is built on first use, so setting the loader during static
// initialisation works as well. The hook below is to be touched only while this mutex is held.
std::mutex& loader_mutex() {
  static std::mutex mu;
  return mu;
}
GpuUsageModelLoader& loader_hook() {
  static GpuUsageModelLoader fn;
  return fn;
}

Value text_or_none(const std::optional<std::int64_t>& v) {
  return v ? Value(py_str(Value(*v))) : Value("None");
}

// args: (train_df_shape, num_classes, n_rows_preds, max_depth, max_bin, param).
Value usage_search_task(const pools::TaskCall& call) {
  const Value& a = call.args;
  const Value& shape = a.at(0);
  return max_features_from_pickled_model({shape.at(0).as_int(), shape.at(1).as_int()}, a.at(1).as_int(),
                                         a.at(2).as_int(), a.at(3), a.at(4), a.at(5))
      .to_value();
}

constexpr pools::TaskEntry kUsageTasks[] = {VZ_TASK(kUsageSearchTask, usage_search_task)};

}  // namespace

// A search copies the loader before using it, so a replacement takes effect from the next search
// on.
void set_gpu_usage_model_loader(GpuUsageModelLoader loader) {
  std::lock_guard lock(loader_mutex());
  loader_hook() = std::move(loader);
}

// The order matters, not just the names, since the model receives a bare row of numbers. The
// second list also has "rows" and places "depth" and "f4" near its end.
const std::vector<std::string>& usage_model_columns(std::int64_t typ) {
  static const std::vector<std::string> depthwise = {
      "columns", "depth", "f1",         "f2",      "f3",       "f4",          "f5",
      "f6",      "ftot",  "iterations", "max_bin", "nclasses", "nfeatures1a", "nfeatures2a"};
  static const std::vector<std::string> lossguide = {
      "columns", "f1",       "f2",          "f3",   "f5",    "f6", "ftot",       "iterations",
      "max_bin", "nclasses", "nfeatures1a", "rows", "depth", "f4", "nfeatures2a"};
  if (typ == 1) return depthwise;
  if (typ == 2) return lossguide;
  throw ValueError(pyformat(msg::kNoSuchType, Value(typ)));
}

// Absent fields become nulls, but the tuple has three entries in every case, as the direct
// estimate requires.
Value UsageSearchResult::to_value() const {
  return Value::tuple({cols ? Value(*cols) : Value(), estimate ? Value(*estimate) : Value(),
                       per_gpu_memory ? Value(*per_gpu_memory) : Value()});
}

double get_xgboost_memory_preds(std::optional<std::int64_t> typ, const GpuUsageModel* model,
                                std::int64_t rows, std::int64_t cols, std::int64_t classes,
                                std::int64_t rows_preds, const Value& depth, const Value& bins,
                                const Value& param, const GpuMemoryFacts& facts) {
  const fk::Frame planned = memory_data_gen({rows, cols}, classes, rows_preds, depth, bins, param, facts);
  fk::Frame df = memory_feature_gen({.df = &planned, .type = typ});
  // These three were needed by the row filter but are not model inputs.
  df.delete_column(std::string_view("algo"));
  df.delete_column(std::string_view("n_gpus"));
  df.delete_column(std::string_view("max_gpu_memory_usage"));
  const std::vector<std::string>& wanted = usage_model_columns(typ.value_or(0));
  df = df.select(std::span<const std::string>(wanted));
  VZ_ASSERT(df.names() == wanted, msg::kColumnsDontMatch);
  VZ_ASSERT(model != nullptr, msg::kModelWasNone);
  // The filter removed the planned row, for example because its grow policy does not fit the type.
  if (df.nrows() == 0) throw IndexError(msg::kNoUsagePrediction);
  std::vector<float> row;
  for (std::size_t j = 0; j < df.ncols(); ++j)
    row.push_back(static_cast<float>(df.column(static_cast<std::int64_t>(j)).get(0).as_double()));
  return model->predict(row);
}

// Returns the empty result when the search does not apply: incomplete parameters, another tree
// method, more or fewer GPUs than one, the setting switched off, or no model to be had.
UsageSearchResult max_features_from_pickled_model(std::pair<std::int64_t, std::int64_t> train_df_shape,
                                                  std::int64_t num_classes, std::int64_t n_rows_preds,
                                                  const Value& max_depth, const Value& max_bin,
                                                  const Value& param, const GpuMemoryFacts& facts) {
  if (!param.is_dict() || !param.contains("tree_method") || !param.contains("grow_policy") ||
      !param.contains("n_gpus"))
    return {};
  if (param.get("tree_method") != Value("gpu_hist") || param.get("n_gpus") != Value(1)) return {};
  if (!config::config().get_bool("xgb_memory_pickled_estimate")) return {};
  // The search must run in a process that has loaded neither library, which is why
  // live_memory_host_facts sends it to a worker.
  VZ_ASSERT(!pools::lightgbm_already_imported(), msg::kLightgbmInSysModules);
  VZ_ASSERT(!pools::xgboost_already_imported(), msg::kXgboostInSysModules);

  std::optional<std::int64_t> typ;
  std::shared_ptr<const GpuUsageModel> model;
  const Value policy = param.get("grow_policy");
  if (policy == Value("depthwise") || policy == Value("lossguide")) {
    typ = policy == Value("depthwise") ? 1 : 2;
    GpuUsageModelLoader loader;
    {
      // The loader is copied under the lock and called after it is released, so a slow load does
      // not block others and a loader may itself set a new one.
      std::lock_guard lock(loader_mutex());
      loader = loader_hook();
    }
    try {
      model = loader ? loader(*typ) : nullptr;
    } catch (const std::exception&) {
      // A loader that throws is treated like one without a model, so the estimate goes on with the
      // formula.
      model = nullptr;
    }
    if (!model) return {};
  }

  const std::int64_t g = facts.gpus_per_experiment();
  if (g == 0) throw ZeroDivisionError(msg::kFloatDivisionByZero);
  const double budget = facts.totalmem_gpus() / static_cast<double>(g);
  std::int64_t cols = 1, ncols_min = 1;
  std::optional<std::int64_t> ncols_max;
  const double fraction = 1.0, rtol = 0.1;
  std::int64_t iter_findmax = 0, iter_bisect = 0;
  constexpr std::int64_t max_iter_findmax = 20, max_iter_bisect = 20;
  double estimate = 0, error = 0;
  const auto five = [&] {
    return std::vector<Value>{Value(iter_findmax), Value(iter_bisect), Value(error), text_or_none(ncols_max),
                              Value(py_str(Value(cols)))};
  };
  const auto log5 = [&](const char* fmt) {
    const auto v = five();
    logging::print_debug(pyformat(fmt, v[0], v[1], v[2], v[3], v[4]));
  };
  while (true) {
    estimate = get_xgboost_memory_preds(typ, model.get(), train_df_shape.first, cols, num_classes,
                                        n_rows_preds, max_depth, max_bin, param, facts);
    error = estimate - budget;
    logging::print_debug(pyformat(msg::kUsageLoop, Value(iter_findmax), Value(iter_bisect), Value(error),
                                  text_or_none(ncols_max), Value(cols), Value(estimate)));
    if (!ncols_max && error < 0) {
      // The count doubles from 1, so this stop is reached at 2^21 = 2,097,152 columns, still under
      // budget.
      if (iter_findmax > max_iter_findmax) {
        log5(msg::kRanOutOfMax);
        break;
      }
      // Above 30 percent of the budget the rest is extrapolated in proportion. With 1024 columns
      // predicted at 4 GiB and a budget of 10 GiB, the result is 2560 columns, and the budget
      // itself is reported as the estimate without another prediction.
      if (estimate > 0.3 * budget) {
        log5(msg::kRanOutOfMaxMem);
        cols = static_cast<std::int64_t>(static_cast<double>(cols) * budget / estimate);
        estimate = budget;
        break;
      }
      // The cols + 1 term guarantees progress if fraction is ever set so small that the product
      // rounds back to the same count.
      cols = std::max(cols + 1, static_cast<std::int64_t>((1 + fraction) * static_cast<double>(cols)));
      ++iter_findmax;
      continue;
    }
    // The lower bound stays 1 through the growth, so the bisection starts
    // from 1, not from the last count that fitted while growing.
    if (!ncols_max) ncols_max = cols;
    // The error is measured against the sum of both figures: 12 GiB for a budget of 10 gives 2 /
    // 22 = 0.09 and is accepted. The tiny constant prevents a division by zero.
    const double norm = 1e-16 + std::abs(estimate) + std::abs(budget);
    // Within the tolerance the count stands, also a little above the budget.
    if (std::abs(error) / norm < rtol) break;
    if (error < 0) {
      ncols_min = cols;
    } else {
      ncols_max = cols;
    }
    // Rounds down, so bounds of 1 and 1024 give 512. Once the bounds are neighbours the lower one
    // repeats, and the step limit is what ends the loop.
    cols = static_cast<std::int64_t>(0.5 * static_cast<double>(ncols_min + *ncols_max));
    ++iter_bisect;
    log5(msg::kBisectStep);
    // Out of steps: the new midpoint, with the estimate of the count before it.
    if (iter_bisect > max_iter_bisect) {
      log5(msg::kRanOutOfBisect);
      break;
    }
  }
  return {.cols = cols, .estimate = estimate, .per_gpu_memory = budget};
}

void register_usage_search_task() {
  pools::register_tasks(kUsageTasks);
}

}  // namespace vennelcore::models
