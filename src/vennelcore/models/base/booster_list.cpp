/*
 * Builds the ordered list of model families to try by asking the availability rules about each
 * family in turn. The order of the pushes is the order of the result. The network family comes
 * after the others because its entry can depend on the list still being empty, and the fallback
 * booster comes last, so the result holds at least one choice.
 */
#include "vennelcore/models/base/booster_list.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "vennelcore/config/config.h"
#include "vennelcore/models/base/availability.h"
#include "vennelcore/models/messages.h"
#include "vennelcore/models/params/defaults.h"

namespace vennelcore::models {

namespace {

constexpr std::array<std::string_view, 8> kTreeUpdaters = {
    "grow_colmaker", "distcol", "grow_histmaker", "grow_local_histmaker",
    "grow_skmaker",  "sync",    "refresh",        "prune"};

}  // namespace

BoosterUpdaterList get_booster_updater_list(const Value& param, const Knob& accuracy,
                                            const Knob& /*time_tolerance*/, const Knob& interpretability,
                                            const Shape& train_shape, const Shape& test_shape,
                                            const Shape& valid_shape, const logging::LoggerArg& logger,
                                            bool report) {
  const bool gpu = model_uses_gpu(param);
  Value updater = param.get("updater", Value());
  // An updater that is not a string, or is a string outside the tree list such as "coord_descent",
  // is dropped to no value, so the tree families below do not receive another family's updater.
  if (!(updater.is_string() &&
        std::find(kTreeUpdaters.begin(), kTreeUpdaters.end(), updater.as_string()) != kTreeUpdaters.end()))
    updater = Value();
  const std::string tree_method = gpu ? "gpu_hist" : "hist";
  // Only zero or non-zero matters to the size rules, so a GPU model passes 1 whatever the real
  // count.
  const std::int64_t n_gpus = gpu ? 1 : 0;

  BoosterUpdaterList out;
  auto& list = out.choices;
  const Value num_classes = param.get("num_classes", 0);

  if (report) {
    if (use_auto_xgboost_0(accuracy, interpretability) &&
        !use_auto_xgboost(accuracy, interpretability, train_shape, test_shape, valid_shape, n_gpus))
      logging::loggerwarning(logger, messages::kDisablingXgboost);
    if (use_auto_rulefit_0(accuracy, interpretability) &&
        !use_auto_rulefit(accuracy, interpretability, train_shape, test_shape, valid_shape, n_gpus))
      logging::loggerwarning(logger, messages::kDisablingRulefit);
  }

  // With a switch of 10 and a usable network, 9 classes enter this block and 10 classes skip it,
  // leaving the list empty for the network test below.
  if (py_less(num_classes, setting("tensorflow_num_classes_switch")) ||
      !can_use_tensorflow(accuracy, interpretability)) {
    if (can_use_lightgbm(accuracy, interpretability)) list.push_back({"lightgbm", updater, tree_method});
    if (can_use_xgboost(accuracy, interpretability, train_shape, test_shape, valid_shape, n_gpus))
      list.push_back({"gbtree", updater, tree_method});
    if (can_use_ftrl(accuracy, interpretability)) list.push_back({"ftrl", Value(""), ""});
    if (can_use_glm(accuracy, interpretability))
      list.push_back({"gblinear", Value(gpu ? "gpu_coord_descent" : "coord_descent"), "auto"});
    if (can_use_rulefit(accuracy, interpretability, train_shape, test_shape, valid_shape))
      list.push_back({"rulefit", Value(""), ""});
  }
  // An empty list lets the network in under any setting that makes it usable; beside other
  // families it joins only when set to "on".
  if (can_use_tensorflow(accuracy, interpretability) &&
      (list.empty() || config::config().get("enable_tensorflow") == Value("on")))
    list.push_back({"tensorflow", Value(""), ""});
  if (list.empty()) {
    const Value d = setting("default_booster");
    std::string b = "lightgbm";
    if (d.is_string() &&
        (d.as_string() == "gbtree" || d.as_string() == "lightgbm" || d.as_string() == "dart"))
      b = d.as_string();
    list.push_back({b, updater, tree_method});
  }
  // Filled once the list is final, so both vectors match index for index.
  for (const ModelChoice& c : list) out.boosters.push_back(c.booster);
  return out;
}

}  // namespace vennelcore::models
