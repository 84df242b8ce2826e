// Every source of a setting (user file, environment, master, overrides) ends
// in the kind of the packaged value, or is refused where it is read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "vennelcore/config/config_test_util.h"
#include "vennelcore/config/convert.h"
#include "vennelcore/config/load.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"

namespace vennelcore::config {
namespace {

using testing::CapturedLog;
using testing::sources_with;
using testing::TempDir;

// Kind is compared apart from value because equality goes by value alone: 440 equals 440.0 and 0
// equals false, so a setting left in the wrong kind would otherwise pass.
bool same_kind_and_value(const Value& a, const Value& b) {
  return a.kind() == b.kind() && py_equal(a, b);
}

TEST(SettingKinds, UserFileValuesTakeTheKindOfTheSetting) {
  // One line of a user file, the setting it names, and the value expected after loading; the kind
  // of `stored` matters as much as its value.
  struct Case {
    std::string line;
    std::string key;
    Value stored;
  };
  const std::vector<Case> cases = {
      {.line = "debug_log = 1", .key = "debug_log", .stored = Value(true)},
      {.line = "enable_funnel = \"no\"", .key = "enable_funnel", .stored = Value(false)},
      {.line = "hard_asserts = \"false\"", .key = "hard_asserts", .stored = Value(false)},
      {.line = "hard_asserts = \"Yes\"", .key = "hard_asserts", .stored = Value(true)},
      {.line = "max_cores = \"3\"", .key = "max_cores", .stored = Value(3)},
      {.line = "max_cores = 4.0", .key = "max_cores", .stored = Value(4)},
      {.line = "stalled_time_ref = 10", .key = "stalled_time_ref", .stored = Value(10.0)},
      // The limits in gibibytes take fractions (and whole numbers, as reals).
      {.line = "disk_limit_gb = 2.5", .key = "disk_limit_gb", .stored = Value(2.5)},
      {.line = "memory_limit_gb = 0.5", .key = "memory_limit_gb", .stored = Value(0.5)},
      {.line = "disk_limit_gb = 3", .key = "disk_limit_gb", .stored = Value(3.0)},
      {.line = "enable_xgboost = false", .key = "enable_xgboost", .stored = Value("off")},
      {.line = "server_fork_proctitle = 7", .key = "server_fork_proctitle", .stored = Value("7")},
  };
  // The directory is shared by the cases. Opening config.toml for writing empties it first, so
  // each load sees just the one line of its own case.
  TempDir dir;
  for (const auto& k : cases) {
    dir.write("config.toml", k.line + "\n");
    CapturedLog log;
    // No variable is set here, so the file is found by its default name in the working directory.
    Config c = load_config(sources_with({}, dir.path()));
    EXPECT_TRUE(same_kind_and_value(c.get(k.key), k.stored)) << k.line << " gave " << py_repr(c.get(k.key));
  }
  // The variable the disk and memory checks name takes a fraction too.
  CapturedLog log;
  // config.toml still holds the last case's line, which is about another setting, so the 2.5 can
  // come from the variable alone.
  const Config env = load_config(sources_with({{"TORVANE_DISK_LIMIT_GB", "2.5"}}, dir.path()));
  EXPECT_TRUE(same_kind_and_value(env.get("disk_limit_gb"), Value(2.5))) << py_repr(env.get("disk_limit_gb"));
}

TEST(SettingKinds, UserFileValuesTheSettingCannotTakeAreRefusedNamingKeyAndFile) {
  TempDir dir;
  // Each line clashes with its setting's kind in another way: a fraction or a list for a whole
  // number, an unknown word or the number 2 for a switch, a switch for a number. The 2 is refused
  // only as a number in a file; as environment text, "2" turns a switch on.
  for (const std::string line : {"max_cores = 1.5", "debug_log = \"maybe\"", "debug_log = 2",
                                 "log_level = false", "stalled_time_ref = \"soon\"", "max_cores = [1]"}) {
    // The name is not the default one, so the file is read only because TORVANE_CONFIG_FILE points
    // to it.
    const auto path = dir.write("user.toml", line + "\n");
    CapturedLog log;
    try {
      (void)load_config(sources_with({{"TORVANE_CONFIG_FILE", path.string()}}, dir.path()));
      FAIL() << line;
    } catch (const ValueError& e) {
      // The key is the text before the first space: "max_cores = 1.5" gives "max_cores".
      const std::string key = line.substr(0, line.find(' '));
      EXPECT_NE(e.message().find(key), std::string::npos) << e.message();
      EXPECT_NE(e.message().find(path.string()), std::string::npos) << e.message();
    }
  }
}

TEST(SettingKinds, RefusedSecretsAreNotEchoed) {
  TempDir dir;
  // A list cannot become the text this setting holds, which forces a refusal while the secret is
  // in the loader's hands.
  dir.write("config.toml", "master_redis_password = [\"hunter2\"]\n");
  CapturedLog log;
  try {
    (void)load_config(sources_with({}, dir.path()));
    FAIL();
  } catch (const ValueError& e) {
    EXPECT_NE(e.message().find("master_redis_password"), std::string::npos);
    EXPECT_EQ(e.message().find("hunter2"), std::string::npos) << e.message();
  }
  // The loader also logs the values it takes, so the secret has to be absent there as well as from
  // the error.
  EXPECT_FALSE(log.any_contains("hunter2"));
}

// The same text means the same thing whichever source carries it.
TEST(SettingKinds, EverySourceUsesTheSameWords) {
  struct Case {
    Value current;
    std::string text;
  };
  const std::vector<Case> cases = {
      {.current = Value(true), .text = "off"},   {.current = Value(true), .text = "No"},
      {.current = Value(false), .text = "TRUE"}, {.current = Value(false), .text = "1"},
      {.current = Value(true), .text = "0"},     {.current = Value(true), .text = ""},
      {.current = Value(5), .text = "-12"},      {.current = Value(0.5), .text = "2"},
      {.current = Value(0.5), .text = "1e-3"},   {.current = Value(0.5), .text = "nan"},
      {.current = Value("x"), .text = "007"},
  };
  for (const auto& k : cases) {
    // The conversion returns two values. Only `stored`, the one the setting ends up with, is
    // compared with the file's result.
    const EnvConversion env = convert_env_text("TORVANE_K", k.text, k.current, true);
    std::string why;
    // The same characters go in as a text value, as if the file had quoted them, with the same
    // current value to set the kind.
    const auto from_file = coerce_to_kind(Value(k.text), k.current, &why);
    ASSERT_TRUE(from_file.has_value()) << py_repr(k.current) << " <- '" << k.text << "': " << why;
    // NaN is not equal to itself, so the "nan" case needs its own test: two doubles that are both
    // NaN count as agreement.
    const bool both_nan = env.stored.is_double() && std::isnan(env.stored.as_double()) &&
                          from_file->is_double() && std::isnan(from_file->as_double());
    EXPECT_TRUE(both_nan || same_kind_and_value(env.stored, *from_file))
        << py_repr(k.current) << " <- '" << k.text << "': environment " << py_repr(env.stored) << ", file "
        << py_repr(*from_file);
  }
  // And what one source refuses, the others refuse too.
  for (const auto& [current, text] :
       std::vector<std::pair<Value, std::string>>{{Value(5), "1.5"}, {Value(0.5), "fast"}}) {
    EXPECT_THROW((void)convert_env_text("TORVANE_K", text, current, true), ValueError) << text;
    std::string why;
    EXPECT_FALSE(coerce_to_kind(Value(text), current, &why).has_value()) << text;
  }
}

TEST(SettingKinds, NotANumberLoadsIntoAFloatSetting) {
  TempDir dir;
  CapturedLog log;
  Config c = load_config(sources_with({{"TORVANE_STALLED_TIME_REF", "nan"}}, dir.path()));
  EXPECT_TRUE(std::isnan(c.get_double("stalled_time_ref")));

  // The file is written only after the first load, so the NaN above came from the environment and
  // this one comes from the file.
  dir.write("config.toml", "stalled_time_ref = nan\ncpu_percent_check_period_stalled = inf\n");
  Config from_file = load_config(sources_with({}, dir.path()));
  EXPECT_TRUE(std::isnan(from_file.get_double("stalled_time_ref")));
  EXPECT_TRUE(std::isinf(from_file.get_double("cpu_percent_check_period_stalled")));
}

// An unreadable user file says why it could not be read. As root the test
// reads as another user for the while (root reads any file).
TEST(SettingKinds, AnUnreadableUserFileGivesTheSystemsReason) {
  TempDir dir;
  const auto file = dir.write("config.toml", "max_cores = 2\n");
  // Others need the execute bit on the directory to reach the file at all. mkdtemp gives access to
  // the owner alone, and the failure would then come from the directory and not from the file.
  std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all |
                                               std::filesystem::perms::group_exec |
                                               std::filesystem::perms::others_exec);
  std::filesystem::permissions(file, std::filesystem::perms::none);
  const bool as_root = geteuid() == 0;
  // Only the effective user changes. The saved id stays root, which is what lets the test switch
  // back below.
  if (as_root) {
    ASSERT_EQ(seteuid(65534), 0);
  }
  // Kept outside the try block so that it can be checked after the user is restored. It stays
  // empty, and the comparison fails, if the load succeeds.
  std::string message;
  try {
    (void)load_config(sources_with({}, dir.path()));
  } catch (const OSError& e) {
    message = e.message();
  }
  // Root must be back before the test ends, since the other user could not remove the directory.
  if (as_root) {
    ASSERT_EQ(seteuid(0), 0);
  }
  EXPECT_EQ(message, "[Errno 13] Permission denied: '" + file.string() + "'");
}

}  // namespace
}  // namespace vennelcore::config
