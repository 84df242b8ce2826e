#pragma once
// Which model families may run: the family switches (on / off / auto, and
// whether the family's library is usable), the "only family" tests, and the
// availability rules that weigh the accuracy and interpretability knobs,
// the data size and the GPU count. Stateless: every call reads the
// settings and the library flags afresh, and every error reaches the caller.
//
// Families by booster name: "gbtree" (XGBoost trees), "gblinear" (GLM),
// "lightgbm", "rulefit", "ftrl", "tensorflow" (the network family). Any
// other name, "dart" included, gets the empty answer (nullopt) from the
// dispatchers.

#include <cstdint>
#include <optional>
#include <string_view>

#include "vennelcore/models/params/values.h"

namespace vennelcore::models {

// Enabled tests: the family's setting is not "off", its library is usable
// (for the families that need one) and its model class can be built in this
// process (a factory is installed in the model catalogue).
bool enabled_xgboost();
bool enabled_glm();
bool enabled_lightgbm();
bool enabled_rulefit();
bool enabled_ftrl();
bool enabled_tensorflow();
bool enabled_textcnn();
bool enabled_textbigru();
bool enabled_charcnn();

// Only tests: no other family is enabled (plus the family's library flag
// for the network family, LightGBM and RuleFit).
bool only_xgboost();
bool only_glm();
bool only_lightgbm();
bool only_rulefit();
bool only_ftrl();
bool only_tensorflow();

std::optional<bool> enabled_booster(std::string_view booster);
std::optional<bool> only_booster(std::string_view booster);

// Availability rules. Knob bounds are inclusive; a cell count above a
// threshold (not equal to it) makes data big.
bool can_use_xgboost(const Knob& accuracy, const Knob& interpretability, const Shape& train_shape = {},
                     const Shape& test_shape = {}, const Shape& valid_shape = {}, std::int64_t n_gpus = 0);
bool use_auto_xgboost_0(const Knob& accuracy, const Knob& interpretability);
bool use_auto_xgboost(const Knob& accuracy, const Knob& interpretability, const Shape& train_shape = {},
                      const Shape& test_shape = {}, const Shape& valid_shape = {}, std::int64_t n_gpus = 0);
bool can_use_tensorflow(const Knob& accuracy, const Knob& interpretability);
bool can_use_glm(const Knob& accuracy, const Knob& interpretability);
bool can_use_lightgbm(const Knob& accuracy, const Knob& interpretability);
bool can_use_rulefit(const Knob& accuracy, const Knob& interpretability, const Shape& train_shape = {},
                     const Shape& test_shape = {}, const Shape& valid_shape = {}, std::int64_t n_gpus = 0);
bool use_auto_rulefit_0(const Knob& accuracy, const Knob& interpretability);
bool use_auto_rulefit(const Knob& accuracy, const Knob& interpretability, const Shape& train_shape = {},
                      const Shape& test_shape = {}, const Shape& valid_shape = {}, std::int64_t n_gpus = 0);
// Shapes and GPU count accepted and not read: FTRL runs only when it is on
// or the only family.
bool can_use_ftrl(const Knob& accuracy, const Knob& interpretability, const Shape& train_shape = {},
                  const Shape& test_shape = {}, const Shape& valid_shape = {}, std::int64_t n_gpus = 0);
bool can_use_nomodels(const Knob& accuracy, const Knob& interpretability, const Shape& train_shape = {},
                      const Shape& test_shape = {}, const Shape& valid_shape = {}, std::int64_t n_gpus = 0);
std::optional<bool> can_use_booster(std::string_view booster, const Knob& accuracy,
                                    const Knob& interpretability, const Shape& train_shape = {},
                                    const Shape& test_shape = {}, const Shape& valid_shape = {},
                                    std::int64_t n_gpus = 0);

// Shapes are examined training, validation, test; missing ones skipped.
// `n_gpus` 0 takes the CPU threshold, any other value the GPU one.
bool is_big_data_xgboost(const Shape& train_shape = {}, const Shape& test_shape = {},
                         const Shape& valid_shape = {}, std::int64_t n_gpus = 0);
bool is_big_data_rulefit(const Shape& train_shape = {}, const Shape& test_shape = {},
                         const Shape& valid_shape = {}, std::int64_t n_gpus = 0);

}  // namespace vennelcore::models
