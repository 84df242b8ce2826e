#pragma once
// The model classes of the engine, one ordered table: each class with its
// base and the model family (booster) it serves. Families whose code lives
// elsewhere (the XGBoost estimator, later the network library, FTRL) install
// a factory for their class at start-up. A class can be built only through
// its factory: without one it is refused at construction with a message
// that names it, and the availability rules treat its family as unavailable.

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vennelcore/models/base/main_model.h"

namespace vennelcore::models {

struct ModelClassInfo {
  std::string_view name;
  std::string_view base;
  // The booster names the class fits ("" for classes that are no single model).
  std::string_view boosters;
  // Engine-own model class (checks the fitted feature names strictly).
  bool vaz_model;
  // Why this build has no factory for it ("" for classes whose family
  // installs one); the refusal of a construction without a factory says it.
  std::string_view unavailable;
};

std::span<const ModelClassInfo> model_catalogue();
const ModelClassInfo* find_model_class(std::string_view name);
// The class of a booster: "gbtree" and "dart" XGBoostModel, "gblinear"
// GLMModel, "lightgbm" LightGBMModel, "rulefit" RuleFitModel, "ftrl"
// FTRLModel, "tensorflow" TensorFlowModel; nullptr for any other name.
const ModelClassInfo* model_class_for_booster(std::string_view booster);
// True when a factory for the class is installed in this process.
bool can_build_model_class(std::string_view name);
// True when the class of the booster (model_class_for_booster) can be built.
bool can_build_booster(std::string_view booster);
// True for the engine's own classes and their subclasses.
bool is_vaz_model_class(std::string_view name);

using ModelFactory =
    std::function<std::unique_ptr<MainModel>(std::shared_ptr<system::RundriverRuntimeContext> context,
                                             const std::optional<std::string>& unfitted_pipeline_path,
                                             Names transformed_features, const ValueMap& kwargs)>;
// nullptr removes the factory.
void set_model_factory(std::string_view class_name, ModelFactory factory);

// Builds a model of the class through its factory; RuntimeError naming the
// class (and why, when the build gives a reason) when no factory is
// installed; KeyError for a name the catalogue does not hold.
std::unique_ptr<MainModel> make_model(std::string_view class_name,
                                      std::shared_ptr<system::RundriverRuntimeContext> context,
                                      const std::optional<std::string>& unfitted_pipeline_path = std::nullopt,
                                      Names transformed_features = std::nullopt, const ValueMap& kwargs = {});

}  // namespace vennelcore::models
