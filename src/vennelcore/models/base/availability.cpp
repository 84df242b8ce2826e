/*
 * Decides which model families may be used, from configuration switches, library flags, what can
 * be built, the accuracy and interpretability knobs and the data sizes. The decision comes in
 * layers: enabled_* says whether a family is possible at all, only_* whether the other five are
 * ruled out, and can_use_* accepts a sole or switched-on family before falling back, except for
 * ftrl, to the knobs. xgboost and rulefit add a size limit to that fallback. The *_booster
 * functions pick the matching answer by booster name.
 */
#include "vennelcore/models/base/availability.h"

#include <array>
#include <string>

#include "vennelcore/config/config.h"
#include "vennelcore/models/base/catalogue.h"
#include "vennelcore/models/base/seams.h"

namespace vennelcore::models {

namespace {

// A three-way switch ("on", "off", "auto") as its exact text; a value that
// is not text matches none of the three.
std::string switch_text(std::string_view key) {
  const Value v = setting(key);
  return v.is_string() ? v.as_string() : std::string();
}

// The match is exact, so a misspelt or non-text value leaves the family enabled.
bool not_off(std::string_view key) {
  return switch_text(key) != "off";
}

bool is_on(std::string_view key) {
  return switch_text(key) == "on";
}

bool is_auto(std::string_view key) {
  return switch_text(key) == "auto";
}

bool truthy_setting(std::string_view key) {
  return setting(key).truthy();
}

std::int64_t int_setting(std::string_view key) {
  return config::config().get_int(key);
}

// interpretability <= switch_i and accuracy >= switch_a.
bool knobs_high_accuracy(const Knob& accuracy, const Knob& interpretability, std::string_view family) {
  // The family name is the key prefix, so "xgboost" reads xgboost_interpretability_switch and
  // xgboost_accuracy_switch. The operator text handed to knob mirrors the comparison after it;
  // change the two together. With switches at 6 and 5, knob values of 6 and 5 pass, and 7 for
  // interpretability fails.
  const std::string f(family);
  return knob(interpretability, "<=") <= int_setting(f + "_interpretability_switch") &&
         knob(accuracy, ">=") >= int_setting(f + "_accuracy_switch");
}

// interpretability >= switch_i and accuracy <= switch_a.
bool knobs_high_interpretability(const Knob& accuracy, const Knob& interpretability,
                                 std::string_view family) {
  // Reads the same pair of keys with both comparisons turned round; a value equal to its switch
  // passes here as well.
  const std::string f(family);
  return knob(interpretability, ">=") >= int_setting(f + "_interpretability_switch") &&
         knob(accuracy, "<=") <= int_setting(f + "_accuracy_switch");
}

bool any_big(const Shape& train_shape, const Shape& test_shape, const Shape& valid_shape,
             std::int64_t threshold) {
  // Each shape is tested alone and absent ones are skipped: at a threshold of 1000, three shapes
  // of 400 cells are not big, nor is one of exactly 1000.
  for (const Shape* s : {&train_shape, &valid_shape, &test_shape}) {
    if (*s && cells(**s) > threshold) return true;
  }
  return false;
}

}  // namespace

// A family whose model class this process cannot build is not enabled,
// whatever its switch says: offering it would describe a run that cannot
// happen, and the rules then skip it as they skip a family switched off.
bool enabled_xgboost() {
  return not_off("enable_xgboost") && can_build_booster("gbtree");
}
bool enabled_glm() {
  return not_off("enable_glm") && can_build_booster("gblinear");
}
bool enabled_ftrl() {
  return not_off("enable_ftrl") && can_build_booster("ftrl");
}
bool enabled_tensorflow() {
  return not_off("enable_tensorflow") && library_flags().have_tf &&
         truthy_setting("enable_tensorflow_import") && can_build_booster("tensorflow");
}
bool enabled_lightgbm() {
  return not_off("enable_lightgbm") && library_flags().have_lightgbm &&
         truthy_setting("enable_lightgbm_import") && can_build_booster("lightgbm");
}
// Shares the library flag and import setting of lightgbm but not its switch, so enable_lightgbm
// "off" can still leave rulefit enabled.
bool enabled_rulefit() {
  return not_off("enable_rulefit") && library_flags().have_lightgbm &&
         truthy_setting("enable_lightgbm_import") && can_build_booster("rulefit");
}
// This and the next two read their setting for truthiness instead of as "on", "off" or "auto", and
// do not consult enable_tensorflow.
bool enabled_textcnn() {
  return truthy_setting("enable_tensorflow_textcnn") && library_flags().have_tf &&
         truthy_setting("enable_tensorflow_import");
}
bool enabled_textbigru() {
  return truthy_setting("enable_tensorflow_textbigru") && library_flags().have_tf &&
         truthy_setting("enable_tensorflow_import");
}
bool enabled_charcnn() {
  return truthy_setting("enable_tensorflow_charcnn") && library_flags().have_tf &&
         truthy_setting("enable_tensorflow_import");
}

// Checks just that the other five are disabled, so it also holds when no family is enabled; the
// can_use_* functions therefore test enabled_* first.
bool only_glm() {
  return !enabled_xgboost() && !enabled_tensorflow() && !enabled_rulefit() && !enabled_lightgbm() &&
         !enabled_ftrl();
}
bool only_xgboost() {
  return !enabled_glm() && !enabled_tensorflow() && !enabled_rulefit() && !enabled_lightgbm() &&
         !enabled_ftrl();
}
bool only_tensorflow() {
  return !enabled_xgboost() && !enabled_glm() && !enabled_rulefit() && !enabled_lightgbm() &&
         !enabled_ftrl() && library_flags().have_tf;
}
bool only_lightgbm() {
  return !enabled_glm() && !enabled_tensorflow() && !enabled_rulefit() && !enabled_xgboost() &&
         !enabled_ftrl() && library_flags().have_lightgbm;
}
bool only_rulefit() {
  return !enabled_glm() && !enabled_tensorflow() && !enabled_xgboost() && !enabled_lightgbm() &&
         !enabled_ftrl() && library_flags().have_lightgbm;
}
bool only_ftrl() {
  return !enabled_glm() && !enabled_tensorflow() && !enabled_xgboost() && !enabled_lightgbm() &&
         !enabled_rulefit();
}

// An unknown name gives nullopt, not false. An `if` on the result itself asks whether the name is
// known, so callers must read the value.
std::optional<bool> enabled_booster(std::string_view booster) {
  if (booster == "tensorflow") return enabled_tensorflow();
  if (booster == "gbtree") return enabled_xgboost();
  if (booster == "gblinear") return enabled_glm();
  if (booster == "lightgbm") return enabled_lightgbm();
  if (booster == "rulefit") return enabled_rulefit();
  if (booster == "ftrl") return enabled_ftrl();
  return std::nullopt;
}

std::optional<bool> only_booster(std::string_view booster) {
  if (booster == "tensorflow") return only_tensorflow();
  if (booster == "gbtree") return only_xgboost();
  if (booster == "gblinear") return only_glm();
  if (booster == "lightgbm") return only_lightgbm();
  if (booster == "rulefit") return only_rulefit();
  if (booster == "ftrl") return only_ftrl();
  return std::nullopt;
}

bool is_big_data_xgboost(const Shape& train_shape, const Shape& test_shape, const Shape& valid_shape,
                         std::int64_t n_gpus) {
  // Any count other than 0 selects the GPU limit.
  const std::int64_t threshold = int_setting(n_gpus == 0 ? "xgboost_threshold_data_size_large"
                                                         : "xgboost_gpu_threshold_data_size_large");
  return any_big(train_shape, test_shape, valid_shape, threshold);
}

bool is_big_data_rulefit(const Shape& train_shape, const Shape& test_shape, const Shape& valid_shape,
                         std::int64_t /*n_gpus*/) {
  return any_big(train_shape, test_shape, valid_shape, int_setting("rulefit_threshold_data_size_large"));
}

// Answers from the switch and knobs alone; use_auto_xgboost adds the size limit.
bool use_auto_xgboost_0(const Knob& accuracy, const Knob& interpretability) {
  return enabled_xgboost() && is_auto("enable_xgboost") &&
         knobs_high_accuracy(accuracy, interpretability, "xgboost");
}

bool use_auto_xgboost(const Knob& accuracy, const Knob& interpretability, const Shape& train_shape,
                      const Shape& test_shape, const Shape& valid_shape, std::int64_t n_gpus) {
  return enabled_xgboost() && use_auto_xgboost_0(accuracy, interpretability) &&
         !is_big_data_xgboost(train_shape, test_shape, valid_shape, n_gpus);
}

// Being the sole enabled family or switched "on" wins over knobs and data size, so a large table
// does not stop xgboost then. Otherwise the switch must be exactly "auto": another text such as
// "yes" counts as enabled but is refused at the last step.
bool can_use_xgboost(const Knob& accuracy, const Knob& interpretability, const Shape& train_shape,
                     const Shape& test_shape, const Shape& valid_shape, std::int64_t n_gpus) {
  if (!enabled_xgboost()) return false;
  if (only_xgboost() || is_on("enable_xgboost")) return true;
  return use_auto_xgboost(accuracy, interpretability, train_shape, test_shape, valid_shape, n_gpus);
}

// The knob test runs for whatever setting is neither "off" nor "on", without asking for "auto" as
// xgboost and rulefit do, and data size plays no part.
bool can_use_tensorflow(const Knob& accuracy, const Knob& interpretability) {
  if (!library_flags().have_tf || !enabled_tensorflow()) return false;
  if (only_tensorflow() || is_on("enable_tensorflow")) return true;
  return knobs_high_accuracy(accuracy, interpretability, "tensorflow");
}

// Here the knobs must lean towards interpretability: raising accuracy past glm_accuracy_switch
// drops glm unless it is switched "on" or the sole family.
bool can_use_glm(const Knob& accuracy, const Knob& interpretability) {
  if (!enabled_glm()) return false;
  if (only_glm() || is_on("enable_glm")) return true;
  return knobs_high_interpretability(accuracy, interpretability, "glm");
}

bool can_use_lightgbm(const Knob& accuracy, const Knob& interpretability) {
  if (!library_flags().have_lightgbm || !enabled_lightgbm()) return false;
  if (only_lightgbm() || is_on("enable_lightgbm")) return true;
  return knobs_high_accuracy(accuracy, interpretability, "lightgbm");
}

bool use_auto_rulefit_0(const Knob& accuracy, const Knob& interpretability) {
  return enabled_rulefit() && is_auto("enable_rulefit") &&
         knobs_high_interpretability(accuracy, interpretability, "rulefit");
}

bool use_auto_rulefit(const Knob& accuracy, const Knob& interpretability, const Shape& train_shape,
                      const Shape& test_shape, const Shape& valid_shape, std::int64_t n_gpus) {
  return enabled_rulefit() && use_auto_rulefit_0(accuracy, interpretability) &&
         !is_big_data_rulefit(train_shape, test_shape, valid_shape, n_gpus);
}

// Same order as can_use_xgboost, with the interpretability-side knob test and a limit that is the
// same with or without GPUs.
bool can_use_rulefit(const Knob& accuracy, const Knob& interpretability, const Shape& train_shape,
                     const Shape& test_shape, const Shape& valid_shape, std::int64_t n_gpus) {
  if (!enabled_rulefit()) return false;
  if (only_rulefit() || is_on("enable_rulefit")) return true;
  return use_auto_rulefit(accuracy, interpretability, train_shape, test_shape, valid_shape, n_gpus);
}

// No knob or size rule exists for ftrl, so under "auto" it is used just when the other five are
// disabled. The unused parameters keep the call shape of can_use_xgboost.
bool can_use_ftrl(const Knob& /*accuracy*/, const Knob& /*interpretability*/, const Shape& /*train_shape*/,
                  const Shape& /*test_shape*/, const Shape& /*valid_shape*/, std::int64_t /*n_gpus*/) {
  if (!enabled_ftrl()) return false;
  return only_ftrl() || is_on("enable_ftrl");
}

// True when all six families refuse. With two or more enabled under "auto", knobs outside every
// enabled family's range are enough for that.
bool can_use_nomodels(const Knob& accuracy, const Knob& interpretability, const Shape& train_shape,
                      const Shape& test_shape, const Shape& valid_shape, std::int64_t n_gpus) {
  if (can_use_xgboost(accuracy, interpretability, train_shape, test_shape, valid_shape, n_gpus)) return false;
  if (can_use_tensorflow(accuracy, interpretability)) return false;
  if (can_use_glm(accuracy, interpretability)) return false;
  if (can_use_lightgbm(accuracy, interpretability)) return false;
  // n_gpus can be left to its default because the rulefit size limit ignores it.
  if (can_use_rulefit(accuracy, interpretability, train_shape, test_shape, valid_shape)) return false;
  if (can_use_ftrl(accuracy, interpretability)) return false;
  return true;
}

// nullopt marks a name outside the six, which differs from false, a known family that is not to be
// used.
std::optional<bool> can_use_booster(std::string_view booster, const Knob& accuracy,
                                    const Knob& interpretability, const Shape& train_shape,
                                    const Shape& test_shape, const Shape& valid_shape, std::int64_t n_gpus) {
  if (booster == "tensorflow") return can_use_tensorflow(accuracy, interpretability);
  if (booster == "gbtree")
    return can_use_xgboost(accuracy, interpretability, train_shape, test_shape, valid_shape, n_gpus);
  if (booster == "gblinear") return can_use_glm(accuracy, interpretability);
  if (booster == "lightgbm") return can_use_lightgbm(accuracy, interpretability);
  if (booster == "rulefit")
    return can_use_rulefit(accuracy, interpretability, train_shape, test_shape, valid_shape);
  if (booster == "ftrl")
    return can_use_ftrl(accuracy, interpretability, train_shape, test_shape, valid_shape);
  return std::nullopt;
}

}  // namespace vennelcore::models
