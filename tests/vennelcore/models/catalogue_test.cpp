// The model-class catalogue: every entry, the booster mapping and
// construction through installed factories.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <set>

#include "vennelcore/core/errors.h"
#include "vennelcore/models/base/catalogue.h"
#include "vennelcore/models/models_test_util.h"
#include "vennelcore/models/training/model_factory.h"
#include "vennelcore/storage/object.h"

namespace vennelcore::models {
namespace {

// Entries are checked in the order the catalogue lists them, so moving an entry can fail this test
// even when its contents are unchanged.
TEST(ModelCatalogue, EntriesAndBoosters) {
  testing::load_settings();
  std::set<std::string_view> names;
  for (const ModelClassInfo& m : model_catalogue()) {
    // insert reports false in second when the name is already in the set, so a duplicate class
    // name fails here.
    EXPECT_TRUE(names.insert(m.name).second) << m.name;
    // Every base is an earlier entry.
    if (!m.base.empty()) {
      // The set holds only the names walked so far, so a base listed after its derived class is
      // not found.
      EXPECT_TRUE(names.count(m.base)) << m.name;
    }
  }
  const std::pair<const char*, const char*> boosters[] = {
      {"gbtree", "XGBoostModel"},       {"dart", "XGBoostModel"},
      {"gblinear", "GLMModel"},         {"ftrl", "FTRLModel"},
      {"lightgbm", "LightGBMModel"},    {"rulefit", "RuleFitModel"},
      {"tensorflow", "TensorFlowModel"}};
  for (const auto& [b, cls] : boosters) {
    // This has to be an ASSERT, because the next line dereferences the pointer and a null would
    // crash the test program.
    ASSERT_NE(model_class_for_booster(b), nullptr) << b;
    EXPECT_EQ(model_class_for_booster(b)->name, cls);
  }
  // An unknown booster gives a null pointer, whereas an unknown class name makes make_model throw.
  EXPECT_EQ(model_class_for_booster("xgb"), nullptr);
  EXPECT_TRUE(is_vaz_model_class("GLMModel"));
  EXPECT_FALSE(is_vaz_model_class("MainModel"));
}

TEST(ModelCatalogue, Construction) {
  testing::load_settings();
  const auto ctx = system::RundriverRuntimeContext::make("/nonexistent", "e");
  try {
    make_model("RuleFitModel", ctx);
    // Reached only if make_model returned, which would mean a factory was still installed.
    ADD_FAILURE();
  } catch (const RuntimeError& e) {
    // The family is built; this process has not installed its factory.
    EXPECT_STREQ(e.what(), "cannot build a RuleFitModel: its model family is not installed in this process");
  }
  // Families without a factory are refused with the build's reason.
  for (const auto& [cls, why] :
       {std::pair{"FTRLModel", "its model family is not installed in this process"}}) {
    try {
      make_model(cls, ctx);
      ADD_FAILURE() << cls;
    } catch (const RuntimeError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("cannot build a ") + cls + ": " + why);
    }
  }
  // A name outside the catalogue is a KeyError; a catalogued class without a factory is the
  // RuntimeError checked above.
  EXPECT_THROW(make_model("NoSuchModel", ctx), KeyError);
  // The factory builds a plain MainModel, which is enough to show that make_model forwards its
  // arguments. It stays installed beyond this statement, so it has to be removed again below.
  set_model_factory("FTRLModel", [](auto c, const auto& p, Names t, const ValueMap& kw) {
    return std::make_unique<MainModel>(std::move(c), p, std::move(t), kw);
  });
  EXPECT_TRUE(can_build_model_class("FTRLModel"));
  const auto m = make_model("FTRLModel", ctx, std::nullopt, std::nullopt, {{"n_gpus", 0}});
  // Only n_gpus was passed, so gpu_id 0 was filled in during construction.
  EXPECT_EQ(m->params.get("gpu_id"), Value(0));
  // A null factory uninstalls the class; left in place, it would break the refusal expected above
  // if the tests were repeated in one process.
  set_model_factory("FTRLModel", nullptr);
  EXPECT_FALSE(can_build_model_class("FTRLModel"));
}

// Every single-model class of the XGBoost family is built through its
// factory, keeps its class name and comes back from its stored form.
TEST(ModelCatalogue, TreeFamilyClassesAreBuilt) {
  testing::load_settings();
  const auto dir = testing::scratch_dir() / "tree_family";
  std::filesystem::create_directories(dir);
  const auto ctx = system::RundriverRuntimeContext::make(dir.string(), "e", dir.string());
  const auto gbm = make_model("GBMModel", ctx, std::nullopt, std::nullopt,
                              {{"n_gpus", 0}, {"objective", "binary:logistic"}, {"max_depth", 3}});
  EXPECT_EQ(gbm->class_name(), "GBMModel");
  EXPECT_TRUE(is_xgboost_family(*gbm));
  EXPECT_EQ(gbm->params.get("booster"), Value("gbtree"));

  // The class count is required; with it alone: seed 1234 and knobs 5;
  // further entries win.
  EXPECT_THROW(make_model("XGBoostModelDefaultsQuick", ctx), TypeError);
  const auto quick =
      make_model("XGBoostModelDefaultsQuick", ctx, std::nullopt, std::nullopt, {{"num_classes", 1}});
  EXPECT_EQ(quick->class_name(), "XGBoostModelDefaultsQuick");
  EXPECT_TRUE(is_xgboost_family(*quick));
  EXPECT_EQ(quick->params.get("random_state"), Value(1234));
  EXPECT_EQ(quick->params.get("n_estimators"), Value(50));
  EXPECT_EQ(quick->params.get("max_depth"), Value(4));
  // Seed 9 replaces the default 1234 but is stored as random_state, with no seed key left behind;
  // likewise 7 rounds replace 50.
  const auto three = make_model("XGBoostModelDefaultsQuick", ctx, std::nullopt, std::nullopt,
                                {{"num_classes", 3}, {"seed", 9}, {"n_estimators", 7}});
  EXPECT_EQ(three->params.get("random_state"), Value(9));
  EXPECT_EQ(three->params.get("n_estimators"), Value(7));
  EXPECT_EQ(three->params.get("objective"), Value("multi:softprob"));
  EXPECT_FALSE(three->params.contains(Value("seed")));
  // num_classes is absent here too, and passing some other entry does not make up for it.
  EXPECT_THROW(make_model("XGBoostModelDefaultsQuick", ctx, std::nullopt, std::nullopt, {{"seed", "x"}}),
               TypeError);

  for (MainModel* m : {gbm.get(), three.get()}) {
    const std::string path = (dir / (m->class_name() + ".pickle")).string();
    // The deleter does nothing because gbm and three still own the models; a normal shared_ptr
    // would delete them a second time.
    storage::save_obj(std::shared_ptr<MainModel>(m, [](MainModel*) {}), path);
    const auto back = storage::load_obj<std::shared_ptr<MainModel>>(path);
    // The object comes back through a MainModel pointer, so an equal class name shows the derived
    // class was restored.
    EXPECT_EQ(back->class_name(), m->class_name());
    EXPECT_EQ(back->params, m->params);
  }
}

TEST(ModelCatalogue, ModuleSetUp) {
  testing::load_settings();
  // The flags outlive this test, so they are saved here and put back at the end. The checks
  // between are EXPECTs, which carry on after a failure and so still reach the restore.
  const LibraryFlags before = library_flags();
  ::unsetenv("TF_CPP_MIN_LOG_LEVEL");
  setup_models_module({});
  // With no library flagged, the setup must leave the variable unset, which is why it was cleared
  // first.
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
