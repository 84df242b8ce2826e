/*
 * Rewrites a parameter map in steps that depend on its booster string: keys that belong to one
 * family are dropped for the others, then the family's own branch fills, caps or resets values,
 * and last the objective is translated. Limits are read from the settings at each call. A booster
 * that is not a string, or that names none of the families handled here, skips the branch but
 * still goes through the first and last steps.
 */
#include "vennelcore/models/params/clean_up.h"

#include <algorithm>
#include <string>

#include "vennelcore/config/config.h"
#include "vennelcore/models/base/seams.h"
#include "vennelcore/models/params/values.h"

namespace vennelcore::models {

namespace {

template <std::size_t N>
bool is_in(const Value& v, const std::array<std::string_view, N>& names) {
  return v.is_string() && std::find(names.begin(), names.end(), v.as_string()) != names.end();
}

void erase_all(Value& m, std::initializer_list<const char*> keys) {
  for (const char* k : keys) m.erase(k);
}

// max(the map's max_bin or default_max_bin, min_max_bin).
void floor_max_bin(Value& m) {
  const Value current = m.get("max_bin", setting("default_max_bin"));
  m.set("max_bin", py_max(current, setting("min_max_bin")));
}

// A missing key stays missing; the limit does not add one.
void cap_if_present(Value& m, const char* key, const char* limit) {
  if (const Value* v = m.find(key)) m.set(key, py_min(*v, setting(limit)));
}

bool numeric_zero(const Value& v) {
  return v.is_number() && v.as_double() == 0.0;
}

void clean_tree_method(Value& m, const std::string& family, bool special) {
  if (!special) {
    const Value* tm = m.find("tree_method");
    // Chosen only when nothing usable is set: a method already named is kept whatever the GPU
    // count.
    if (!tm || tm->is_null() || (tm->is_string() && tm->as_string().empty())) {
      const bool gpu = py_less(Value(0), m.get("n_gpus")) && get_num_gpus_per_model(family) > 0;
      m.set("tree_method", gpu ? "gpu_hist" : "hist");
    }
  }
  erase_all(m, {"updater", "n_lambda", "min_lambda_fraction"});
  floor_max_bin(m);
  // Depth and leaves both 0 would leave the tree size without a bound, so fixed values take over.
  // A missing key reads as -1 and does not trigger this. It runs after the floor, so the 256 bins
  // are not raised to min_max_bin.
  if (numeric_zero(m.get("max_depth", -1)) && numeric_zero(m.get("max_leaves", -1))) {
    m.set("max_depth", 6);
    m.set("grow_policy", "depthwise");
    m.set("max_bin", 256);
  }
  cap_if_present(m, "n_estimators", "max_nestimators");
  // A count of zero stays, so a model set to the CPU is not moved to a GPU; another value is
  // replaced by the family's current count.
  if (!special && !numeric_zero(m.get("n_gpus"))) m.set("n_gpus", get_num_gpus_per_model(family));
}

void rulefit(Value& m, bool special) {
  m.erase("updater");
  floor_max_bin(m);
  m.set("max_depth", py_min(m.get("max_depth", 4), setting("rulefit_max_tree_depth")));
  if (!m.contains("random_state")) m.set("random_state", 1234);
  if (!m.contains("learning_rate")) m.set("learning_rate", 0.05);
  cap_if_present(m, "n_estimators", "rulefit_max_num_trees");

  Value n_rules = m.get("n_rules", -1);
  const Value limit_setting = setting("rulefit_max_num_rules");
  if (!limit_setting.is_null()) {
    const auto limit = static_cast<std::int64_t>(limit_setting.as_double());
    // With a limit of 100, 50 rules stay 50, 500 become 100, and -1 or null become 100.
    if (limit > 0) {
      if (!n_rules.is_null() && py_less(Value(0), n_rules))
        n_rules = py_min(n_rules, Value(limit));
      else
        n_rules = limit;
    }
  }
  // Still -1 only when no positive limit applied; it is then stored as null.
  if (n_rules.is_number() && n_rules.as_double() == -1) n_rules = Value();
  m.set("n_rules", n_rules);
  if (!special) m.set("n_gpus", py_min(m.get("n_gpus"), Value(1)));
}

}  // namespace

void clean_up_params(Value& m, bool special) {
  const Value booster = m.get("booster");
  const std::string family = booster.is_string() ? booster.as_string() : std::string();
  const bool handled_string = booster.is_string();

  if (!(handled_string && family == "ftrl"))
    erase_all(m, {"alpha", "beta", "lambda1", "lambda2", "nbins", "nepochs", "interactions"});
  if (!(handled_string && family == "gblinear")) erase_all(m, {"coordinate_selection", "tolerance"});

  if (handled_string && (family == "gbtree" || family == "dart" || family == "lightgbm")) {
    clean_tree_method(m, family, special);
  } else if (handled_string && family == "gblinear") {
    m.set("grow_policy", "");
    m.set("tree_method", "auto");
    m.set("learning_rate", 0.5);
    if (!special && !numeric_zero(m.get("n_gpus"))) m.set("n_gpus", get_num_gpus_per_model(family));
  } else if (handled_string && family == "tensorflow") {
    erase_all(m, {"updater", "tree_method"});
    if (!special) m.set("n_gpus", py_min(m.get("n_gpus"), Value(1)));
  } else if (handled_string && family == "ftrl") {
    erase_all(m, {"updater", "tree_method"});
    if (!special) m.set("n_gpus", 0);
  } else if (handled_string && family == "rulefit") {
    rulefit(m, special);
  }

  if (!(handled_string && family == "lightgbm")) {
    if (const Value* obj = m.find("objective")) {
      if (is_in(*obj, kLinearObjectives)) {
        m.set("objective", "reg:linear");
        m.set("eval_metric", "rmse");
      }
      // Reads the objective again, as the step above may have changed it; "reg:linear" is not
      // among the binary names, so at most one rewrite happens. "mae" thus ends as "reg:linear"
      // with the metric "rmse".
      if (is_in(m.get("objective"), kBinaryObjectives)) {
        m.set("objective", "binary:logistic");
        m.set("eval_metric", "logloss");
      }
    }
  }
}

void clean_up_specialparams(Value& param) {
  clean_up_params(param, true);
}

}  // namespace vennelcore::models
