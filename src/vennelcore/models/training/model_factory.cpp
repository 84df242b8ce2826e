/*
 * Maps a booster name, taken from a parameter map or from the `default_booster` setting, to a
 * model class of the catalogue, and builds models from such classes. Names are looked up in one
 * small table, and a name it lacks leads to the fall-back tree family instead of an error.
 * get_model_fs follows rules of its own: it weighs the `booster_for_fs_permute` setting against
 * the map's booster, builds a model, passes the map to override_gbm_params, and for the tree
 * families builds a second time if the map does not then name the expected booster.
 */
#include "vennelcore/models/training/model_factory.h"

#include <array>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/models/params/clean_up.h"
#include "vennelcore/models/training/messages.h"

namespace vennelcore::models {

namespace {

// Both views refer to string literals, so an entry owns nothing. Several boosters may share one
// class, as gbtree and dart do.
struct Family {
  std::string_view booster;
  std::string_view class_name;
};

// Compared in this order; the first equal name wins.
constexpr std::array<Family, 7> kFamilies = {{
    {.booster = "gblinear", .class_name = "GLMModel"},
    {.booster = "tensorflow", .class_name = "TensorFlowModel"},
    {.booster = "rulefit", .class_name = "RuleFitModel"},
    {.booster = "lightgbm", .class_name = "LightGBMModel"},
    {.booster = "gbtree", .class_name = "XGBoostModel"},
    {.booster = "dart", .class_name = "XGBoostModel"},
    {.booster = "ftrl", .class_name = "FTRLModel"},
}};

// Turns the null pointer of a failed lookup into a KeyError, so callers can use the reference
// without a test.
const ModelClassInfo& class_info(std::string_view name) {
  const ModelClassInfo* info = find_model_class(name);
  if (!info) throw KeyError(std::string(name));
  return *info;
}

const ModelClassInfo& class_of_family(std::string_view family) {
  for (const Family& f : kFamilies)
    if (f.booster == family) return class_info(f.class_name);
  return class_info("XGBoostModel");
}

}  // namespace

// Returns literals rather than a view of `b`, which is a local string and would leave the view
// dangling.
std::string_view fallback_tree_family() {
  const std::string b = config::config().get_string("default_booster");
  if (b == "lightgbm") return "lightgbm";
  if (b == "dart") return "dart";
  return "gbtree";
}

// The comparison is exact, so "LightGBM" is as unknown as None or a number, and all three end at
// the fall-back family.
const ModelClassInfo& get_feature_evolution_model_type_from_booster(const Value& booster) {
  if (booster.is_string())
    for (const Family& f : kFamilies)
      if (f.booster == booster.as_string()) return class_info(f.class_name);
  return class_of_family(fallback_tree_family());
}

const ModelClassInfo& get_feature_evolution_model_type(const Value& params) {
  if (params.is_null()) return class_of_family(fallback_tree_family());
  return get_feature_evolution_model_type_from_booster(params.get("booster"));
}

// Climbs the catalogue from a class to its base until the names match. A class counts as derived
// from itself, and a name the catalogue lacks gives false.
bool model_class_derives_from(std::string_view class_name, std::string_view base) {
  for (const ModelClassInfo* info = find_model_class(class_name); info; info = find_model_class(info->base)) {
    if (info->name == base) return true;
    if (info->base.empty()) break;
  }
  return false;
}

// Also true for a GLM model, so code that treats the two differently has to ask is_glm_model as
// well.
bool is_xgboost_family(const MainModel& model) {
  return model_class_derives_from(model.class_name(), "XGBoostModel");
}

bool is_glm_model(const MainModel& model) {
  return model_class_derives_from(model.class_name(), "GLMModel");
}

std::unique_ptr<MainModel> build_model(const ModelClassInfo& info,
                                       std::shared_ptr<system::RundriverRuntimeContext> context,
                                       const ValueMap& kwargs) {
  return make_model(info.name, std::move(context), std::nullopt, std::nullopt, kwargs);
}

std::unique_ptr<MainModel> get_model_fs(std::shared_ptr<system::RundriverRuntimeContext> context,
                                        Value& params, const utils::DataShape& train_shape,
                                        std::int64_t accuracy, std::int64_t time_tolerance,
                                        std::int64_t interpretability) {
  // The factors become double before the product, so a huge frame can't overflow an integer. This
  // runs before the first build, because the models read n_gpus from the map.
  if (static_cast<double>(train_shape.first) * static_cast<double>(train_shape.second) >
      config::config().get_double("threshold_data_size_large_to_use_cpu_for_fs"))
    params.set("n_gpus", 0);

  const std::string S = config::config().get_string("booster_for_fs_permute");
  // The map's booster is read whenever the setting is not this family's
  // name, before the setting is compared with "auto": a map without one is
  // a KeyError whatever the setting says.
  auto chosen = [&](std::initializer_list<std::string_view> names) {
    for (std::string_view n : names)
      if (S == n) return true;
    const Value& B = params.get("booster");
    bool named = false;
    for (std::string_view n : names)
      if (B.is_string() && B.as_string() == n) named = true;
    return named && S == "auto";
  };
  // Reads the map at the time of the call, so a build after convert sees the new booster and tree
  // counts.
  auto build = [&](std::string_view class_name) {
    return make_model(class_name, context, std::nullopt, std::nullopt, params.as_dict());
  };
  auto adjust = [&](MainModel& m) {
    m.override_gbm_params(params, train_shape, accuracy, time_tolerance, interpretability);
  };
  // Switches the map to another family with 200 trees under both names. clean_up_params comes last
  // so that it works on the new booster.
  auto convert = [&](std::string_view family) {
    params.set("booster", std::string(family));
    params.set("n_estimators", 200);
    params.set("optimal_n_estimators", params.get("n_estimators"));
    clean_up_params(params);
  };
  auto booster_is = [&](std::string_view family) {
    const Value& B = params.get("booster");
    return B.is_string() && B.as_string() == family;
  };

  if (chosen({"lightgbm"})) {
    auto m = build("LightGBMModel");
    adjust(*m);
    // With the setting at "lightgbm" and the map still at "gbtree", the first model is dropped and
    // a second one is built from the converted map.
    if (!booster_is("lightgbm")) {
      convert("lightgbm");
      m = build("LightGBMModel");
      adjust(*m);
    }
    return m;
  }
  if (chosen({"gblinear"})) {
    auto m = build("GLMModel");
    adjust(*m);
    return m;
  }
  if (chosen({"rulefit"})) return build("RuleFitModel");
  if (chosen({"ftrl"})) return build("FTRLModel");
  if (chosen({"gbtree", "dart"})) {
    auto m = build("XGBoostModel");
    adjust(*m);
    // A map that still says "dart" is converted too, since the test accepts "gbtree" alone.
    if (!booster_is("gbtree")) {
      convert("gbtree");
      m = build("XGBoostModel");
      adjust(*m);
    }
    return m;
  }
  // No TensorFlow model is built here: the map is converted first, and a gbtree model takes its
  // place.
  if (chosen({"tensorflow"})) {
    convert("gbtree");
    auto m = build("XGBoostModel");
    adjust(*m);
    return m;
  }
  // Reached when the setting is neither "auto" nor one of the names above, or when it is "auto"
  // and the map's booster is none of them.
  throw ValueError(pyformat(training_messages::kFsNotSetUp, params.get("booster", Value())));
}

}  // namespace vennelcore::models
