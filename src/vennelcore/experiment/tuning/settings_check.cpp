/*
 * Checks the model settings of the boosters a run will use and stops at the first bad entry with a
 * ValueError. A table ties each booster to its setting and a check function; the entry point walks
 * that table, loads the setting as a map and calls the check. The tree check and the linear check
 * share one range test driven by small rule records, while the network check relies on the parser
 * of its settings. The checks word their errors without caring about the setting's name, because
 * the entry point puts it in front where it is lacking.
 */
#include "vennelcore/experiment/tuning/settings_check.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string_view>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/tuning/autotune_messages.h"
#include "vennelcore/models/glm/path.h"
#include "vennelcore/models/networks/settings.h"
#include "vennelcore/models/params/values.h"

namespace vennelcore::experiment {

namespace {

// A numeric entry of the tree settings and the range outside which the
// library refuses it (or trains nothing).
struct RangeRule {
  const char* key;
  std::optional<double> above{};     // strictly above
  std::optional<double> at_least{};  // at least
  std::optional<double> at_most{};   // at most
  // Refuses fractions, independently of the bounds: 100.0 passes, 100.5 does not.
  bool whole = false;
};

// Rules run in this order, so with several bad entries the earliest one listed here is reported.
// For subsample, 1 passes while 0 and 1.2 are refused.
constexpr RangeRule kLightgbmRules[] = {
    {.key = "n_estimators", .at_least = 1, .whole = true},
    {.key = "learning_rate", .above = 0},
    {.key = "min_child_weight", .at_least = 0},
    {.key = "subsample", .above = 0, .at_most = 1},
    {.key = "colsample_bytree", .above = 0, .at_most = 1},
    {.key = "reg_alpha", .at_least = 0},
    {.key = "reg_lambda", .at_least = 0},
};

std::string number_text(double d) {
  return core::py_str(core::Value(d));
}

// An absent or null entry passes, so a rule never makes a key mandatory.
void check_range(const core::Value& params, const RangeRule& r) {
  const core::Value* v = params.find(core::Value(r.key));
  if (!v || v->is_null()) return;
  // Booleans, infinities and NaN are refused here, so the comparisons below work on a finite
  // number.
  if (!v->is_number() || v->is_bool() || !std::isfinite(v->as_double()))
    throw ValueError(core::pyformat(kSettingNotANumber, r.key, *v));
  const double d = v->as_double();
  if (r.whole && d != std::trunc(d)) throw ValueError(core::pyformat(kSettingNotWhole, r.key, *v));
  // This tests whether a bound is set, not its value, so a bound of 0 is still enforced.
  if (r.above && !(d > *r.above))
    throw ValueError(core::pyformat(kSettingAbove, r.key, number_text(*r.above), *v));
  if (r.at_least && !(d >= *r.at_least))
    throw ValueError(core::pyformat(kSettingAtLeast, r.key, number_text(*r.at_least), *v));
  if (r.at_most && !(d <= *r.at_most))
    throw ValueError(core::pyformat(kSettingAtMost, r.key, number_text(*r.at_most), *v));
}

// A tree needs two leaves to split; 0 (or less) takes the leaves from the depth.
void check_lightgbm(const core::Value& params) {
  for (const char* key : {"max_leaves", "num_leaves"}) {
    const core::Value* v = params.find(core::Value(key));
    if (!v || v->is_null()) continue;
    if (!v->is_number() || v->is_bool()) throw ValueError(core::pyformat(kSettingNotANumber, key, *v));
    // Refuses 1 and 1.5, for example, but lets 0, -1 and 2 through.
    if (v->as_double() > 0 && v->as_double() < 2) throw ValueError(core::pyformat(kSettingLeaves, key, *v));
  }
  for (const RangeRule& r : kLightgbmRules) check_range(params, r);
}

// The path parameters are checked first, so their error wins over one from the two range rules.
void check_gblinear(const core::Value& params) {
  models::check_path_params(params);
  for (const RangeRule& r : {RangeRule{.key = "n_estimators", .at_least = 1, .whole = true},
                             RangeRule{.key = "learning_rate", .above = 0}})
    check_range(params, r);
}

// The parsed settings are thrown away; the parse is run only for the error it raises on a bad
// entry.
void check_tensorflow(const core::Value& params) {
  (void)models::parse_net_settings(params, config::config().get_int("tensorflow_max_epochs"));
}

struct FamilySetting {
  const char* booster;
  const char* setting;
  void (*check)(const core::Value&);
};

// The order here, not that of the caller's list, decides which family's error surfaces when
// several are bad.
constexpr FamilySetting kFamilySettings[] = {
    {.booster = "lightgbm", .setting = "params_lightgbm", .check = check_lightgbm},
    {.booster = "gblinear", .setting = "params_gblinear", .check = check_gblinear},
    {.booster = "tensorflow", .setting = "params_tensorflow", .check = check_tensorflow},
};

}  // namespace

void check_family_settings(const std::vector<std::string>& boosters) {
  for (const FamilySetting& f : kFamilySettings) {
    // The setting of a booster that is not in the list is not even read, so a bad value there does
    // not stop the run.
    if (std::find(boosters.begin(), boosters.end(), f.booster) == boosters.end()) continue;
    const core::Value params = models::dict_setting(f.setting);
    try {
      f.check(params);
    } catch (const ValueError& e) {
      // The network settings' own messages already start with the setting.
      const std::string prefix = std::string(f.setting) + ": ";
      const std::string what = e.what();
      // Looks for the prefix at position 0 only, so a message is not prefixed twice:
      // "learning_rate ..." becomes "params_lightgbm: learning_rate ...". Exceptions of other
      // types pass through unchanged.
      throw ValueError(what.rfind(prefix, 0) == 0 ? what : prefix + what);
    }
  }
}

}  // namespace vennelcore::experiment
