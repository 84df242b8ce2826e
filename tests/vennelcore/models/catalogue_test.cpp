// The model-class catalogue: every entry, the booster mapping and
// construction through installed factories.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <set>

#include "vennelcore/core/errors.h"
#include "vennelcore/models/catalogue.h"
#include "vennelcore/models/models_test_util.h"

namespace vennelcore::models {
namespace {

TEST(ModelCatalogue, EntriesAndBoosters) {
  testing::load_settings();
  std::set<std::string_view> names;
  for (const ModelClassInfo& m : model_catalogue()) {
    EXPECT_TRUE(names.insert(m.name).second) << m.name;
    // Every base is an earlier entry.
    if (!m.base.empty()) {
      EXPECT_TRUE(names.count(m.base)) << m.name;
    }
  }
  const std::pair<const char*, const char*> boosters[] = {
      {"gbtree", "XGBoostModel"},       {"dart", "XGBoostModel"},
      {"gblinear", "GLMModel"},         {"ftrl", "FTRLModel"},
      {"lightgbm", "LightGBMModel"},    {"rulefit", "RuleFitModel"},
      {"tensorflow", "TensorFlowModel"}};
  for (const auto& [b, cls] : boosters) {
    ASSERT_NE(model_class_for_booster(b), nullptr) << b;
    EXPECT_EQ(model_class_for_booster(b)->name, cls);
  }
  EXPECT_EQ(model_class_for_booster("xgb"), nullptr);
  EXPECT_TRUE(is_vaz_model_class("GLMModel"));
  EXPECT_FALSE(is_vaz_model_class("MainModel"));
}

TEST(ModelCatalogue, Construction) {
  testing::load_settings();
  const auto ctx = system::RundriverRuntimeContext::make("/nonexistent", "e");
  try {
    make_model("LightGBMModel", ctx);
    ADD_FAILURE();
  } catch (const RuntimeError& e) {
    EXPECT_STREQ(e.what(), "cannot build a LightGBMModel: LightGBM is not available in this build");
  }
  EXPECT_THROW(make_model("GLMModel", ctx), RuntimeError);  // no family installed
  EXPECT_THROW(make_model("NoSuchModel", ctx), KeyError);
  set_model_factory("FTRLModel", [](auto c, const auto& p, Names t, const ValueMap& kw) {
    return std::make_unique<MainModel>(std::move(c), p, std::move(t), kw);
  });
  const auto m = make_model("FTRLModel", ctx, std::nullopt, std::nullopt, {{"n_gpus", 0}});
  EXPECT_EQ(m->params.get("gpu_id"), Value(0));
  set_model_factory("FTRLModel", nullptr);
}

TEST(ModelCatalogue, ModuleSetUp) {
  testing::load_settings();
  const LibraryFlags before = library_flags();
  ::unsetenv("TF_CPP_MIN_LOG_LEVEL");
  setup_models_module({});
  EXPECT_EQ(::getenv("TF_CPP_MIN_LOG_LEVEL"), nullptr);
  setup_models_module(
      {.have_tf = true, .have_gpu_tf = false, .have_lightgbm = false, .have_gpu_lightgbm = false});
  EXPECT_STREQ(::getenv("TF_CPP_MIN_LOG_LEVEL"), "3");
  EXPECT_TRUE(library_flags().have_tf);
  ::unsetenv("TF_CPP_MIN_LOG_LEVEL");
  set_library_flags(before);
}

}  // namespace
}  // namespace vennelcore::models
