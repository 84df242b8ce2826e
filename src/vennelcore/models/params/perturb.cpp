/*
 * Mutates one parameter of a model's map, using a fresh random draw for the same booster as the
 * source of new values. The draw's keys are tried in random order until one differs and has an
 * effect for this booster; depth or leaves may then move one step from the old value, while other
 * keys take the drawn value. Switches of grow policy or boosting type also rewrite the depth and
 * leaves, working from a copy of the map made before any change.
 */
#include "vennelcore/models/params/perturb.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/models/messages.h"
#include "vennelcore/models/params/random.h"

namespace vennelcore::models {

namespace {

bool is_tree_booster(const Value& b) {
  return b == Value("gbtree") || b == Value("dart") || b == Value("lightgbm");
}

bool is_drop_key(const Value& k) {
  return k == Value("rate_drop") || k == Value("skip_drop") || k == Value("max_drop");
}

std::int64_t trunc_int(double v) {
  return static_cast<std::int64_t>(v);
}

// Throws for zero, negatives and NaN, so that no infinity or NaN reaches the integer casts of the
// callers.
double log2_checked(double v) {
  if (!(v > 0)) throw ValueError("math domain error");
  return std::log2(v);
}

void debug_line(const std::string& line) {
  if (setting("debug_evolve").truthy()) logging::print_debug(line);
}

}  // namespace

Value depth_tofrom_leaves(const Value& params_old, Value& params_new) {
  const Value old_policy = params_old.get("grow_policy");
  if (params_new.get("grow_policy") == Value("lossguide") && old_policy == Value("depthwise")) {
    params_new.set("max_leaves", pow2(params_old.get("max_depth")));
    params_new.set("max_depth", 0);
  }
  // The logarithm is truncated, so the new depth never allows more leaves than before: 100 leaves
  // give log2 of about 6.64, hence depth 6 and at most 64 leaves.
  if (old_policy == Value("lossguide") && params_new.get("grow_policy") == Value("depthwise")) {
    const double leaves = params_old.get("max_leaves").as_double();
    if (!(leaves > 0)) throw OverflowError("cannot convert float infinity to integer");
    params_new.set("max_depth", trunc_int(std::log2(leaves)));
    params_new.set("max_leaves", 0);
  }
  return params_new;
}

bool perturb_xgb_special_parms(Value& special_params, std::int64_t ncols, const Knob& accuracy,
                               const Knob& time_tolerance, const Knob& /*interpretability*/, bool time_series,
                               ParamRandom& rng) {
  const Value booster = special_params.get("booster");
  // A deep copy, because the switches further down need the old policy, type, depth and leaves
  // after special_params has begun to change.
  const Value orig = special_params.deep_copy();
  const Value draw = get_random_specialparams(
      {.get_best = false,
       .booster = booster.is_string() ? booster.as_string() : py_str(booster),
       .time_tolerance = time_tolerance,
       .accuracy = accuracy ? std::optional<double>(static_cast<double>(*accuracy)) : std::nullopt,
       .train_shape = utils::DataShape{1, ncols},
       .ncol_effective = static_cast<double>(ncols),
       .params_orig = orig,
       .time_series = time_series,
       .ensemble_level = std::nullopt},
      rng);

  const std::vector<Value> draw_keys = draw.as_dict().keys();
  std::vector<Value> keys_list;
  for (const std::int64_t i : rng.numeric_permutation(static_cast<std::int64_t>(draw_keys.size())))
    keys_list.push_back(draw_keys[static_cast<std::size_t>(i)]);

  const bool tree = is_tree_booster(booster);
  const Value* chosen = nullptr;
  for (const Value& k : keys_list) {
    const Value* cur = special_params.find(k);
    // A key missing from the current map is never added by this walk, and an equal value would be
    // no mutation.
    if (!cur || py_equal(*cur, draw.get(k))) continue;
    if (tree) {
      // The limit that the drawn policy does not use is passed over: depth under lossguide, leaves
      // under depthwise.
      const Value& gp = draw.get("grow_policy");
      if ((gp == Value("lossguide") && k == Value("max_depth")) ||
          (gp == Value("depthwise") && k == Value("max_leaves")))
        continue;
    }
    if (booster != Value("lightgbm") && k == Value("boosting_type")) continue;
    // The drop rates count only while the current type is already dart; a switch to dart brings
    // them along further down.
    if (is_drop_key(k) && (booster != Value("lightgbm") || orig.get("boosting_type") != Value("dart")))
      continue;
    chosen = &k;
    break;
  }
  if (!chosen) return false;
  const Value k = *chosen;
  const Value old_value = special_params.get(k);

  if (!setting("perturb_xgb_depth_random").truthy() && tree) {
    // Drawn for each tree booster before it is known whether the key is a depth or leaf limit, so
    // the number of draws does not depend on the chosen key.
    const double rnd = rng.general_random();
    const double dmin = setting("perturb_xgb_depth_min").as_double();
    const double dmax = setting("perturb_xgb_depth_max").as_double();
    const Value& gp = draw.get("grow_policy");
    const bool leaves = gp == Value("lossguide") && k == Value("max_leaves");
    const bool depth = gp == Value("depthwise") && k == Value("max_depth");
    // An old value of 0 has nothing to step from, so v stays 0 and the key falls through to the
    // drawn value.
    const double v = (leaves || depth) ? old_value.as_double() : 0.0;
    std::optional<double> stepped;
    if (leaves && v != 0) {
      // Leaves double or halve where depth moves by 1, which is the same step on a log2 scale.
      // With rnd 0.3, 64 leaves become 32 but not fewer than 2^dmin; at or below that floor the
      // step goes up whatever rnd says.
      stepped = (rnd > 0.5 || v <= std::pow(2.0, dmin)) ? std::min(v * 2, std::pow(2.0, dmax))
                                                        : std::max(v / 2, std::pow(2.0, dmin));
    } else if (depth && v != 0) {
      stepped = (rnd > 0.5 || v <= dmin) ? std::min(v + 1, dmax) : std::max(v - 1, dmin);
    }
    if (stepped) {
      special_params.set(k, trunc_int(*stepped));
      debug_line(pyformat(messages::kPerturbDepth, Value(py_str(k)), Value(py_str(old_value)),
                          Value(py_str(special_params.get(k)))));
      return true;
    }
  }

  special_params.set(k, draw.get(k));
  if (k == Value("grow_policy")) {
    // Must follow the set above, since the helper compares the old policy in orig with the new one
    // already in special_params.
    depth_tofrom_leaves(orig, special_params);
    debug_line(pyformat(messages::kPerturbGrowPolicy, orig.get("grow_policy"),
                        special_params.get("grow_policy"), special_params.get("max_depth"),
                        special_params.get("max_leaves")));
  }
  if (k == Value("boosting_type")) {
    const Value old_type = orig.get("boosting_type");
    const Value new_type = special_params.get("boosting_type");
    const double factor = setting("factor_rf").as_double();
    const double max_max_depth = max_depth_bound(orig).as_double();
    const bool new_boosted = new_type == Value("gbdt") || new_type == Value("dart");
    const bool old_boosted = old_type == Value("gbdt") || old_type == Value("dart");
    // Leaving rf divides the depth by the factor and the leaves likewise, both under the depth
    // bound. With factor 2, depth 10 becomes 5 and 64 leaves become 32. The added 0.001 keeps the
    // logarithm defined for 0 leaves, which truncate back to 0, and stops an exact power of two
    // from rounding down.
    if (old_type == Value("rf") && new_boosted) {
      const double d = orig.get("max_depth").as_double();
      const double l = orig.get("max_leaves").as_double();
      const std::int64_t scaled = trunc_int(d / factor);
      special_params.set("max_depth", scaled > max_max_depth ? trunc_int(max_max_depth) : scaled);
      special_params.set(
          "max_leaves",
          std::max<std::int64_t>(
              0, trunc_int(std::pow(2.0, std::min(log2_checked(l / factor + 0.001), max_max_depth)))));
    } else if (old_boosted && new_type == Value("rf")) {
      // Going to rf multiplies the depth, and for the leaves it multiplies the exponent rather
      // than the count: with factor 2, 16 leaves become 2^8 = 256 if the bound allows a depth of
      // 8.
      const double d = orig.get("max_depth").as_double();
      const double l = orig.get("max_leaves").as_double();
      const std::int64_t scaled = trunc_int(d * factor);
      special_params.set("max_depth", scaled > max_max_depth ? trunc_int(max_max_depth) : scaled);
      special_params.set(
          "max_leaves",
          std::max<std::int64_t>(
              0, trunc_int(std::pow(2.0, std::min(log2_checked(l + 0.001) * factor, max_max_depth)))));
    }
    // The three drop values are taken from the same draw as the type, replacing whatever the map
    // held for another boosting type.
    if (new_type == Value("dart")) {
      for (const char* dk : {"rate_drop", "skip_drop", "max_drop"}) special_params.set(dk, draw.get(dk));
    }
    debug_line(pyformat(messages::kPerturbBoostingType, old_type, new_type, special_params.get("max_depth"),
                        special_params.get("max_leaves")));
  }
  debug_line(pyformat(messages::kPerturbTakeOver, Value(py_str(k)), Value(py_str(old_value)),
                      Value(py_str(special_params.get(k)))));
  return true;
}

}  // namespace vennelcore::models
