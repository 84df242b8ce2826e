/*
 * Estimates the memory one XGBoost fit takes and turns it into a feature limit: the memory at
 * hand, less the cost of the rows, divided by the cost of one feature. Host figures arrive through
 * the callbacks of MemoryHostFacts, so the arithmetic itself does not query the host. The two
 * other entry points only prepare arguments and end in xgboost_direct_memory_estimate. On GPUs a
 * usage-model search may replace the formula's count. install_memory_estimate connects the
 * estimate to the feature reduction and registers the search's worker task.
 */
#include "vennelcore/models/xgboost/memory_estimate.h"

#include <cmath>
#include <limits>

#include "vennelcore/config/config.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/gpu/counts.h"
#include "vennelcore/host/facts.h"
#include "vennelcore/host/limits.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/models/training/feature_reduction.h"
#include "vennelcore/models/xgboost/memory_usage_model.h"
#include "vennelcore/models/xgboost/messages.h"
#include "vennelcore/pools/guards.h"
#include "vennelcore/pools/onetask.h"

namespace vennelcore::models {

namespace msg = xgb_messages;

namespace {

constexpr double kGiB = 1073741824.0;

// Python's int() of a real, held in an int64 (saturated far beyond any count).
std::int64_t int_part(double v) {
  // Casting NaN to an integer is undefined in C++, so it is refused here; an infinity is caught by
  // the two bounds below.
  if (std::isnan(v)) throw ValueError("cannot convert float NaN to integer");
  const double t = std::trunc(v);
  // The bounds lie just inside the int64 range (about 9.22e18), because casting a double beyond
  // that range is undefined. Between them the fraction is cut toward zero: -2.7 gives -2.
  if (t >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (t <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(t);
}

// The two-value tuple usage_search_task takes apart by position: rows first, then columns.
Value shape_value(const MemoryShape& s) {
  return Value::tuple({Value(s.first), Value(s.second)});
}

bool is_tree_booster(const Value& b) {
  return b == Value("gbtree") || b == Value("dart") || b == Value("lightgbm");
}

}  // namespace

// Each fact is a callback, so the host is asked when an estimate needs the figure and not when
// this struct is built.
MemoryHostFacts live_memory_host_facts() {
  MemoryHostFacts f;
  f.max_workers = [](bool disable_gpus) {
    return static_cast<std::int64_t>(host::get_max_workers(disable_gpus));
  };
  f.gpus_per_model = [](const std::string& booster) {
    return static_cast<std::int64_t>(gpu::get_num_gpus_per_model(booster));
  };
  f.gpus_per_experiment = [] { return static_cast<std::int64_t>(gpu::get_num_gpus_per_experiment()); };
  f.totalmem_gpus = [] { return static_cast<double>(config::load_time().totalmem_gpus); };
  f.total_memory = [] { return static_cast<double>(host::get_vm_available_and_total().second); };
  // Three nulls are a valid answer: the direct estimate then keeps its own count.
  f.usage_search = [](const Value& args) -> Value {
    // A process holding either library could not run the search; the
    // formula's count stands there.
    if (pools::xgboost_or_lightgbm_already_imported()) return UsageSearchResult{}.to_value();
    pools::OnetaskArgs a;
    a.func = kUsageSearchTask;
    a.args = args;
    a.stalled_time_ref = config::config().get_double("stalled_time_ref");
    return pools::call_subprocess_onetask(std::move(a));
  };
  return f;
}

// Worked GPU example: 1,000,000 rows, no validation data, depth 8, 256 bins, two classes, one GPU
// of 16 GiB, one worker. The overhead is 1 GiB, which leaves 16,106,127,360 bytes. A feature costs
// 2 * 2^11 * 256 + 14 * 1,000,000 = 15,048,576 bytes and the rows cost 44,000,000, so 1067
// features fit before nfeatures_max_factor is applied.
MemoryEstimate xgboost_direct_memory_estimate(const DirectEstimateArgs& a, const MemoryHostFacts& facts) {
  // Rows to predict come from the validation shape, else from the largest fold, else the training
  // rows stand in for them.
  const double n_rows = static_cast<double>(a.train_df_shape.first);
  double n_rows_preds = n_rows;
  if (a.valid_df_shape)
    n_rows_preds = static_cast<double>(a.valid_df_shape->first);
  else if (a.max_fold_valid_rows)
    n_rows_preds = static_cast<double>(*a.max_fold_valid_rows);

  Value max_depth = a.max_depth, max_bin = a.max_bin;
  const bool has_param = !a.param.is_null();
  const Value booster = has_param ? a.param.get("booster") : Value("gbtree");
  // The max_depth and max_bin arguments count only without a parameter map; with one, each branch
  // below overwrites both.
  if (!has_param) {
    if (max_depth.is_null()) max_depth = 8;
    if (max_bin.is_null()) max_bin = 256;
  } else if (is_tree_booster(booster)) {
    const Value* depth = a.param.find("max_depth");
    if (depth && !depth->is_null() && depth->as_double() != 0) {
      max_depth = *depth;
    } else {
      // With no depth limit the leaves give an equivalent depth: 64 leaves count as depth log2(64)
      // = 6. Zero or fewer leaves have no usable logarithm.
      const Value leaves = a.param.get("max_leaves");
      if (!leaves.is_number() || leaves.as_double() <= 0)
        throw ValueError(pyformat(msg::kNoLogarithm, leaves));
      max_depth = std::log2(leaves.as_double());
    }
    max_bin = a.param.get("max_bin", Value(256));
    // A map that names the entry without a value (a replacement family's
    // map) bins as the library does by default.
    if (max_bin.is_null()) max_bin = 256;
  } else {
    // These fixed values still matter although the costs become 1 further down: on the CPU the
    // depth enters the overhead that is taken off the total memory.
    max_depth = 4;
    max_bin = 128;
  }
  const double depth = max_depth.as_double(), bins = max_bin.as_double();
  // One and two classes count once; from three on the tree cost grows with the classes, so 5
  // classes give a factor of 5.
  const double class_factor = a.num_classes > 2 ? static_cast<double>(a.num_classes) : 1.0;
  // At least one worker, since a count of 0 would wipe out the whole per-feature cost on the CPU.
  const double max_workers =
      static_cast<double>(std::max<std::int64_t>(1, facts.max_workers(a.disable_gpus)));
  // Used by the CPU branch alone: depth 8 with two classes gives 256 * 32 = 8192 bytes.
  const double per_tree_overhead = std::pow(2.0, depth) * class_factor * 32;
  double per_row_overhead = 44;
  std::optional<std::int64_t> from_pickle;
  std::optional<double> usage;

  double overhead = 0, actual_total_mem = 0, per_feature_overhead = 0;
  if (!a.disable_gpus && facts.gpus_per_model("gbtree") > 0) {
    const double ndups = static_cast<double>(facts.gpus_per_experiment());
    // One GiB is set aside for each GPU of the experiment.
    overhead = kGiB * ndups;
    actual_total_mem = facts.totalmem_gpus() - overhead;
    per_feature_overhead = 2 * std::pow(2.0, depth + 3) * bins * class_factor * ndups +
                           (2 * n_rows + 12 * n_rows_preds) * max_workers;
    if (config::config().get_bool("xgb_memory_pickled_estimate")) {
      // The order of these six values is a contract with usage_search_task, which reads them by
      // position.
      const Value answer =
          facts.usage_search(Value::tuple({shape_value(a.train_df_shape), Value(a.num_classes),
                                           Value(int_part(n_rows_preds)), max_depth, max_bin, a.param}));
      if (!answer.is_sequence() || answer.size() != 3)
        throw ValueError(pyformat(msg::kUsageAnswer, Value(py_repr(answer))));
      // The first value is the feature count and the second the predicted memory; each one
      // replaces the formula's figure only when it is present. The third is not used here.
      if (!answer.at(0).is_null()) from_pickle = answer.at(0).as_int();
      if (!answer.at(1).is_null()) usage = answer.at(1).as_double();
    }
  } else {
    const double num_trees = 1;
    overhead = num_trees * per_tree_overhead * max_workers;
    // Only a quarter of what the overhead leaves is counted for a CPU fit: about 16 GiB on a host
    // with 64 GiB.
    actual_total_mem = static_cast<double>(int_part(facts.total_memory() - overhead)) * 0.25;
    per_feature_overhead = (2 * n_rows + 12 * n_rows_preds) * max_workers;
  }
  double xgboost_memory_usage =
      usage ? *usage
            : per_feature_overhead * static_cast<double>(a.train_df_shape.second) + per_row_overhead * n_rows;
  // For other boosters the limit becomes roughly the memory figure less the row count, so it
  // hardly restricts: 1e9 bytes and 1000 rows give 999,999,000. actual_total_mem keeps the value
  // computed above.
  if (has_param && !is_tree_booster(booster)) {
    overhead = per_feature_overhead = per_row_overhead = xgboost_memory_usage = 1;
  }
  // Reached on the CPU when there are neither training rows nor rows to predict; a floating-point
  // division would not raise an error by itself.
  if (per_feature_overhead == 0) throw ZeroDivisionError(msg::kFloatDivisionByZero);
  const std::int64_t estimate =
      int_part((actual_total_mem - per_row_overhead * n_rows) / per_feature_overhead);
  // The search's count wins over the formula, and the configured factor below scales whichever was
  // taken.
  std::int64_t nfeatures_max = from_pickle.value_or(estimate);
  logging::print_debug(pyformat(msg::kNfeaturesMax, Value(nfeatures_max), Value(estimate),
                                Value(from_pickle ? py_str(Value(*from_pickle)) : std::string("None")),
                                Value(xgboost_memory_usage)));
  nfeatures_max =
      int_part(static_cast<double>(nfeatures_max) * config::config().get_double("nfeatures_max_factor"));
  MemoryEstimate out;
  out.actual_total_mem = actual_total_mem;
  out.nfeatures_min = 1;
  // A row cost above the available memory makes the count negative, so the result is held at one
  // feature or more.
  out.nfeatures_max = std::max<std::int64_t>(out.nfeatures_min, nfeatures_max);
  out.overhead = overhead;
  out.per_feature_overhead = per_feature_overhead;
  out.per_row_overhead = per_row_overhead;
  out.xgboost_memory_usage = xgboost_memory_usage;
  return out;
}

MemoryEstimate xgboost_memory_estimate(bool disable_gpus, MemoryShape train_df_shape,
                                       std::optional<MemoryShape> valid_df_shape, std::int64_t num_classes,
                                       std::optional<std::int64_t> max_fold_valid_rows,
                                       const Value& max_depth, const Value& max_bin, const Value& param,
                                       const MemoryHostFacts& facts) {
  // The deeper tree is planned on a copy, so the caller's map keeps its own depth and leaves.
  Value copy = param.deep_copy();
  if (param.is_null()) throw ValueError(msg::kExpectParam);
  const Value depth = copy.get("max_depth");
  if (!(depth.is_number() && depth.as_double() == 0)) {
    // Depth 6 is costed as 7. At depth 0, 64 leaves become 128, which the direct estimate reads as
    // depth 7 instead of 6, so both routes add one level.
    copy.set("max_depth", depth.is_integral() ? Value(depth.as_int() + 1) : Value(depth.as_double() + 1));
  } else {
    const Value leaves = copy.get("max_leaves");
    // Zero leaves stay as they are, and a tree booster then gets the ValueError of the direct
    // estimate.
    if (!(leaves.is_number() && leaves.as_double() == 0))
      copy.set("max_leaves",
               leaves.is_integral() ? Value(leaves.as_int() * 2) : Value(leaves.as_double() * 2));
  }
  return xgboost_direct_memory_estimate({.disable_gpus = disable_gpus,
                                         .train_df_shape = train_df_shape,
                                         .valid_df_shape = valid_df_shape,
                                         .num_classes = num_classes,
                                         .max_fold_valid_rows = max_fold_valid_rows,
                                         .max_depth = max_depth,
                                         .max_bin = max_bin,
                                         .param = copy},
                                        facts);
}

MemoryEstimate xgboost_direct_memory_estimate_alt(MemoryShape train_df_shape,
                                                  std::optional<MemoryShape> valid_df_shape,
                                                  const Value& model_params, const MemoryHostFacts& facts) {
  // Zero or a negative "n_gpus" selects the CPU costs.
  const bool disable_gpus = !(model_params.get("n_gpus").as_double() > 0);
  std::int64_t num_classes = 1;
  // A null "num_classes" is treated like a missing one and falls through to "classes".
  if (const Value* n = model_params.find("num_classes"); n && !n->is_null())
    num_classes = n->as_int();
  else if (const Value* c = model_params.find("classes"); c && !c->is_null())
    num_classes = c->as_int();
  return xgboost_direct_memory_estimate({.disable_gpus = disable_gpus,
                                         .train_df_shape = train_df_shape,
                                         .valid_df_shape = valid_df_shape,
                                         .num_classes = num_classes,
                                         .param = model_params},
                                        facts);
}

void install_memory_estimate() {
  // Registered here so that the one-task worker can find the search by its task name.
  register_usage_search_task();
  set_nfeatures_max_estimator(
      [](const utils::DataShape& train, const std::optional<utils::DataShape>& valid, const Value& params) {
        std::optional<MemoryShape> v;
        if (valid) v = MemoryShape{valid->first, valid->second};
        // The facts are left to their default argument, which is evaluated anew at each call, so
        // every estimate uses the live host.
        return xgboost_direct_memory_estimate_alt({train.first, train.second}, v, params).nfeatures_max;
      });
}

}  // namespace vennelcore::models
