// The tree-family steps of the random parameter draw: the imbalance metric,
// LightGBM's boosting type, the shared tree shape and regularisation, and
// the LightGBM-only and DART-only parameters.

#include <string>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/models/messages.h"
#include "vennelcore/models/params/clean_up.h"
#include "vennelcore/models/params/random_steps.h"
#include "vennelcore/models/params/values.h"

namespace vennelcore::models::detail {

namespace {

// Holds for imbalance in either direction; exactly 5.0 or 0.2 does not count, nor does a missing
// ratio.
bool strongly_imbalanced(const std::optional<double>& r) {
  return r && (*r > 5.0 || *r < 0.2);
}

// Fails with the error of a lookup on no value when there is no map, and otherwise returns a
// reference into the caller's arguments.
const Value& orig_map(const RandomFrame& f) {
  if (!f.args.params_orig.is_dict()) throw AttributeError(messages::kNoneNoGet);
  return f.args.params_orig;
}

template <std::size_t N>
Value::List objective_list(const std::array<std::string_view, N>& names) {
  Value::List out;
  for (const std::string_view n : names) out.emplace_back(n);
  return out;
}

// Matches when the objective contains `word` anywhere or equals one of the names, so
// "binary:logistic" belongs to the "binary" family. A missing or non-text objective matches
// nothing.
template <std::size_t N>
bool objective_family(const Value& orig, std::string_view word,
                      const std::array<std::string_view, N>& names) {
  const Value* obj = orig.find("objective");
  if (!obj || !obj->is_string()) return false;
  const std::string& o = obj->as_string();
  if (o.find(word) != std::string::npos) return true;
  for (const std::string_view n : names)
    if (o == n) return true;
  return false;
}

// Draws from the general generator rather than the numeric one behind RandomFrame::pick, so
// swapping the two changes both sequences. The list must not be empty.
Value general_pick(RandomFrame& f, const Value::List& list) {
  return list[static_cast<std::size_t>(f.rng.general_choice(static_cast<std::int64_t>(list.size())))];
}

}  // namespace

// Replaces the metric only if the old map used logloss on strongly imbalanced data; otherwise it
// sets nothing and takes no draw. Best mode gives "aucpr".
void tree_metric_step(RandomFrame& f) {
  const Value& orig = f.args.params_orig;
  if (strongly_imbalanced(f.args.imbalance_ratio) && orig.is_dict() && orig.contains("eval_metric") &&
      orig.get("eval_metric") == Value("logloss")) {
    f.params.set("eval_metric", f.pick_best({"aucpr", "logloss", "auc"}, "first"));
  }
}

void lightgbm_boosting_step(RandomFrame& f) {
  f.params.set("boosting_type", f.pick_best(f.boosting_type_list, "first"));
  if (f.params.get("boosting_type") == Value("rf")) {
    const double factor = setting("factor_rf").as_double();
    // Scaled depths are truncated and capped again, since scaling can push them past the bound
    // that the list already met. With a factor of 1.5, depth 7 becomes 10, or 8 when the bound is
    // 8.
    for (Value& d : f.max_depth_list) {
      const Value t(static_cast<std::int64_t>(d.as_double() * factor));
      d = py_less(t, f.max_depth_bound) ? t : f.max_depth_bound;
    }
  }
  f.params.set("rate_drop", f.pick(f.rate_drop_list));
  f.params.set("skip_drop", f.pick(f.skip_drop_list));
  f.params.set("max_drop", f.pick(f.max_drop_list));
}

// Depth is chosen early because the bin limit, the gamma candidates and the leaf count all derive
// from it.
void tree_shape_step(RandomFrame& f) {
  Value& p = f.params;
  p.set("learning_rate", f.pick(f.lr_list));
  const Value depth = f.pick_best(f.max_depth_list);
  p.set("max_depth", depth);
  const double d = depth.as_double();
  // Deeper trees get fewer bins: depth 10 limits {64, 128, 256} to {64}, while depth 8 leaves the
  // list alone.
  double limit = -1;
  if (d >= 12)
    limit = 32;
  else if (d >= 10)
    limit = 64;
  else if (d >= 9)
    limit = 128;
  if (limit > 0) {
    Value::List narrowed;
    for (const Value& b : f.max_bin_list)
      if (b.as_double() <= limit) narrowed.push_back(b);
    f.max_bin_list = std::move(narrowed);
  }
  // Narrowing can empty the list, and a pick needs at least one candidate.
  if (f.max_bin_list.empty()) f.max_bin_list = {setting("min_max_bin")};
  p.set("max_bin", f.pick_best(f.max_bin_list));
  p.set("grow_policy", f.pick(f.grow_policy_list));
  p.set("scale_pos_weight", f.pick(f.scale_pos_weight_list));
  p.set("max_delta_step", f.pick(f.max_delta_step_list));
  p.set("gamma", f.pick(gamma_list_map(depth)));
  p.set("colsample_bytree", f.pick(f.colsample_bytree_list));
  p.set("subsample", f.pick(f.subsample_list));
  const Value reg_lambda = f.pick(f.reg_lambda_list);
  p.set("reg_lambda", reg_lambda);
  // reg_alpha is drawn only when reg_lambda came out as 0, so this step does not set both above
  // zero. The number of draws therefore depends on the lambda picked.
  p.set("reg_alpha", reg_lambda.as_double() == 0 ? f.pick(f.reg_alpha_list) : Value(0.0));
  // One size limit is active and the other is 0. Depth 6 under lossguide becomes 64 leaves with
  // max_depth 0.
  if (p.get("grow_policy") == Value("lossguide")) {
    p.set("max_leaves", max_leaves_map(depth));
    p.set("max_depth", 0);
  } else {
    p.set("max_leaves", 0);
  }
}

void lightgbm_step(RandomFrame& f) {
  Value& p = f.params;
  // Needs the result of tree_shape_step. Under lossguide max_depth is already 0, so the leaf count
  // must come from max_leaves there.
  const Value leaves =
      p.get("grow_policy") == Value("lossguide") ? p.get("max_leaves") : Value(pow2(p.get("max_depth")));
  // Average rows per leaf if the tree is full: 10000 rows at depth 6 give 156.25, so
  // min_child_samples is offered up to 100. The floor of 1 keeps the candidate 1, so neither
  // filtered list can be empty.
  double per_leaf = static_cast<double>(f.args.train_shape->first) / leaves.as_double();
  if (!(per_leaf > 1)) per_leaf = 1;
  const auto filtered = [per_leaf](Value::List l) {
    Value::List out;
    for (const Value& v : l)
      if (v.as_double() <= per_leaf) out.push_back(v);
    return out;
  };
  p.set("subsample_freq", f.pick({1, 5, 10, 20}));
  p.set("min_child_samples", f.pick(filtered({1, 5, 10, 25, 50, 100, 200, 300})));
  p.set("min_data_in_bin", f.pick(filtered({1, 3, 5, 10})));
  if (strongly_imbalanced(f.args.imbalance_ratio))
    p.set("is_unbalance", general_pick(f, {true, false, false, false}));

  const Value& orig = orig_map(f);
  Value class_count;
  // A null or zero "num_classes" gives way to "num_class".
  if (const Value* nc = orig.find("num_classes"); nc && nc->truthy())
    class_count = *nc;
  else
    class_count = orig.get("num_class", Value());

  if (class_count == Value(1) || objective_family(orig, "linear", kLinearObjectives)) {
    const Value objective = general_pick(f, objective_list(kLinearObjectives));
    p.set("objective", objective);
    // These three objectives are also used as the metric; for the others this step writes no
    // metric.
    if (objective == Value("mape") || objective == Value("huber")) {
      p.set("metric", objective);
    } else if (objective == Value("fair")) {
      p.set("metric", objective);
      p.set("fair_c", f.pick_best({1.0, 0.1, 0.5, 0.9}, "first"));
    }
  }
  // Not an alternative to the block above: a linear objective with a class count of 2 runs both,
  // takes two general draws and ends with a binary objective.
  if (class_count == Value(2) || objective_family(orig, "binary", kBinaryObjectives)) {
    // Only the objective changes: a metric or fair_c of the regression
    // choice above stays.
    p.set("objective", general_pick(f, objective_list(kBinaryObjectives)));
  }
  f.merge_tuning_list("params_tune_lightgbm");
}

// The rate_drop candidates are the ones lightgbm_boosting_step uses, but here skip_drop and
// max_drop are not drawn.
void dart_step(RandomFrame& f) {
  f.params.set("sample_type", f.pick(f.sample_type_list));
  f.params.set("normalize_type", f.pick(f.normalize_type_list));
  f.params.set("rate_drop", f.pick(f.rate_drop_list));
  f.merge_tuning_list("params_tune_dart");
}

}  // namespace vennelcore::models::detail
