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

}  // namespace
}  // namespace vennelcore::config
