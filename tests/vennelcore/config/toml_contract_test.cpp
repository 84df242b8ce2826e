// The packaged config.toml against the code that reads it: every setting the
// engine reads must be there, with the kind the reader expects.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "vennelcore/config/config_test_util.h"
#include "vennelcore/config/convert.h"
#include "vennelcore/config/overrides.h"
#include "vennelcore/core/pytext.h"
#include "test_paths.h"

namespace vennelcore::config {
namespace {

// The map keeps the order of the file, which the last test needs to compare the positions of keys.
ValueMap packaged() {
  return parse_toml_ordered(packaged_config_text());
}

TEST(ConfigToml, EveryKeyTheCodeReadsIsPackagedWithItsKind) {
  const ValueMap defaults = packaged();
  // Finds calls with a literal key, such as get_int("max_cores"), giving the kind in group 1 and
  // the key in group 2. A key passed in a variable is not seen. The re delimiter is needed because
  // the pattern contains )" itself, which would end a plain raw string.
  const std::regex typed(R"re(get_(int|double|bool|string)\("([a-z0-9_]+)"\))re");
  const std::regex plain(R"re(\.get\("([a-z0-9_]+)"\))re");
  std::size_t seen = 0;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(std::string(VENNEL_SOURCE_DIR) + "/src")) {
    if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h") continue;
    std::ifstream in(entry.path());
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    // The iterator keeps positions inside text, so text has to be a named string that outlives the
    // loop.
    for (std::sregex_iterator it(text.begin(), text.end(), typed), end; it != end; ++it) {
      const std::string kind = (*it)[1], key = (*it)[2];
      ++seen;
      const Value* v = defaults.find(Value(key));
      // This check is fatal because v is dereferenced just below.
      ASSERT_NE(v, nullptr) << key << " read in " << entry.path();
      // A packaged int satisfies a double reader, since get_double accepts ints. The other kinds
      // must match exactly.
      const bool ok = (kind == "int" && v->is_int()) ||
                      (kind == "double" && (v->is_double() || v->is_int())) ||
                      (kind == "bool" && v->is_bool()) || (kind == "string" && v->is_string());
      EXPECT_TRUE(ok) << key << " is read as " << kind << " but packaged as " << v->type_name();
    }
    // A plain .get("...") tells neither the kind nor the object it is called on, so this second
    // search is limited to files whose names start with config and to init.cpp. For other files
    // only the typed calls are checked.
    if (entry.path().filename().string().rfind("config", 0) != 0 && entry.path().filename() != "init.cpp")
      continue;
    for (std::sregex_iterator it(text.begin(), text.end(), plain), end; it != end; ++it) {
      EXPECT_NE(defaults.find(Value(std::string((*it)[1]))), nullptr)
          << (*it)[1] << " read in " << entry.path();
    }
  }
  // Guards against an empty pass: if the typed pattern stopped matching the sources, the loops
  // above would succeed without having checked anything.
  EXPECT_GT(seen, 10u);
}

TEST(ConfigToml, KeysTheStartUpAndPostProcessingNeed) {
  const ValueMap d = packaged();
  // The kinds are compared exactly here, more strictly than in the scan above: a Double setting
  // written as 5 instead of 5.0 would parse as an int and fail, even though get_double could read
  // it.
  const std::vector<std::pair<std::string, ValueKind>> required = {
      {"data_directory", ValueKind::String},
      {"log_level", ValueKind::Int},
      {"data_precision", ValueKind::String},
      {"transformer_precision", ValueKind::String},
      {"use_dummy_pool", ValueKind::Bool},
      {"small_pool_sleeptouse", ValueKind::Double},
      {"large_pool_sleeptouse", ValueKind::Double},
      {"pool_default_sleeptouse", ValueKind::Double},
      {"onetask_sleeptouse", ValueKind::Double},
      {"stalled_time_ref", ValueKind::Double},
      {"cpu_percent_check_period_stalled", ValueKind::Double},
      {"task_sync_mark", ValueKind::String},
      {"task_sync_key_length", ValueKind::Int},
      {"framekit_verbose_log", ValueKind::Bool},
      {"max_cores", ValueKind::Int},
      {"disk_limit_gb", ValueKind::Double},
      {"memory_limit_gb", ValueKind::Double},
      {"hard_asserts", ValueKind::Bool},
      {"debug_log", ValueKind::Bool},
      {"force_64bit_precision", ValueKind::Bool},
      {"detailed_traces", ValueKind::Bool},
      {"make_vexo_scoring_pipeline", ValueKind::Bool},
      {"default_booster", ValueKind::String},
      {"config_overrides", ValueKind::String},
      {"feature_engineering_effort", ValueKind::Int},
      {"recipe", ValueKind::String},
      {"stall_subprocess_submission_experiment_fork_threshold_pct", ValueKind::Double},
  };
  for (const auto& [key, kind] : required) {
    const Value* v = d.find(Value(key));
    ASSERT_NE(v, nullptr) << key;
    EXPECT_EQ(v->kind(), kind) << key;
  }
  // These switches are strings with three states and not booleans, so only on, off and auto are
  // accepted.
  for (auto key : {"enable_xgboost", "enable_glm", "enable_lightgbm", "enable_tensorflow", "enable_rulefit",
                   "enable_ftrl", "enable_rf"}) {
    ASSERT_NE(d.find(Value(key)), nullptr) << key;
    const std::string s = d.find(Value(key))->as_string();
    EXPECT_TRUE(s == "on" || s == "off" || s == "auto") << key;
  }
  // The leaf-wise family joins the default tournament; its library is loaded.
  EXPECT_EQ(*d.find(Value("enable_lightgbm")), Value("auto"));
  // Unlike enable_lightgbm, which is one of the three-state strings, the import switch is a real
  // boolean.
  EXPECT_EQ(*d.find(Value("enable_lightgbm_import")), Value(true));
  EXPECT_EQ(*d.find(Value("default_booster")), Value("gbtree"));
  // A protected key missing from the packaged file would be a name that protects nothing, so the
  // two lists are held together here.
  for (const auto& key : protected_keys()) EXPECT_NE(d.find(Value(key)), nullptr) << key;
  // Two independent sources must agree on these names: the conversion code has to treat them as
  // lists, and the packaged file has to define them.
  for (std::string_view key : {"supported_file_types", "missing_values", "params_tune_ftrl"}) {
    EXPECT_TRUE(is_list_setting(key));
    EXPECT_NE(d.find(Value(key)), nullptr) << key;
  }
}

TEST(ConfigToml, CredentialsAreEmptyAndMaskedAndDeveloperKeysComeLast) {
  const ValueMap d = packaged();
  // The names are split and trimmed first, so the search below compares whole names. A plain
  // substring search would accept redis_pwd inside some longer name.
  const auto masked = split_names(d.find(Value("do_not_log_list"))->as_string());
  for (auto key : {"redis_pwd", "master_redis_password", "master_minio_access_key_id",
                   "master_minio_secret_access_key", "forkwell_token"}) {
    EXPECT_NE(std::find(masked.begin(), masked.end(), key), masked.end()) << key;
    EXPECT_EQ(*d.find(Value(key)), Value("")) << key;
  }
  // Positions count from 0 in file order. If show_developer_settings or debug_log were missing,
  // its position would stay 0 and the comparison expecting it to be the larger one would fail.
  std::size_t pos = 0, dev = 0, debug = 0, data_dir = 0;
  for (const auto& [k, v] : d) {
    if (k == Value("show_developer_settings")) dev = pos;
    if (k == Value("debug_log")) debug = pos;
    if (k == Value("data_directory")) data_dir = pos;
    ++pos;
  }
  // show_developer_settings is the dividing line: an ordinary setting such as data_directory
  // stands before it and a developer setting such as debug_log after it.
  EXPECT_LT(data_dir, dev);
  EXPECT_LT(dev, debug);
  EXPECT_EQ(*d.find(Value("show_developer_settings")), Value(false));
}

}  // namespace
}  // namespace vennelcore::config
