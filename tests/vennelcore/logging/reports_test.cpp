#include "vennelcore/logging/reports.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/logging/args.h"
#include "vennelcore/logging/config_link.h"
#include "vennelcore/logging/logging_test_util.h"

namespace vennelcore::logging {
namespace {

namespace fs = std::filesystem;

TEST(Reports, VerbosityDecidesTheLines) {
  auto dir = testing::fresh_dir("reports");
  auto s = testing::settings_in(dir);
  s.debug_print = true;
  ScopedLoggingSettings scope(s);
  auto out0 = testing::capture_output(dir, [] { endreport("t", startreport("t", 0), 0); });
  EXPECT_EQ(out0.first, "");
  std::string out1 = testing::capture_output(dir, [] { endreport("job", startreport("job", 1), 1); }).first;
  EXPECT_TRUE(std::regex_search(
      out1,
      std::regex(R"(PDEBUG : \(\('\[\w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d \d{4}\] \[job\] Begin \d+',\),\))")))
      << out1;
  EXPECT_NE(out1.find("] [job] End "), std::string::npos);
  std::string out3 = testing::capture_output(dir, [] { endreport("j", startreport("j", 3), 3); }).first;
  EXPECT_NE(out3.find("Begin GB used by self   "), std::string::npos);
  EXPECT_NE(out3.find("End GB used by parent "), std::string::npos);
  // debug_print off: measured, nothing printed.
  s.debug_print = false;
  ScopedLoggingSettings quiet(s);
  EXPECT_EQ(testing::capture_output(dir, [] { endreport("j", startreport("j", 3), 3); }).first, "");
}

TEST(Reports, ProcessLevelAndUss) {
  EXPECT_EQ(show_process_level(::getpid()), 0);
  EXPECT_EQ(show_process_level(::getppid()), 1);
  // No such ancestor: the walk ends at the top of the tree (or after nine generations).
  EXPECT_GE(show_process_level(999999999), 2);
  auto [parent, self] = getuss();
  EXPECT_GT(self, 0u);
  (void)parent;
  EXPECT_EQ(asctime_text(0).size(), 24u);
}

TEST(ArgsSnapshot, JsonFormMaskingAndPath) {
  auto dir = testing::fresh_dir("args");
  ScopedLoggingSettings scope(testing::settings_in(dir));
  NamedArgs args{{"a", 1},
                 {"name", "Zürich"},
                 {"vals", Value::tuple({1.5, Value(std::nan(""))})},
                 {"fn", Value::callable("my_fn")},
                 {"nested", Value::list({Value::callable("x")})},
                 {"master_redis_password", "hunter2"},
                 {"config_overrides", Value::dict({{"s3_secret_key", "abc"}, {"x", 2}})}};
  fs::path written;
  auto out = testing::capture_output(dir, [&] {
    written = save_reportgen_args(nullptr, dir / "sub" / "..", "args_do_rundriver.json", args);
  });
  EXPECT_EQ(written, dir / "args_do_rundriver.json");
  EXPECT_NE(out.first.find("Writing reportgen arguments to file: '" + written.string() + "'"),
            std::string::npos);
  EXPECT_EQ(
      testing::slurp(written),
      "{\"a\": 1, \"name\": \"Z\\u00fcrich\", \"vals\": [1.5, NaN], \"fn\": \"function\", \"nested\": "
      "\"list\", "
      "\"master_redis_password\": \"********\", \"config_overrides\": {\"s3_secret_key\": \"********\", "
      "\"x\": 2}}");
  // The owner's only, and no temporary left beside it.
  EXPECT_EQ(fs::status(written).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string().find(".tmp."), std::string::npos) << e.path();
  auto local = testing::capture_output(dir, [&] { save_local_args(dir, "do_work", {}); });
  EXPECT_EQ(testing::slurp(dir / "args_do_work.json"), "{}");
  EXPECT_NE(local.first.find("INFO   : (\"Writing arguments to file: '"), std::string::npos);
  EXPECT_THROW(save_local_args(dir / "missing", "f", {}), Exception);
}

TEST(ArgsSnapshot, MasksWhatTheConfigurationNeverPrints) {
  auto dir = testing::fresh_dir("args_masked");
  ScopedLoggingSettings scope(testing::settings_in(dir));
  const config::Config saved = config::config().copy();
  config::set_config(config::Config(ValueMap{{Value("do_not_log_list"), Value("site_key, other")}}));
  NamedArgs args{{"redis_pwd", "p1"},
                 {"site_key", "p2"},
                 {"pwd_dir", "/home"},
                 {"config_overrides", "redis_pwd = 'p3'"},
                 {"kwargs", Value::dict({{"config_overrides", "site_key = 'p4'"}})}};
  (void)testing::capture_output(dir, [&] { save_local_args(dir, "masked", args); });
  set_config(saved);
  EXPECT_EQ(testing::slurp(dir / "args_masked.json"),
            "{\"redis_pwd\": \"********\", \"site_key\": \"********\", \"pwd_dir\": \"/home\", "
            "\"config_overrides\": \"redis_pwd = '**********'\", "
            "\"kwargs\": {\"config_overrides\": \"site_key = '**********'\"}}");
}

// Credentials inside lists and tuples are masked as they are in tables.
TEST(ArgsSnapshot, MasksSecretsInsideListsAndTuples) {
  auto dir = testing::fresh_dir("args_nested");
  ScopedLoggingSettings scope(testing::settings_in(dir));
  const config::Config saved = config::config().copy();
  config::set_config(config::Config(ValueMap{{Value("do_not_log_list"), Value("site_key")}}));
  NamedArgs args{{"jobs", Value::list({Value::dict({{"site_key", "p5"}, {"n", 1}}),
                                       Value("redis://user:p6@host:6379")})},
                 {"pairs", Value::tuple({Value::dict({{"redis_pwd", 7}}), Value::list({Value("ok")})})}};
  (void)testing::capture_output(dir, [&] { save_local_args(dir, "nested", args); });
  set_config(saved);
  const std::string text = testing::slurp(dir / "args_nested.json");
  for (const char* secret : {"p5", "p6", ": 7"}) EXPECT_EQ(text.find(secret), std::string::npos) << text;
  EXPECT_NE(text.find("\"jobs\": [{\"site_key\": \"********\", \"n\": 1}, \"redis://"), std::string::npos)
      << text;
  EXPECT_NE(text.find("\"pairs\": [{\"redis_pwd\": \"********\"}, [\"ok\"]]"), std::string::npos) << text;
}

// Before any settings are loaded, a text's JVM secrets and URL credentials
// are masked all the same.
TEST(ArgsSnapshot, MasksSecretsInTextsBeforeAnySettingsAreLoaded) {
  auto dir = testing::fresh_dir("args_unloaded");
  ScopedLoggingSettings scope(testing::settings_in(dir));
  const config::Config saved = config::config().copy();
  config::set_config(config::Config());
  NamedArgs args{{"java_args", "-Xmx1g -Dfs.s3a.secret.key=p8"}, {"store", "s3://k:p9@bucket/x"}};
  (void)testing::capture_output(dir, [&] { save_local_args(dir, "unloaded", args); });
  set_config(saved);
  EXPECT_EQ(testing::slurp(dir / "args_unloaded.json"),
            "{\"java_args\": \"-Xmx1g -Dfs.s3a.secret.key=**********\", \"store\": \"s3://**********@bucket/x\"}");
}

TEST(ConfigLink, SeamReachesConsoleAndLoggers) {
  auto dir = testing::fresh_dir("seam");
  ScopedLoggingSettings scope(testing::settings_in(dir));
  connect_config_logging();
  auto out = testing::capture_output(dir, [] {
    config::config_log(nullptr, config::kConfigLogWarning, "careful");
    config::config_log(nullptr, config::kConfigLogDebug, "hidden at log_level 1");
  });
  config::reset_config_console_sink();
  EXPECT_NE(out.first.find("WARNING: ('careful',)"), std::string::npos);
  EXPECT_EQ(out.first.find("hidden"), std::string::npos);
}

TEST(ConfigLink, DefaultSinkWritesConsoleLinesBeforeLoggingIsWired) {
  // The loader's record lines of the very first load (before start-up wires
  // the seam) have the console line's shape too.
  auto dir = testing::fresh_dir("seam_default");
  ScopedLoggingSettings scope(testing::settings_in(dir));
  config::reset_config_console_sink();
  auto out = testing::capture_output(dir, [] {
    config::config_log(nullptr, config::kConfigLogInfo,
                       "Overriding variable from environment: TORVANE_LOG_LEVEL = 2\n");
    config::config_log(nullptr, config::kConfigLogError, "Please check config.toml file for errors.");
    config::config_loggerinfo_list(nullptr, {"x = 1 (was 0)\n"}, 1);
  });
  EXPECT_NE(out.first.find("INFO   : (['x = 1 (was 0)\\n'],)\n"), std::string::npos) << out.first;
  const std::string pid = std::to_string(::getpid());
  EXPECT_NE(out.first.find(" C:   D:      M:        " + pid), std::string::npos) << out.first;
  EXPECT_NE(out.first.find("INFO   : ('Overriding variable from environment: TORVANE_LOG_LEVEL = 2\\n',)\n"),
            std::string::npos)
      << out.first;
  EXPECT_NE(out.first.find("ERROR  : ('Please check config.toml file for errors.',)\n"), std::string::npos);
}

}  // namespace
}  // namespace vennelcore::logging
