// Masking of protected settings in text from outside: process command lines
// and program output, in the forms an override or a credential takes there.
#include <gtest/gtest.h>

#include "vennelcore/config/config_test_util.h"
#include "vennelcore/config/masking.h"

namespace vennelcore::config {
namespace {

using testing::sources_with;
using testing::TempDir;

class MaskingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c_ = load_config(sources_with({}, dir_.path()));
    c_.set("master_minio_secret_access_key", Value("hunter22"));
  }
  TempDir dir_;
  Config c_;
};

TEST_F(MaskingTest, ValuesOfProtectedKeysAreMaskedInEveryFormTheyTake) {
  const struct {
    const char* text;
    const char* masked;
  } cases[] = {
      // The override text as ps shows a command line (arguments joined by blanks).
      {R"(vennel experiment --config-overrides redis_pwd = "s3 cr3t" --train t.csv)",
       R"(vennel experiment --config-overrides redis_pwd = "**********" --train t.csv)"},
      {"redis_pwd='s3cr3t'", "redis_pwd='**********'"},
      {R"("master_redis_password" = """a"b""" x)", R"("master_redis_password" = """**********""" x)"},
      {"redis_pwd = '''p''' x", "redis_pwd = '''**********''' x"},
      {R"(redis_pwd = "a\"b" tail)", R"(redis_pwd = "**********" tail)"},
      {R"(redis_pwd = "never closed)", R"(redis_pwd = "**********)"},
      // A shell's quoting of the same text.
      {R"(sh -c "vennel --config-overrides 'master_redis_password = \"p w\"'")",
       R"(sh -c "vennel --config-overrides 'master_redis_password = \"**********\"'")"},
      // Environment settings, any case, "-" for "_".
      {"TORVANE_REDIS_PWD=abc vennel", "TORVANE_REDIS_PWD=********** vennel"},
      {"--redis-pwd=abc,next", "--redis-pwd=**********,next"},
      // A dict's text form, and protected keys that are no credentials.
      {"{'master_minio_access_key_id': 'AKIA', 'x': 1}",
       "{'master_minio_access_key_id': '**********', 'x': 1}"},
      {"default_jvm_args: -Xmx4g; next", "default_jvm_args: **********; next"},
      // Arrays and inline tables, whole, quoted brackets inside them too.
      {"TORVANE_CONFIG_OVERRIDES=redis_pwd = ['S3', 'c]ret'] x",
       "TORVANE_CONFIG_OVERRIDES=redis_pwd = ********** x"},
      {"redis_pwd={x = {y = '''S3c}ret'''}} x", "redis_pwd=********** x"},
      {"redis_pwd = [\"never closed", "redis_pwd = **********"},
      // A quoted key spelt with escapes, as a command line shows it.
      {R"(--config-overrides "master_redis\u005Fpassword" = "S3cret" x)",
       R"(--config-overrides "master_redis\u005Fpassword" = "**********" x)"},
      {R"("redis\U0000005Fpwd" = ['S3cret'], "a\"b" = 1)",
       R"("redis\U0000005Fpwd" = **********, "a\"b" = 1)"},
      // The user and password of a URL.
      {"curl https://u:S3cret@host:80/x?q", "curl https://**********@host:80/x?q"},
      {"'https://token@host'", "'https://**********@host'"},
      {"https://host/a@b", "https://host/a@b"},
      // A credential's current value, wherever it shows.
      {"s3://hunter22@minio/bucket", "s3://**********@minio/bucket"},
      // Left alone: other settings, longer names, no value, an empty value.
      {"max_cores = 3", "max_cores = 3"},
      {"redis_pwd_hint = 'x' myredis_pwd = 'y'", "redis_pwd_hint = 'x' myredis_pwd = 'y'"},
      {"no redis_pwd given", "no redis_pwd given"},
      {"redis_pwd = \"\"", "redis_pwd = \"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(mask_protected_settings(c.text, c_), c.masked) << c.text;
}

TEST_F(MaskingTest, EveryOccurrenceIsMasked) {
  EXPECT_EQ(mask_protected_settings("redis_pwd=a redis_pwd=b hunter22 hunter22", c_),
            "redis_pwd=********** redis_pwd=********** ********** **********");
}

// The site-wide override text is a setting like any other, but its value
// may hold a credential: every place that shows or writes the settings
// shows the text with that value masked, and a text that does not parse
// (whose values cannot be told apart) not at all.
TEST_F(MaskingTest, CredentialsInsideTheOverrideSettingNeverShow) {
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"redis_pwd = 'S3cret'\nmax_cores = 2", "redis_pwd = '**********'\nmax_cores = 2"},
      {"master_minio_access_key_id=\"S3cret\"", "master_minio_access_key_id=\"**********\""},
      {"redis_pwd = = 'S3cret'", "**********"},
      {"max_cores = 2", "max_cores = 2"},
      // A value of any kind, and the key in any spelling TOML takes: the
      // protected value is masked whole, the text written again from what
      // it parses to.
      {"redis_pwd = ['S3cret']", R"(redis_pwd = "**********")"},
      {"redis_pwd = {x = 'S3cret'}\nmax_cores = 2", "redis_pwd = \"**********\"\nmax_cores = 2"},
      {R"("redis\u005Fpwd" = 'S3cret')", R"("redis\u005Fpwd" = '**********')"},
      {R"("redis\u005Fpwd" = ['S3cret'])", R"(redis_pwd = "**********")"},
      {"'redis_pwd' = 'S3cret'", "'redis_pwd' = '**********'"},
      {"[redis_pwd]\nx = 'S3cret'", R"(redis_pwd = "**********")"},
      {"redis_pwd.x = 'S3cret'\nmax_cores = 2", "redis_pwd = \"**********\"\nmax_cores = 2"},
      {"master_redis_password = 7", R"(master_redis_password = "**********")"},
      // Protected keys that are no credentials, and URLs in other settings.
      {R"(notification_url = "https://u:S3cret@host/")", R"(notification_url = "**********")"},
      {"s3_init_path = \"s3://u:S3cret@h/b\"\nlog_level = 2", "s3_init_path = \"**********\"\nlog_level = 2"},
      {"a = ['https://u:S3cret@host/']", "a = ['https://**********@host/']"},
      {R"(a = ["https://u:S3cr\u0065t@host/"])", R"(a = ["https://**********@host/"])"},
      // A text that does not parse and might set one.
      {R"("redis\u005Fpwd" = = 'S3cret')", "**********"},
      {"Notification-URL = = 'S3cret'", "**********"},
  };
  for (const auto& k : cases) {
    c_.set("config_overrides", Value(k.text));
    EXPECT_EQ(c_.printable("config_overrides", Value(k.text)), Value(k.shown)) << k.text;
    EXPECT_EQ(c_.printable_settings().at(Value("config_overrides")), Value(k.shown)) << k.text;
    EXPECT_EQ(c_.str().find("S3cret"), std::string::npos) << k.text;
    testing::CapturedLog log;
    c_.print_flush_write("config_overrides", Value(k.text), {}, true, "Overriding");
    EXPECT_FALSE(log.any_contains("S3cret")) << k.text;
    EXPECT_TRUE(log.any_contains(std::string("TORVANE_CONFIG_OVERRIDES = ") + k.shown)) << k.text;
    // An experiment's text may change the setting; the change line shows both texts masked.
    std::vector<std::string> changes;
    const ConfigLogFn logger = [&](int, std::string_view line) { changes.emplace_back(line); };
    c_.use_config_overrides("config_overrides = '''max_cores = 3\nredis_pwd = \"S3cret\"'''", &logger);
    ASSERT_EQ(changes.size(), 1u) << k.text;
    EXPECT_EQ(changes[0].find("S3cret"), std::string::npos) << changes[0];
    EXPECT_NE(changes[0].find("config_overrides = max_cores = 3\nredis_pwd = \"**********\" (was " +
                              std::string(k.shown) + ")"),
              std::string::npos)
        << changes[0];
  }
  // Masked settings stay out of the written settings; the others are kept.
  const ValueMap shown = c_.printable_settings();
  EXPECT_EQ(shown.find(Value("master_minio_secret_access_key")), nullptr);
  EXPECT_EQ(shown.at(Value("max_cores")), c_.get("max_cores"));
  EXPECT_EQ(c_.printable("redis_pwd", Value("x")), Value("**********"));
}

// A credential inside a URL setting is masked wherever the settings show:
// the listing, the loader's line, the written settings.
TEST_F(MaskingTest, CredentialsInUrlSettingsNeverShow) {
  const Value url("https://u:S3cret@host:8/hook");
  c_.set("notification_url", url);
  c_.mutable_show().push_back("notification_url");
  EXPECT_EQ(c_.printable("notification_url", url), Value("https://**********@host:8/hook"));
  EXPECT_EQ(c_.printable_settings().at(Value("notification_url")), Value("https://**********@host:8/hook"));
  EXPECT_EQ(c_.str().find("S3cret"), std::string::npos);
  EXPECT_NE(c_.str().find("https://**********@host:8/hook"), std::string::npos);
  testing::CapturedLog log;
  c_.print_flush_write("notification_url", url, {}, true, "Overriding");
  EXPECT_FALSE(log.any_contains("S3cret"));
  // The texts of a list too; a URL without a user stays as it is.
  EXPECT_EQ(
      c_.printable("black_list_genes", Value::list({Value("s3://k:S3cret@b/p"), Value("https://h/a@b")})),
      Value::list({Value("s3://**********@b/p"), Value("https://h/a@b")}));
}

// A JVM-argument setting's secret properties are masked wherever the
// settings show, as a protected key's value is; the other arguments stay.
TEST_F(MaskingTest, SecretsInJvmArgumentsNeverShow) {
  const struct {
    const char* args;
    const char* shown;
  } cases[] = {
      {"-Dpassword=X", "-Dpassword=**********"},
      {"-Xmx4g -Dfs.s3a.secret.key=X -Dfs.s3a.access.key=X -Duser.name=bob",
       "-Xmx4g -Dfs.s3a.secret.key=********** -Dfs.s3a.access.key=********** -Duser.name=bob"},
      {"-Djavax.net.ssl.keyStorePassword='a b' -Dapi-token=\"X\"",
       "-Djavax.net.ssl.keyStorePassword='**********' -Dapi-token=\"**********\""},
      {"-Dkey=X -DauthToken=X -Dsort.keys=kept -XX:+UseG1GC",
       "-Dkey=********** -DauthToken=********** -Dsort.keys=kept -XX:+UseG1GC"},
      // A comma or semicolon is part of a password.
      {"-Dpassword=ab,cd -Dfs.s3a.secret.key=x;y -Dlist=a,b",
       "-Dpassword=********** -Dfs.s3a.secret.key=********** -Dlist=a,b"},
      // The object stores' keys and signatures, and a connector's "pass".
      {"-Dfs.azure.account.key.acct.blob.core.windows.net=X -Dfs.azure.sas.c.acct.blob.core.windows.net=sv=1&sig=X",
       "-Dfs.azure.account.key.acct.blob.core.windows.net=********** "
       "-Dfs.azure.sas.c.acct.blob.core.windows.net=**********"},
      {"-Dkdb.pass=X -Dstore.accountKey=X -Dkeyboard.layout=kept",
       "-Dkdb.pass=********** -Dstore.accountKey=********** -Dkeyboard.layout=kept"},
  };
  for (const char* key : {"hdfs_app_jvm_args", "dtap_app_jvm_args", "kdb_app_jvm_args", "default_jvm_args"}) {
    for (const auto& k : cases) {
      const Value args(k.args);
      c_.set(key, args);
      EXPECT_EQ(c_.printable(key, args), Value(k.shown)) << key;
      EXPECT_EQ(c_.printable_settings().at(Value(key)), Value(k.shown)) << key;
      c_.mutable_show().push_back(key);
      EXPECT_NE(c_.str().find(k.shown), std::string::npos) << key;
      testing::CapturedLog log;
      c_.print_flush_write(key, args, {}, true, "Overriding");
      EXPECT_TRUE(log.any_contains(std::string(" = ") + k.shown)) << key;
      // In a command line the engine did not write itself.
      EXPECT_EQ(mask_protected_settings(std::string("java ") + k.args + " -jar x.jar", c_),
                std::string("java ") + k.shown + " -jar x.jar");
    }
  }
  EXPECT_FALSE(jvm_property_is_secret("user.name"));
  EXPECT_TRUE(jvm_property_is_secret("hadoop.security.credential.provider.path"));
  // An argument after "=", and one quoted in a list's text form.
  EXPECT_EQ(mask_protected_settings("tool --jvm-args=-Dpassword=X,Y -v", c_),
            "tool --jvm-args=-Dpassword=********** -v");
  EXPECT_EQ(mask_protected_settings("['-Dpassword=a,b', '-Xmx1g']", c_), "['-Dpassword=**********', '-Xmx1g']");
}

// A JVM setting given a value of another kind is refused naming the value
// with its secrets masked: in the user file's failure and in the
// experiment's warning.
TEST_F(MaskingTest, RefusedJvmSettingValuesKeepTheirSecretsMasked) {
  dir_.write("user.toml", "default_jvm_args = ['-Xmx1g', '-Dpassword=S3cret']\n");
  try {
    (void)load_config(sources_with({{"TORVANE_CONFIG_FILE", (dir_.path() / "user.toml").string()}}, dir_.path()));
    FAIL() << "a list for a text setting";
  } catch (const ValueError& e) {
    EXPECT_EQ(e.message().find("S3cret"), std::string::npos) << e.message();
    EXPECT_NE(e.message().find("['-Xmx1g', '-Dpassword=**********'] is not text"), std::string::npos)
        << e.message();
  }
  std::vector<std::string> lines;
  const ConfigLogFn logger = [&](int, std::string_view line) { lines.emplace_back(line); };
  c_.use_config_overrides("kdb_app_jvm_args = {a = '-Dfs.azure.account.key.x.blob.core.windows.net=S3cret'}",
                          &logger);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].find("S3cret"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("-Dfs.azure.account.key.x.blob.core.windows.net=**********"), std::string::npos)
      << lines[0];
}

}  // namespace
}  // namespace vennelcore::config
