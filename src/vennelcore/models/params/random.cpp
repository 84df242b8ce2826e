/*
 * Builds one random parameter map for a booster family. The main function first fills a frame with
 * candidate lists, narrowed by accuracy, data shape, memory and settings, without drawing
 * anything. It then runs the steps chosen by the booster name, which draw from those lists and
 * write into the frame's map. The steps share the frame and read what earlier ones left there, so
 * their order is part of the result. A final pass reconciles tree size limits with the growth
 * policy and cleans the map up.
 */
#include "vennelcore/models/params/random.h"

#include <algorithm>
#include <string>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/models/base/seams.h"
#include "vennelcore/models/messages.h"
#include "vennelcore/models/params/clean_up.h"
#include "vennelcore/models/params/pick.h"
#include "vennelcore/models/params/random_steps.h"

namespace vennelcore::models {

namespace detail {

// With get_best passed as false the "max" has no effect, so this takes a numeric draw even when
// the caller asked for best values.
Value RandomFrame::pick(const Value::List& list) {
  return get_one(list, false, "max", rng);
}

// In best mode a known best type consumes no draw, so the generator stands at a different position
// afterwards than in random mode.
Value RandomFrame::pick_best(const Value::List& list, const char* best_type) {
  return get_one(list, args.get_best, best_type, rng);
}

// Sampled keys overwrite what the step has already set, which is why the steps call this last. A
// key whose candidate list is empty is not sampled and keeps its earlier value.
void RandomFrame::merge_tuning_list(const char* setting_key) {
  const Value sample = parameter_sample(dict_setting(setting_key), rng);
  for (const auto& [k, v] : sample.as_dict()) params.set(k, v);
}

}  // namespace detail

namespace {

double required(const std::optional<double>& v, const char* op) {
  if (!v) throw TypeError(pyformat(messages::kNoneCompare, Value(op)));
  return *v;
}

Value::List keep(const Value::List& in, const auto& pred) {
  Value::List out;
  for (const Value& v : in)
    if (pred(v)) out.push_back(v);
  return out;
}

// Erases the first match and does nothing when the value is absent; the depth lists it is used on
// hold no duplicates.
void remove_value(Value::List& list, std::int64_t v) {
  const auto it =
      std::find_if(list.begin(), list.end(), [&](const Value& x) { return py_equal(x, Value(v)); });
  if (it != list.end()) list.erase(it);
}

}  // namespace

// The list grows with depth, and repeated zeros keep "no gamma" likely. Depth 8 gives {0, 0,
// 0.001, 0.01, 0, 0.1}, so three of six entries are zero. Above 10 the depth itself becomes a
// candidate.
Value::List gamma_list_map(const Value& depth) {
  const double d = depth.as_double();
  Value::List out = {0, 0, 0.001};
  if (d <= 4) return out;
  out.emplace_back(0.01);
  if (d <= 6) return out;
  out.insert(out.end(), {0, 0.1});
  if (d <= 8) return out;
  out.insert(out.end(), {0, 1});
  if (d <= 9) return out;
  out.emplace_back(10);
  if (d <= 10) return out;
  out.push_back(depth);
  return out;
}

std::int64_t max_leaves_map(const Value& depth) {
  return pow2(depth);
}

Value get_random_specialparams(const RandomParamsArgs& a, ParamRandom& rng) {
  detail::RandomFrame f{.args = a, .rng = rng};

  // Both checks must come before the division by the column count below.
  if (!a.train_shape) throw TypeError(messages::kNotSubscriptable);
  const auto rows = static_cast<double>(a.train_shape->first);
  const auto cols = static_cast<double>(a.train_shape->second);
  if (a.train_shape->second == 0) throw ZeroDivisionError(messages::kFloatDivisionByZero);
  const double large = 0.1 * setting("statistical_threshold_data_size_large").as_double() / cols;

  f.grow_policy_list = {"depthwise", "depthwise", "lossguide", "lossguide", "lossguide"};
  f.colsample_bytree_list = {0.2, 0.3, 0.35, 0.4, 0.45, 0.5, 0.55, 0.6, 0.65, 0.7, 0.8, 0.9};
  f.subsample_list = {0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1};
  f.scale_pos_weight_list = {1.0};

  // The candidates are capped at 5 and 10: a ratio of 4 gives {0, 2, 4}, a ratio of 20 gives {0,
  // 5, 10}. A missing ratio counts as balanced.
  if (a.imbalance_ratio && *a.imbalance_ratio > 3) {
    const double r = *a.imbalance_ratio;
    f.max_delta_step_list = {0.0, r / 2.0 < 5 ? Value(r / 2.0) : Value(5),
                             r / 1.0 < 10 ? Value(r) : Value(10)};
  } else {
    f.max_delta_step_list = {0.0};
  }

  const double acc = required(a.accuracy, ">=");
  if (acc >= 7)
    f.max_depth_list = {3, 4, 5, 6, 7, 8, 9, 10};
  else if (acc >= 5)
    f.max_depth_list = {3, 4, 5, 6, 7, 8, 9};
  else if (acc >= 3)
    f.max_depth_list = {3, 4, 5, 6, 7, 8};
  else
    f.max_depth_list = {3, 4, 5, 6};
  f.max_depth_bound = max_depth_bound(a.params_orig);
  f.max_depth_list = keep(f.max_depth_list, [&](const Value& d) { return !py_less(f.max_depth_bound, d); });

  f.max_bin_list = {256};
  // Each matching line overwrites the one before, so the highest threshold reached wins and the
  // order must stay ascending. Accuracy 6 ends at {256}, accuracy 7 at {64, 128, 256}.
  if (acc >= 1) f.max_bin_list = {64};
  if (acc >= 3) f.max_bin_list = {128};
  if (acc >= 5) f.max_bin_list = {256};
  if (acc >= 7) f.max_bin_list = {64, 128, 256};
  if (acc >= 8) f.max_bin_list = {64, 128, 256, 512};
  if (acc >= 10) f.max_bin_list = {64, 128, 256, 512, 1024};
  const Value max_max_bin = setting("max_max_bin");
  f.max_bin_list = keep(f.max_bin_list, [&](const Value& b) { return !py_less(max_max_bin, b); });

  const double mem_ratio =
      static_cast<double>(available_memory()) / setting("scale_mem_for_max_bin").as_double();
  // Memory can loosen the column thresholds below but not tighten them: a ratio of 2 moves the
  // 32-bin limit from 1000 to 2000 columns, while a ratio under 1 counts as 1.
  const double scale_mem = mem_ratio > 1 ? mem_ratio : 1.0;
  if (f.max_bin_list.empty()) f.max_bin_list = {max_max_bin};

  const double ncol = required(a.ncol_effective, ">=");
  // A negative limit means no column-based cap. With scale_mem 1, 600 columns give a limit of 64.
  double bin_limit = -1;
  if (ncol >= 1000 * scale_mem)
    bin_limit = 32;
  else if (ncol >= 500 * scale_mem)
    bin_limit = 64;
  else if (ncol >= 250 * scale_mem)
    bin_limit = 128;
  else if (ncol >= 125 * scale_mem)
    bin_limit = 256;
  if (bin_limit > 0)
    f.max_bin_list = keep(f.max_bin_list, [&](const Value& b) { return b.as_double() <= bin_limit; });
  // The lower bound is applied after the column limit and wins over it: if nothing is left,
  // min_max_bin is used even when it exceeds bin_limit.
  const Value min_max_bin = setting("min_max_bin");
  f.max_bin_list = keep(f.max_bin_list, [&](const Value& b) { return !py_less(b, min_max_bin); });
  if (f.max_bin_list.empty()) f.max_bin_list = {min_max_bin};

  const double data_cells = rows * cols;
  if (data_cells >= 5 * large) remove_value(f.max_depth_list, 10);
  if (data_cells >= 10 * large) remove_value(f.max_depth_list, 9);

  const bool small = data_cells < 100 * setting("statistical_threshold_data_size_small").as_double();
  if (small || a.time_series)
    f.lr_list = {0.01, 0.02, 0.05, 0.1};
  else
    f.lr_list = {0.01, 0.025, 0.05, 0.1, 0.15, 0.2, 0.25, 0.5};
  const Value min_lr = setting("min_learning_rate");
  const Value max_lr = setting("max_learning_rate");
  // A missing ensemble level is treated as level 0, which yields min_learning_rate_final.
  const Value lr_final = get_learning_rate_final(a.ensemble_level.value_or(0));
  // Rates must lie between the larger of min_lr and lr_final and max_lr, both ends included. If
  // none does, max_lr becomes the sole candidate.
  f.lr_list = keep(f.lr_list, [&](const Value& x) {
    return !py_less(x, min_lr) && !py_less(max_lr, x) && !py_less(x, lr_final);
  });
  if (f.lr_list.empty()) f.lr_list = {max_lr};

  f.reg_lambda_list = {0, 0.1, 0.5, 1.0, 2.0, 5.0, 10.0};
  f.reg_alpha_list = {0, 0.1, 0.5, 1.0, 2.0, 5.0, 10.0};
  f.sample_type_list = {"uniform", "weighted"};
  f.normalize_type_list = {"tree", "forest"};
  f.rate_drop_list = {0.01, 0.05, 0.1, 0.2};
  f.max_drop_list = {50, 100, 200};
  f.skip_drop_list = {0.4, 0.5, 0.6};
  const Value enable_rf = setting("enable_rf");
  if (enable_rf == Value("off"))
    f.boosting_type_list = {"gbdt", "dart"};
  else if (enable_rf == Value("only"))
    f.boosting_type_list = {"rf"};
  else
    f.boosting_type_list = {"gbdt", "dart", "rf"};

  const std::string& b = a.booster;
  f.params.set("booster", b);
  // The order matters: the LightGBM boosting step rescales max_depth_list before the shape step
  // picks from it, and the LightGBM and DART steps run after the shape step has set policy, depth
  // and leaves.
  if (b == "gblinear" || b == "gbtree" || b == "dart") detail::tree_metric_step(f);
  if (b == "lightgbm") detail::lightgbm_boosting_step(f);
  if (b == "gbtree" || b == "dart" || b == "lightgbm") detail::tree_shape_step(f);
  if (b == "lightgbm") detail::lightgbm_step(f);
  if (b == "dart") detail::dart_step(f);
  if (b == "gblinear") detail::gblinear_step(f);
  if (b == "tensorflow") detail::tensorflow_step(f);
  if (b == "rulefit") detail::rulefit_step(f);
  if (b == "ftrl") detail::ftrl_step(f);

  Value& params = f.params;
  // Runs after the tuning lists are merged, since a sample may have changed the policy or a size
  // limit. It clears the limit that the final policy does not use.
  if (setting("params_tune_grow_policy_simple_trees").truthy() && params.contains("grow_policy")) {
    if (params.get("grow_policy") == Value("depthwise")) params.set("max_leaves", 0);
    if (params.get("grow_policy") == Value("lossguide")) params.set("max_depth", 0);
  }
  clean_up_specialparams(params);
  return params;
}

}  // namespace vennelcore::models
