// Family switches, availability rules and the allowed-model list.

#include <gtest/gtest.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/models/base/availability.h"
#include "vennelcore/models/base/booster_list.h"
#include "vennelcore/models/models_test_util.h"

namespace vennelcore::models {
namespace {

using testing::FlagsScope;
using testing::Settings;

// The rules of every family, as if each could be built.
class Availability : public ::testing::Test {
 protected:
  void SetUp() override { testing::load_settings(); }
  testing::FamiliesScope families_;
};

const LibraryFlags kAllLibraries{
    .have_tf = true, .have_gpu_tf = false, .have_lightgbm = true, .have_gpu_lightgbm = false};

TEST_F(Availability, SwitchesAndOnlyTests) {
  FlagsScope libs(kAllLibraries);
  Settings imports{{"enable_tensorflow_import", true}, {"enable_lightgbm_import", true}};
  // Only the exact text "off" switches a family off, and only "on" forces it
  // in; XGBoost's knob rule opens on "auto" alone. Capitals or blanks are
  // none of the three.
  struct SwitchCase {
    const char* value;
    bool enabled, by_knobs, forced;
  };
  for (const SwitchCase& c : {SwitchCase{"off", false, false, false}, SwitchCase{"OFF", true, false, false},
                              SwitchCase{" off", true, false, false}, SwitchCase{"On", true, false, false},
                              SwitchCase{"auto", true, true, false}, SwitchCase{"on", true, true, true}}) {
    Settings s{{"enable_xgboost", c.value}, {"enable_glm", "auto"}};
    EXPECT_EQ(enabled_xgboost(), c.enabled) << c.value;
    EXPECT_EQ(can_use_xgboost(1, 10), c.by_knobs) << c.value;
    EXPECT_EQ(can_use_xgboost(0, 10), c.forced) << c.value;
  }
  {
    Settings s{{"enable_rulefit", "on"}, {"enable_lightgbm", "off"}};
    EXPECT_TRUE(enabled_rulefit());
    EXPECT_FALSE(enabled_lightgbm());
  }
  {
    Settings s{{"enable_tensorflow", "on"}, {"enable_tensorflow_import", false}};
    EXPECT_FALSE(enabled_tensorflow());
  }
  {
    Settings s{{"enable_tensorflow", "off"}, {"enable_tensorflow_textcnn", true}};
    EXPECT_TRUE(enabled_textcnn());
  }
  Settings all_off{{"enable_xgboost", "off"}, {"enable_glm", "off"},  {"enable_lightgbm", "off"},
                   {"enable_rulefit", "off"}, {"enable_ftrl", "off"}, {"enable_tensorflow", "off"}};
  EXPECT_TRUE(only_xgboost() && only_glm() && only_ftrl() && only_tensorflow() && only_lightgbm() &&
              only_rulefit());
  {
    FlagsScope none(LibraryFlags{});
    EXPECT_FALSE(only_tensorflow() || only_lightgbm() || only_rulefit());
  }
  Settings glm_on{{"enable_glm", "on"}};
  EXPECT_TRUE(only_glm());
  EXPECT_FALSE(only_xgboost() || only_ftrl());
  EXPECT_EQ(enabled_booster("gblinear"), std::optional<bool>(true));
  EXPECT_EQ(enabled_booster("dart"), std::nullopt);
  EXPECT_EQ(only_booster("GBTREE"), std::nullopt);
}

TEST_F(Availability, KnobAndSizeRules) {
  // Packaged: XGBoost on "auto" with interpretability <= 10 and accuracy >= 1;
  // GLM from interpretability 6 with accuracy at most 5.
  Settings s{{"xgboost_threshold_data_size_large", 1000}, {"xgboost_gpu_threshold_data_size_large", 2000}};
  const Shape at(utils::DataShape{10, 100});
  const Shape above(utils::DataShape{1001, 1});
  const Shape gpu_only(utils::DataShape{1500, 1});
  EXPECT_TRUE(can_use_xgboost(1, 10, at));
  EXPECT_FALSE(can_use_xgboost(0, 10));
  EXPECT_FALSE(can_use_xgboost(5, 5, at, {}, above));  // validation shape above
  EXPECT_FALSE(can_use_xgboost(5, 5, gpu_only, {}, {}, 0));
  EXPECT_TRUE(can_use_xgboost(5, 5, gpu_only, {}, {}, 1));
  EXPECT_TRUE(use_auto_xgboost_0(5, 5));
  EXPECT_FALSE(use_auto_xgboost(5, 5, above));
  {
    Settings on{{"enable_xgboost", "on"}};
    EXPECT_TRUE(can_use_xgboost(0, 10, above, above, above));
  }
  EXPECT_TRUE(can_use_glm(5, 6));
  EXPECT_FALSE(can_use_glm(6, 6));
  // FTRL on "auto" never joins by the knobs; RuleFit and LightGBM need
  // their library's import.
  EXPECT_FALSE(can_use_ftrl(0, 10));
  {
    Settings no_import{{"enable_lightgbm_import", false}};
    EXPECT_FALSE(can_use_rulefit(0, 10));
    EXPECT_FALSE(can_use_lightgbm(10, 1));
  }
  EXPECT_EQ(can_use_booster("dart", 5, 5), std::nullopt);
  EXPECT_FALSE(can_use_nomodels(5, 5));
  // A knob that is not given fails where it is compared.
  EXPECT_THROW(can_use_xgboost(std::nullopt, 5), TypeError);
  {
    Settings on{{"enable_xgboost", "on"}};
    EXPECT_TRUE(can_use_xgboost(std::nullopt, std::nullopt));
  }
}

TEST_F(Availability, BoosterUpdaterList) {
  const Value cpu = Value::dict({{"n_gpus", 0}, {"updater", "refresh"}, {"num_classes", 2}});
  const Value gpu = Value::dict({{"n_gpus", 2}, {"updater", "coord_descent"}});
  Settings glm_on{{"enable_glm", "on"}, {"enable_ftrl", "on"}, {"enable_lightgbm_import", false}};
  BoosterUpdaterList r = get_booster_updater_list(cpu, 5, 5, 5);
  EXPECT_EQ(r.boosters, (std::vector<std::string>{"gbtree", "ftrl", "gblinear"}));
  EXPECT_EQ(r.choices[0], (ModelChoice{"gbtree", "refresh", "hist"}));
  EXPECT_EQ(r.choices[1], (ModelChoice{"ftrl", "", ""}));
  EXPECT_EQ(r.choices[2], (ModelChoice{"gblinear", "coord_descent", "auto"}));
  r = get_booster_updater_list(gpu, 5, 5, 5);
  EXPECT_EQ(r.choices[0], (ModelChoice{"gbtree", Value(), "gpu_hist"}));
  EXPECT_EQ(r.choices[2], (ModelChoice{"gblinear", "gpu_coord_descent", "auto"}));
  EXPECT_THROW(get_booster_updater_list(Value::dict(), 5, 5, 5), KeyError);

  // The network family alone from the class-count switch on.
  FlagsScope libs(kAllLibraries);
  Settings tf{{"enable_tensorflow", "on"}, {"enable_tensorflow_import", true}};
  Value many = Value::dict({{"n_gpus", 0}, {"num_classes", 10}});
  r = get_booster_updater_list(many, 5, 5, 5);
  EXPECT_EQ(r.boosters, (std::vector<std::string>{"tensorflow"}));
  many.set("num_classes", 3);
  EXPECT_EQ(get_booster_updater_list(many, 5, 5, 5).boosters.back(), "tensorflow");
}

TEST_F(Availability, BoosterListFallbackAndReport) {
  // GLM stays enabled (so XGBoost is not the only family) but the knobs refuse it.
  Settings off{{"enable_xgboost", "auto"},
               {"enable_glm", "auto"},
               {"enable_lightgbm", "off"},
               {"enable_lightgbm_import", false},
               {"enable_rulefit", "off"},
               {"enable_ftrl", "off"},
               {"xgboost_threshold_data_size_large", 10}};
  const Value p = Value::dict({{"n_gpus", 0}});
  const Shape big(utils::DataShape{11, 1});
  for (const auto& [fallback, family] : {std::pair{"dart", "dart"}, std::pair{"tensorflow", "lightgbm"}}) {
    Settings d{{"default_booster", fallback}};
    const BoosterUpdaterList quiet = get_booster_updater_list(p, 5, 5, 5, big);
    const BoosterUpdaterList loud = get_booster_updater_list(p, 5, 5, 5, big, {}, {}, -1, true);
    EXPECT_EQ(quiet.boosters, std::vector<std::string>{family});
    EXPECT_EQ(quiet.boosters, loud.boosters);
  }
}

// Families without a factory are not offered whatever their switches say;
// with the lightgbm family (which has one) off, XGBoost is the only family
// and runs whatever the knobs; with XGBoost off nothing is left.
TEST(AvailabilityOfThisBuild, FamiliesWithoutAFactoryAreNotOffered) {
  testing::load_settings();
  testing::WithoutGlmFactory no_glm;
  FlagsScope libs(kAllLibraries);
  Settings s{{"enable_glm", "on"},
             {"enable_ftrl", "on"},
             {"enable_lightgbm", "off"},
             {"enable_rulefit", "on"},
             {"enable_tensorflow", "on"},
             {"enable_tensorflow_import", true},
             {"enable_lightgbm_import", true}};
  EXPECT_TRUE(can_build_booster("gbtree"));
  EXPECT_TRUE(can_build_booster("lightgbm"));
  for (const char* b : {"gblinear", "ftrl", "rulefit", "tensorflow"}) {
    SCOPED_TRACE(b);
    EXPECT_FALSE(can_build_booster(b));
    EXPECT_EQ(enabled_booster(b), std::optional<bool>(false));
    EXPECT_EQ(can_use_booster(b, 5, 5), std::optional<bool>(false));
  }
  EXPECT_TRUE(only_xgboost());
  // The knobs and the data size would refuse XGBoost; as the only family it runs.
  EXPECT_TRUE(can_use_xgboost(0, 10, Shape(utils::DataShape{1'000'000'000, 1000})));
  const Value p = Value::dict({{"n_gpus", 0}});
  EXPECT_EQ(get_booster_updater_list(p, 1, 1, 10).boosters, std::vector<std::string>{"gbtree"});
  {
    Settings off{{"enable_xgboost", "off"}};
    EXPECT_TRUE(can_use_nomodels(5, 5));
  }
  // A family whose factory is installed is offered again.
  {
    testing::FamiliesScope families;
    EXPECT_TRUE(can_build_booster("gblinear"));
    EXPECT_TRUE(can_use_glm(1, 10));
    EXPECT_FALSE(only_xgboost());
  }
  EXPECT_FALSE(can_build_booster("gblinear"));
}

}  // namespace
}  // namespace vennelcore::models
