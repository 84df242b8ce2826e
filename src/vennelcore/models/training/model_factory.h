#pragma once
// The model family of a parameter map, as a model class of the catalogue,
// with the fall-back tree family from `default_booster`; the class-tree
// tests the training helpers need; and the model of permutation feature
// selection.

#include <cstdint>
#include <memory>
#include <string_view>

#include "vennelcore/core/value.h"
#include "vennelcore/models/base/catalogue.h"
#include "vennelcore/models/base/main_model.h"
#include "vennelcore/system/runtime_context.h"
#include "vennelcore/utils/thread_counts.h"

namespace vennelcore::models {

// The class of `params`["booster"] (KeyError when the map has no "booster"),
// or of the fall-back family when `params` is None.
const ModelClassInfo& get_feature_evolution_model_type(const Value& params);
// The class of a family name; any other value gives the fall-back family's.
const ModelClassInfo& get_feature_evolution_model_type_from_booster(const Value& booster);
// "gbtree", "lightgbm" or "dart" from `default_booster`, else "gbtree".
std::string_view fallback_tree_family();

// True when `class_name` is `base` or derives from it in the catalogue.
bool model_class_derives_from(std::string_view class_name, std::string_view base);
// XGBoostModel and its subclasses (GLMModel among them).
bool is_xgboost_family(const MainModel& model);
bool is_glm_model(const MainModel& model);

// Builds a model of `info` from `params` entries and further keywords.
std::unique_ptr<MainModel> build_model(const ModelClassInfo& info,
                                       std::shared_ptr<system::RundriverRuntimeContext> context,
                                       const ValueMap& kwargs);

// The unfitted model of permutation feature selection; changes `params` in
// place (see the family rules in the implementation).
std::unique_ptr<MainModel> get_model_fs(std::shared_ptr<system::RundriverRuntimeContext> context,
                                        Value& params, const utils::DataShape& train_shape,
                                        std::int64_t accuracy, std::int64_t time_tolerance,
                                        std::int64_t interpretability);

}  // namespace vennelcore::models
