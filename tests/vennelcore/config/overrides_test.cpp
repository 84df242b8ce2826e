#include <gtest/gtest.h>

#include <algorithm>

#include "vennelcore/config/config_test_util.h"
#include "vennelcore/config/overrides.h"
#include "vennelcore/config/presets.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"

namespace vennelcore::config {
namespace {

using testing::CapturedLog;
using testing::count;
using testing::sources_with;
using testing::TempDir;

class OverridesTest : public ::testing::Test {
 protected:
  void SetUp() override { c_ = load_config(sources_with({}, dir_.path())); }
  void TearDown() override { set_gene_names_provider(nullptr); }
  TempDir dir_;
  CapturedLog log_;
  Config c_;
};

TEST_F(OverridesTest, OnePassStoresConvertedValuesAndReportsThem) {
  c_.use_config_overrides(
      "max_cores = 3\nenable_glm = 'off'\nhard_asserts = 'on'\nstalled_time_ref = 10\n"
      "max_cores_limit = 100\n");
  EXPECT_EQ(c_.get_int("max_cores"), 3);
  EXPECT_EQ(c_.get("hard_asserts"), Value(true));
  EXPECT_TRUE(c_.get("stalled_time_ref").is_double());
  // An unchanged value is neither stored nor reported.
  EXPECT_EQ(count(c_.overrides(), "max_cores_limit"), 0);
  const auto info = log_.at_level(kConfigLogInfo);
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(
      info[0],
      "['Overriding variable with experiment-specific settings: max_cores = 3 (was 0)\\n', "
      "'Overriding variable with experiment-specific settings: enable_glm = off (was auto)\\n', "
      "'Overriding variable with experiment-specific settings: hard_asserts = True (was False)\\n', "
      "'Overriding variable with experiment-specific settings: stalled_time_ref = 10.0 (was 440.0)\\n']");
}

TEST_F(OverridesTest, AGivenLoggerGetsOneRecordPerChange) {
  std::vector<std::pair<int, std::string>> records;
  // Info records only: max_cores also draws the warning of a load-time setting.
  const ConfigLogFn logger = [&](int level, std::string_view m) {
    if (level == kConfigLogInfo) records.emplace_back(level, std::string(m));
  };
  c_.use_config_overrides("max_cores = 3\nenable_glm = 'off'\n", &logger);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], std::make_pair(kConfigLogInfo,
                                       std::string("Overriding variable with experiment-specific settings: "
                                                   "max_cores = 3 (was 0)\n")));
  EXPECT_EQ(records[1].second,
            "Overriding variable with experiment-specific settings: enable_glm = off (was auto)\n");
  // Nothing changed: an empty list, which writes no record and no line.
  records.clear();
  c_.use_config_overrides("max_cores = 3\n", &logger);
  c_.use_config_overrides("", nullptr);
  EXPECT_TRUE(records.empty());
  EXPECT_TRUE(log_.at_level(kConfigLogInfo).empty());
  // The report of a pass is gated by the log level that pass leaves.
  c_.use_config_overrides("log_level = 0\nmax_cores = 5\n", &logger);
  EXPECT_TRUE(records.empty());
  EXPECT_EQ(c_.get_int("max_cores"), 5);
}

TEST_F(OverridesTest, SiteWideErrorIsGatedByTheLevelOfStartUp) {
  c_.set("config_overrides", Value("max_cores = = 1"));
  set_config_default_info_level(0);
  c_.update(std::nullopt);
  EXPECT_FALSE(log_.any_contains("Error in setting config_overrides Toml"));
  set_config_default_info_level(1);
  c_.update(std::nullopt);
  EXPECT_TRUE(log_.has(kConfigLogInfo, "Error in setting config_overrides Toml: max_cores = = 1"));
}

TEST_F(OverridesTest, WrongKindsAreWarnedAndSkippedUnknownKeysIgnoredQuietly) {
  c_.use_config_overrides("max_cores = 'many'\nhard_asserts = 2\nmax_kores = 4\n");
  EXPECT_EQ(c_.get_int("max_cores"), 0);
  EXPECT_EQ(c_.get("hard_asserts"), Value(false));
  EXPECT_FALSE(c_.contains("max_kores"));
  EXPECT_TRUE(log_.has(kConfigLogWarning, "max_cores"));
  EXPECT_TRUE(log_.has(kConfigLogWarning, "hard_asserts"));
  EXPECT_FALSE(log_.any_contains("max_kores"));
  // verbose false: the report is a debug line.
  CapturedLog quiet;
  c_.use_config_overrides("max_cores = 2", nullptr, false);
  EXPECT_EQ(quiet.at_level(kConfigLogDebug).size(), 1u);
  EXPECT_TRUE(quiet.at_level(kConfigLogInfo).empty());
}

TEST_F(OverridesTest, ExperimentTextCannotTouchProtectedOrSecretKeys) {
  c_.update(
      "data_directory = '/etc'\ndefault_jvm_args = '-javaagent:x'\nmaster_redis_password = 'p'\n"
      "do_not_log_list = ''\nmax_cores = 2\n");
  EXPECT_EQ(c_.get_string("data_directory"), "./tmp");
  EXPECT_EQ(c_.get_string("default_jvm_args"), "");
  EXPECT_EQ(c_.get_string("master_redis_password"), "");
  EXPECT_NE(c_.get_string("do_not_log_list"), "");
  EXPECT_EQ(c_.get_int("max_cores"), 2);
  for (auto key : {"data_directory", "default_jvm_args", "master_redis_password", "do_not_log_list"}) {
    EXPECT_TRUE(log_.has(kConfigLogWarning, key)) << key;
  }
}

TEST_F(OverridesTest, SiteWideTextAppliesAfterTheExperimentsAndWinsOverIt) {
  c_.set("config_overrides", Value("max_cores = 7\\nnotification_url = 'http://x'"));
  c_.update("max_cores = 3\n");
  EXPECT_EQ(c_.get_int("max_cores"), 7);
  EXPECT_EQ(c_.get_string("notification_url"), "");
  EXPECT_EQ(count(c_.overrides(), "max_cores"), 2);
  // Broken site-wide text is reported and the update goes on.
  c_.set("config_overrides", Value("max_cores = = 1"));
  c_.update(std::nullopt);
  EXPECT_TRUE(log_.has(kConfigLogInfo, "Error in setting config_overrides Toml: max_cores = = 1"));
  // Broken experiment text fails the update before anything changes.
  EXPECT_THROW(c_.update("nope = = 1"), ValueError);
}

TEST_F(OverridesTest, ListSettingsTakeArraysWhateverTheyHoldNow) {
  // black_list_transformers defaults to the empty text, which is no reason to
  // refuse a TOML array; supported_file_types already holds a list and takes text.
  c_.update("black_list_transformers = ['TextTransformer', 'Other']\nsupported_file_types = 'csv, tsv'\n");
  EXPECT_EQ(py_repr(c_.get("black_list_transformers")), "['TextTransformer', 'Other']");
  EXPECT_EQ(py_repr(c_.get("supported_file_types")), "['csv', 'tsv']");
  EXPECT_FALSE(log_.has(kConfigLogWarning, "black_list_transformers"));
}

TEST_F(OverridesTest, BrokenSiteWideTextNamingASecretIsNotPrinted) {
  c_.set("config_overrides", Value("redis_pwd = = 'hunter2'"));
  c_.update(std::nullopt);
  EXPECT_FALSE(log_.any_contains("hunter2"));
  EXPECT_TRUE(log_.has(kConfigLogInfo, "Error in setting config_overrides Toml: **********"));
}

TEST_F(OverridesTest, ChangeMessagesMaskSecrets) {
  c_.use_config_overrides("master_redis_password = 'hunter2'\n");
  EXPECT_EQ(c_.get_string("master_redis_password"), "hunter2");
  EXPECT_FALSE(log_.any_contains("hunter2"));
  EXPECT_TRUE(log_.any_contains("master_redis_password = ********** (was **********)"));
}

// A change is reported with both values whole, however long.
TEST_F(OverridesTest, ChangeMessagesShowLongValuesWhole) {
  const std::string first(5000, 'a'), second(3000, 'b');
  c_.use_config_overrides("pretrained_wor2vecdir = '" + first + "'\n");
  c_.use_config_overrides("pretrained_wor2vecdir = '" + second + "'\n");
  EXPECT_TRUE(log_.any_contains("pretrained_wor2vecdir = " + first + " (was )"));
  EXPECT_TRUE(log_.any_contains("pretrained_wor2vecdir = " + second + " (was " + first + ")"));
}

TEST_F(OverridesTest, SettingsFixedAtStartUpAreStoredLikeAnyOther) {
  c_.use_config_overrides("use_dummy_pool = true\n");
  EXPECT_EQ(c_.get("use_dummy_pool"), Value(true));
  EXPECT_TRUE(log_.at_level(kConfigLogWarning).empty());
}

TEST_F(OverridesTest, ScopeRestoresTheSettingsOfTheProcess) {
  set_config(c_.copy());
  {
    ExperimentConfigScope scope("max_cores = 5\nrecipe = 'compliant'\n");
    EXPECT_EQ(config().get_int("max_cores"), 5);
    EXPECT_EQ(config().get("enable_xgboost"), Value("off"));
  }
  EXPECT_EQ(config().get_int("max_cores"), 0);
  EXPECT_EQ(config().get("recipe"), Value("auto"));
  set_config(Config());
}

TEST_F(OverridesTest, ScopeThatFailsToStartLeavesNoSettingBehind) {
  set_config(c_.copy());
  // The first pass stores max_cores; post-processing then refuses the list.
  EXPECT_THROW(ExperimentConfigScope("max_cores = 5\nmissing_values = '[1,'\n"), ValueError);
  EXPECT_EQ(config().get_int("max_cores"), 0);
  EXPECT_EQ(config().get("missing_values"), c_.get("missing_values"));
  set_config(Config());
}

// ---- effort presets ----

TEST_F(OverridesTest, EffortRows) {
  set_gene_names_provider([] {
    return GeneCatalogueNames{
        {"CVTargetEncode", "FrequentTransformer", "IdentityTransformer", "TextTransformer"},
        {"FilterGene", "TextGene"}};
  });
  struct Case {
    Value effort;
    double perturb;
    double tune;
    std::string black_list;
  };
  const std::vector<Case> cases = {
      {Value(-1), 1.0, 1.0, "['CVTargetEncode', 'FrequentTransformer', 'TextTransformer']"},
      {Value(1), 1.0, 1.0, "['CVTargetEncode', 'TextTransformer']"},
      {Value(2), 1.0, 0.8, "['TextTransformer']"},
      {Value(2.5), 1.0, 0.7, ""},
      {Value(6), 0.25, 0.4, ""},
      {Value(9), 0.0, 0.1, ""},
  };
  for (const auto& k : cases) {
    Config c = c_.copy();
    c.get_dict().set(Value("feature_engineering_effort"), k.effort);
    apply_feature_engineering_effort(c.get_dict(), c);
    EXPECT_EQ(c.get("prob_perturb_xgb"), Value(k.perturb)) << py_repr(k.effort);
    EXPECT_EQ(c.get("prob_tune_model_vs_features"), Value(k.tune)) << py_repr(k.effort);
    if (!k.black_list.empty()) {
      // As list-literal text until the next post-processing.
      EXPECT_EQ(c.get("black_list_transformers"), Value(k.black_list)) << py_repr(k.effort);
    } else {
      EXPECT_EQ(c.get("black_list_transformers"), Value(""));
    }
  }
  Config c = c_.copy();
  c.get_dict().set(Value("feature_engineering_effort"), Value(0));
  apply_feature_engineering_effort(c.get_dict(), c);
  EXPECT_EQ(c.get("black_list_genes"), Value("['TextGene']"));
  EXPECT_EQ(c.get("num_as_cat"), Value(false));
  // 5 and above 10 keep the configured values.
  for (int e : {5, 11}) {
    Config d = c_.copy();
    d.get_dict().set(Value("feature_engineering_effort"), Value(e));
    apply_feature_engineering_effort(d.get_dict(), d);
    EXPECT_EQ(d.get("prob_perturb_xgb"), Value(0.25));
    EXPECT_EQ(d.get("mutation_rate"), Value(3));
  }
}

TEST_F(OverridesTest, EmptyCatalogueGivesEmptyBlackLists) {
  c_.get_dict().set(Value("feature_engineering_effort"), Value(0));
  apply_feature_engineering_effort(c_.get_dict(), c_);
  EXPECT_EQ(c_.get("black_list_transformers"), Value("[]"));
  EXPECT_EQ(c_.get("black_list_genes"), Value("[]"));
  EXPECT_EQ(list_literal({"a", "b"}), "['a', 'b']");
}

TEST_F(OverridesTest, CompliantRecipeKeepsOffFamiliesOff) {
  c_.update("recipe = 'compliant'\nenable_rulefit = 'on'\n");
  EXPECT_EQ(c_.get("enable_glm"), Value("on"));
  EXPECT_EQ(c_.get("enable_rulefit"), Value("auto"));
  EXPECT_EQ(c_.get("enable_xgboost"), Value("off"));
  EXPECT_EQ(c_.get("max_feature_interaction_depth"), Value(1));

  Config d = load_config(sources_with({}, dir_.path()));
  d.update("recipe = 'compliant'\nenable_rulefit = 'off'\nenable_glm = 'off'\n");
  // The presets come last: nothing switches a family back on after them.
  for (auto key : {"enable_glm", "enable_rulefit", "enable_xgboost", "enable_lightgbm"})
    EXPECT_EQ(d.get(key), Value("off")) << key;

  set_config(d.copy());
  const Knobs k = override_parameters_with_config(Value(5), Value(4), Value(3));
  EXPECT_EQ(k.interpretability, Value(10));
  EXPECT_EQ(k.accuracy, Value(5));
  set_config(Config());
}

}  // namespace
}  // namespace vennelcore::config
