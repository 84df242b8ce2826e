#include <gtest/gtest.h>

#include "vennelcore/config/config_test_util.h"
#include "vennelcore/config/postprocess.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"

namespace vennelcore::config {
namespace {

using testing::CapturedLog;
using testing::sources_with;
using testing::TempDir;

class PostprocessTest : public ::testing::Test {
 protected:
  void SetUp() override { c_ = load_config(sources_with({}, dir_.path())); }
  TempDir dir_;
  CapturedLog log_;
  Config c_;
};

TEST_F(PostprocessTest, ListSettingsFromText) {
  struct Case {
    std::string text;
    std::string repr;
  };
  const std::vector<Case> cases = {
      {"a , b,c", "['a', 'b', 'c']"},
      {"single", "['single']"},
      {"not available, x", "['notavailable', 'x']"},
      {"a,,b", "['a', '', 'b']"},
      {" [1, 2]", "['[1', '2]']"},
      {"[]", "[]"},
      {"{}", "{}"},
      {"['x', 'y']", "['x', 'y']"},
      {"{'max_depth': 6, 'eta': (0.1, 0.3)}", "{'max_depth': 6, 'eta': (0.1, 0.3)}"},
      {"", "''"},
  };
  for (const auto& k : cases) {
    c_.get_dict().set(Value("black_list_genes"), Value(k.text));
    postprocess_config(c_);
    EXPECT_EQ(py_repr(c_.get("black_list_genes")), k.repr) << k.text;
  }
  // Already a list: untouched.
  const Value list = Value::list({Value("k")});
  c_.get_dict().set(Value("black_list_genes"), list);
  postprocess_config(c_);
  EXPECT_EQ(c_.get("black_list_genes").identity(), list.identity());
}

TEST_F(PostprocessTest, BadListTextFailsNamingTheSettingAndLeavesLaterOnesAlone) {
  c_.get_dict().set(Value("black_list_transformers"), Value("x"));
  c_.get_dict().set(Value("params_tune_ftrl"), Value("{'a': 1}"));
  for (const std::string text : {"[unclosed", "[os.system('x')]", "{1, 2}"}) {
    c_.get_dict().set(Value("black_list_genes"), Value(text));
    try {
      postprocess_config(c_);
      FAIL() << text;
    } catch (const ValueError& e) {
      EXPECT_EQ(
          e.message().rfind("black_list_genes in config.toml (or TORVANE_BLACK_LIST_GENES) is invalid: ", 0),
          0u)
          << e.message();
    }
  }
  EXPECT_TRUE(c_.get("black_list_transformers").is_list());
  EXPECT_TRUE(c_.get("params_tune_ftrl").is_string());
  c_.get_dict().set(Value("black_list_genes"), Value(3));
  EXPECT_THROW(postprocess_config(c_), TypeError);
}

TEST_F(PostprocessTest, DerivedSwitches) {
  c_.set("force_64bit_precision", Value(true));
  c_.set("detailed_traces", Value(true));
  postprocess_config(c_);
  EXPECT_EQ(c_.get("data_precision"), Value("float64"));
  EXPECT_EQ(c_.get("transformer_precision"), Value("float64"));
  EXPECT_EQ(c_.get("trace_final_transform"), Value(true));
  EXPECT_TRUE(log_.has(kConfigLogInfo, "Forcing 64-bit data+transformer precision."));
  EXPECT_TRUE(log_.has(kConfigLogInfo, "Enabling detailed traces."));
  // log_level 0 silences the messages, not the changes.
  CapturedLog quiet;
  c_.set("log_level", Value(0));
  postprocess_config(c_);
  EXPECT_TRUE(quiet.lines.empty());
}

TEST_F(PostprocessTest, VexoPipelineSwitchesOffWhatItCannotExportAndKeepsAFamily) {
  for (auto key : {"enable_xgboost", "enable_glm", "enable_rulefit", "enable_lightgbm", "enable_ftrl"}) {
    c_.set(key, Value("off"));
  }
  c_.set("enable_tensorflow", Value("on"));
  c_.set("enable_tensorflow_textcnn", Value(true));
  c_.set("make_vexo_scoring_pipeline", Value(true));
  c_.set("default_booster", Value("gblinear"));
  postprocess_config(c_);
  EXPECT_EQ(c_.get("enable_tensorflow"), Value("off"));
  EXPECT_EQ(c_.get("enable_tensorflow_textcnn"), Value(false));
  // Any booster but "gbtree" gets LightGBM; "gbtree" gets XGBoost.
  EXPECT_EQ(c_.get("enable_lightgbm"), Value("on"));
  EXPECT_EQ(c_.get("enable_xgboost"), Value("off"));
  EXPECT_TRUE(log_.has(kConfigLogInfo, "Disabling TensorFlow since not yet VEXO-enabled."));
  EXPECT_TRUE(log_.has(kConfigLogInfo, "Enabling LightGBM - need at least one enabled model type."));
  EXPECT_EQ(forced_model_family(), "LightGBM");

  for (const auto& [booster, family] : std::vector<std::pair<std::string, std::string>>{
           {"gbtree", "enable_xgboost"}, {"lightgbm", "enable_lightgbm"}, {"dart", "enable_lightgbm"}}) {
    for (auto key : {"enable_xgboost", "enable_lightgbm"}) c_.set(key, Value("off"));
    c_.set("default_booster", Value(booster));
    postprocess_config(c_);
    EXPECT_EQ(c_.get(family), Value("on")) << booster;
  }
}

TEST_F(PostprocessTest, SettingsTomlCannotHoldFailWithMaskedErrorLines) {
  c_.set("master_redis_password", Value("s3cret"));
  c_.set("qiro_ip", Value::bytes("raw"));
  try {
    postprocess_config(c_);
    FAIL();
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.message(), "Invalid config.toml values - cannot serialize to TOML.");
  }
  EXPECT_EQ(log_.at_level(kConfigLogError).size(), 2u);
  EXPECT_FALSE(log_.any_contains("s3cret"));
}

TEST_F(PostprocessTest, RunningTwiceChangesNothing) {
  postprocess_config(c_);
  const std::string before = py_repr(Value::dict(c_.get_dict()));
  postprocess_config(c_);
  EXPECT_EQ(py_repr(Value::dict(c_.get_dict())), before);
}

// The calendar's name is left to the holiday features, which fail on a name
// no calendar knows when they are fitted.
TEST_F(PostprocessTest, TheHolidayCountryIsLeftAsGiven) {
  c_.set("holiday_country", Value("France"));
  EXPECT_NO_THROW(postprocess_config(c_));
  EXPECT_EQ(c_.get("holiday_country"), Value("France"));
}

}  // namespace
}  // namespace vennelcore::config
