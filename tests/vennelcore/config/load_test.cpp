/*
 * Loads configurations from injected sources and checks the resulting values, the override records
 * and the log lines. A load starts from the packaged text and lays the master's reply, the user
 * file, the TORVANE_ variables and the VAZ_ variables over it, so a later source wins; in worker
 * mode, environment values are also taken up before the master is asked. A value is brought to the
 * kind of the current one on its way in. The conversion functions and the TOML parser are also
 * tested directly, without a load. Log checks depend on a CapturedLog that is alive during the
 * load.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "vennelcore/config/config_test_util.h"
#include "vennelcore/config/convert.h"
#include "vennelcore/config/load.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"

namespace vennelcore::config {
namespace {

using testing::CapturedLog;
using testing::count;
using testing::sources_with;
using testing::TempDir;

TEST(ConfigLoad, PackagedDefaultsAloneChangeNothing) {
  TempDir dir;
  CapturedLog log;
  Config c = load_config(sources_with({}, dir.path()));
  EXPECT_TRUE(c.overrides().empty());
  EXPECT_EQ(c.get_string("data_directory"), "./tmp");
  // show ends right before show_developer_settings.
  ASSERT_FALSE(c.show().empty());
  // The list follows the order of the packaged text, so its first entry is the first setting and
  // the developer settings at the end are left out.
  EXPECT_EQ(c.show().front(), "data_directory");
  EXPECT_EQ(count(c.show(), "show_developer_settings"), 0);
  EXPECT_EQ(count(c.show(), "debug_log"), 0);
  // The list settings are lists or maps after loading.
  EXPECT_TRUE(c.get("supported_file_types").is_list());
  EXPECT_TRUE(c.get("params_xgboost").is_dict());
  // This list setting is the exception: when empty it stays an empty text and does not become an
  // empty list.
  EXPECT_EQ(c.get("black_list_genes"), Value(""));
}

TEST(ConfigLoad, MissingConfigFileNamedInTheEnvironmentFails) {
  TempDir dir;
  // An empty path counts as a named file that is missing, not as a variable that is unset.
  for (const std::string path : {"/nonexistent", ""}) {
    try {
      (void)load_config(sources_with({{"TORVANE_CONFIG_FILE", path}}, dir.path()));
      FAIL() << path;
    } catch (const ValueError& e) {
      // The whole text is compared. For the empty path it holds two spaces in a row where the name
      // would stand.
      EXPECT_EQ(e.message(),
                "Unable to locate config file " + path +
                    " specified in env variable TORVANE_CONFIG_FILE. Please provide the full path of "
                    "the file. Example: export TORVANE_CONFIG_FILE=\"path/to/config/config.toml\"");
    }
  }
  // The default name itself is never an error.
  EXPECT_NO_THROW((void)load_config(sources_with({{"TORVANE_CONFIG_FILE", " config.toml "}}, dir.path())));
}

TEST(ConfigLoad, PrecedenceAcrossAllSources) {
  TempDir dir;
  dir.write("user.toml", "max_cores = 3\n");
  CapturedLog log;
  // max_cores gets a different number from each source, 2 to 5, so the final value and the log
  // lines show which source spoke and when.
  LoadSources s = sources_with({{"TORVANE_CONFIG_FILE", (dir.path() / "user.toml").string()},
                                {"VAZ_WORKER", "true"},
                                {"VAZ_MASTER_REDIS_PASSWORD", "pw"},
                                {"TORVANE_MAX_CORES", "4"},
                                {"VAZ_MAX_CORES", "5"}},
                               dir.path());
  // Stands in for the connection to the master. The password it receives was given under the VAZ_
  // name, so that name must have been read before the master is asked.
  s.master_reader = [](const std::string&, const std::string&, const std::string& password) {
    EXPECT_EQ(password, "pw");
    return std::string(
        R"({"max_cores": 2, "data_directory": "/elsewhere", "no_such_key": 1, "log_level": null})");
  };
  Config c = load_config(s);
  // The VAZ_ variable is applied last and beats the TORVANE_ one, which had set 4.
  EXPECT_EQ(c.get_int("max_cores"), 5);
  // Environment (6.2), master, user file, TORVANE_, VAZ_.
  EXPECT_EQ(count(c.overrides(), "max_cores"), 5);
  // The master may not move this node's data directory.
  EXPECT_EQ(c.get_string("data_directory"), "./tmp");
  // A null from the master leaves the setting at the value it had.
  EXPECT_EQ(c.get_int("log_level"), 1);
  std::vector<std::string> records;
  // File records carry the setting's name and environment records the variable's name, so both
  // spellings are collected.
  for (const auto& [level, m] : log.lines) {
    if (m.find("max_cores") != std::string::npos || m.find("MAX_CORES") != std::string::npos)
      records.push_back(m);
  }
  // The count is asserted because the lines below index into the list.
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[0], "Adding variable from environment: TORVANE_MAX_CORES = 4\n");
  // The master's 2 is logged with the same words as a user file's value; only the number tells it
  // from the next record.
  EXPECT_EQ(records[1], "Overriding variable from user-given config file: max_cores = 2\n");
  EXPECT_EQ(records[2], "Overriding variable from user-given config file: max_cores = 3\n");
  EXPECT_EQ(records[3], "Overriding variable from environment: TORVANE_MAX_CORES = 4\n");
  // The 5 came from VAZ_MAX_CORES, but the record shows the TORVANE_ name.
  EXPECT_EQ(records[4], "Overriding variable from environment: TORVANE_MAX_CORES = 5\n");
}

TEST(ConfigLoad, WorkerModeNeedsAPasswordAndTakesOursKinds) {
  TempDir dir;
  CapturedLog log;
  LoadSources s = sources_with({{"VAZ_WORKER", "true"}}, dir.path());
  // Shows that without a password the master is not contacted at all, not merely that its answer
  // is ignored.
  bool asked = false;
  s.master_reader = [&](const std::string&, const std::string&, const std::string&) {
    asked = true;
    return std::string("{}");
  };
  (void)load_config(s);
  EXPECT_FALSE(asked);
  EXPECT_TRUE(log.has(kConfigLogWarning, "no password"));

  // A master that cannot be reached or read is dropped without a word.
  s.env = environment_from_map({{"VAZ_WORKER", "true"}, {"TORVANE_MASTER_REDIS_PASSWORD", "pw"}});
  // The empty reply stands for a master that cannot be reached, since the reader throws for it;
  // the other one is JSON that does not parse.
  for (const std::string reply : {"", "{not json"}) {
    s.master_reader = [&](const std::string&, const std::string&, const std::string&) -> std::string {
      if (reply.empty()) throw OSError("connection refused");
      return reply;
    };
    // Lines of the earlier loads are dropped so that the check below covers this load alone.
    log.lines.clear();
    EXPECT_NO_THROW((void)load_config(s));
    EXPECT_FALSE(log.any_contains("Worker mode")) << reply;
  }

  // The master's values are converted like a file's: 10 becomes 10.0 and "yes" becomes true. One
  // that does not fit is skipped without failing the load, so "many" leaves log_level at 1, where
  // a user file would be refused.
  s.master_reader = [](const std::string&, const std::string&, const std::string&) {
    return std::string(R"({"stalled_time_ref": 10, "hard_asserts": "yes", "log_level": "many",
                           "black_list_genes": ["GeneA"]})");
  };
  Config c = load_config(s);
  EXPECT_TRUE(c.get("stalled_time_ref").is_double());
  EXPECT_EQ(c.get("hard_asserts"), Value(true));
  EXPECT_EQ(c.get_int("log_level"), 1);
  // A list setting that holds the empty text still takes the master's list.
  EXPECT_EQ(py_repr(c.get("black_list_genes")), "['GeneA']");
}

TEST(ConfigLoad, UserFileAddsUnknownKeysAndKeepsEqualValues) {
  TempDir dir;
  dir.write("config.toml",
            "stalled_time_ref = 440\nhard_asserts = 0\nmy_typo = 'x'\nshow_developer_settings = true\n");
  CapturedLog log;
  Config c = load_config(sources_with({}, dir.path()));
  // Equal by value: kind and record untouched.
  EXPECT_TRUE(c.get("stalled_time_ref").is_double());
  EXPECT_TRUE(c.get("hard_asserts").is_bool());
  // An unknown key is appended, so it stands last in the dictionary.
  EXPECT_EQ(c.get_dict().item(c.get_dict().size() - 1).first, Value("my_typo"));
  EXPECT_EQ(count(c.overrides(), "my_typo"), 1);
  // Recorded once as added, and nothing else is said of it.
  EXPECT_TRUE(log.has(kConfigLogInfo, "Adding variable from user-given config file: my_typo = x"));
  EXPECT_TRUE(log.at_level(kConfigLogWarning).empty());
  // The user's true for show_developer_settings does not widen `show`.
  EXPECT_EQ(count(c.show(), "show_developer_settings"), 0);
  // An added key is recorded as an override but does not join the shown settings.
  EXPECT_EQ(count(c.show(), "my_typo"), 0);
}

TEST(ConfigLoad, FaultyUserFilesPrintTheirLineAndFail) {
  TempDir dir;
  struct Case {
    std::string text;
    std::string line;
  };
  // The first text is well formed line by line and only repeats a key, which earns its own hint;
  // the second is a plain syntax error. Both end in ValueError.
  for (const Case& k : {Case{"a = 1\na = 2\n", "Please check config.toml file for duplicate keys."},
                        Case{"a = = 1\n", "Please check config.toml file for errors."}}) {
    dir.write("config.toml", k.text);
    CapturedLog log;
    EXPECT_THROW((void)load_config(sources_with({}, dir.path())), ValueError);
    // The exception type is the same for both texts, so the logged line is what tells them apart.
    EXPECT_TRUE(log.has(kConfigLogError, k.line)) << k.text;
  }
}

// Only a file named config.toml is a user file: a folder, a link to nothing
// or a pipe of that name is none, and the load goes on without one.
TEST(ConfigLoad, AnEntryNamedLikeTheUserFileThatIsNoFileIsNoUserFile) {
  for (const std::string kind : {"folder", "link to nothing", "pipe"}) {
    // A fresh directory for each kind, because the three entries share one name and could not be
    // created side by side.
    TempDir dir;
    // The pipe has no writer, so a loader that opened it for reading in the usual way would block
    // here and the test would hang.
    const auto path = dir.path() / "config.toml";
    if (kind == "folder")
      std::filesystem::create_directory(path);
    else if (kind == "pipe")
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    else
      std::filesystem::create_symlink(dir.path() / "gone.toml", path);
    CapturedLog log;
    Config c = load_config(sources_with({}, dir.path()));
    EXPECT_TRUE(c.overrides().empty()) << kind;
    // An ignored entry must not be reported as a faulty file either.
    EXPECT_TRUE(log.at_level(kConfigLogError).empty()) << kind;
  }
}

TEST(ConfigLoad, AliasesTakeThePlaceOfTheVazNames) {
  TempDir dir;
  CapturedLog log;
  // TF and the VAZ_ name disagree on purpose: the result is false only if the alias wins over
  // "true".
  Config c = load_config(sources_with({{"TORVANE_ENABLE_TENSORFLOW_IMPORT", "true"},
                                       {"VAZ_ENABLE_TENSORFLOW_IMPORT", "true"},
                                       {"TF", "0"},
                                       {"DD", "on"}},
                                      dir.path()));
  EXPECT_EQ(c.get("enable_tensorflow_import"), Value(false));
  // The same "0" from TF shows up here as the text "off", because this setting holds a text and
  // not a switch.
  EXPECT_EQ(c.get("enable_tensorflow"), Value("off"));
  EXPECT_EQ(c.get("debug_print"), Value(true));
  EXPECT_EQ(c.get("debug_log"), Value(true));
  // One record is for the TORVANE_ name and one for the alias. The VAZ_ value is replaced before
  // it is applied, so it leaves no third record.
  EXPECT_EQ(count(c.overrides(), "enable_tensorflow_import"), 2);
}

TEST(ConfigLoad, EnvironmentMasksSecrets) {
  TempDir dir;
  CapturedLog log;
  Config c = load_config(sources_with({{"TORVANE_MASTER_REDIS_PASSWORD", "s3cret"}}, dir.path()));
  // Masking affects only what is printed; the setting itself keeps the real password.
  EXPECT_EQ(c.get_string("master_redis_password"), "s3cret");
  EXPECT_FALSE(log.any_contains("s3cret"));
  EXPECT_TRUE(log.any_contains("TORVANE_MASTER_REDIS_PASSWORD = **********"));
  EXPECT_EQ(c.str().find("s3cret"), std::string::npos);
}

// A key the user adds to `do_not_log_list` is masked in the loader's own
// lines too, whichever source adds it and whatever the order the settings
// are read in; a JVM-argument setting's password shows masked.
TEST(ConfigLoad, KeysTheUserMasksAndJvmSecretsAreMaskedInTheLoadersLines) {
  // In the first case the masked variable sorts before the list that masks it, and in the third
  // its line stands first in the file. A loader that read the list only when it came to it would
  // already have printed the value.
  const struct {
    std::map<std::string, std::string> env;
    std::string user_file;
    std::string line;
  } cases[] = {
      {.env = {{"TORVANE_DO_NOT_LOG_LIST", "data_directory, hdfs_app_jvm_args"},
               {"TORVANE_DATA_DIRECTORY", "./S3cret"}},
       .user_file = "",
       .line = "Overriding variable from environment: TORVANE_DATA_DIRECTORY = **********\n"},
      {.env = {{"TORVANE_DATA_DIRECTORY", "./S3cret"}},
       .user_file = "do_not_log_list = \"data_directory\"\n",
       .line = "Overriding variable from environment: TORVANE_DATA_DIRECTORY = **********\n"},
      {.env = {}, .user_file = "data_directory = './S3cret'\ndo_not_log_list = 'data_directory'\n",
       .line = "Overriding variable from user-given config file: data_directory = **********\n"},
      {.env = {}, .user_file = "my_own_key = 'S3cret'\ndo_not_log_list = 'my_own_key'\n",
       .line = "Adding variable from user-given config file: my_own_key = **********\n"},
      {.env = {{"TORVANE_HDFS_APP_JVM_ARGS", "-Xmx1g -Dpassword=S3cret"}},
       .user_file = "",
       .line = "Overriding variable from environment: TORVANE_HDFS_APP_JVM_ARGS = -Xmx1g -Dpassword=**********\n"},
  };
  for (const auto& k : cases) {
    TempDir dir;
    // An empty text means that no user file exists, which is not the same as an empty file.
    if (!k.user_file.empty()) dir.write("config.toml", k.user_file);
    CapturedLog log;
    Config c = load_config(sources_with(k.env, dir.path()));
    EXPECT_FALSE(log.any_contains("S3cret")) << k.line;
    // The exact line is required too, since a loader that dropped the record would also hide the
    // secret. In the JVM case only the password is masked and -Xmx1g stays readable.
    EXPECT_TRUE(log.any_contains(k.line)) << k.line;
    EXPECT_EQ(c.str().find("S3cret"), std::string::npos) << k.line;
  }
}

// A credential inside the site-wide override text, from the environment or
// the user file, shows masked in the loader's lines and the listing; the
// text keeps its value for the override pass, which refuses it.
TEST(ConfigLoad, CredentialsInsideTheOverrideTextAreMasked) {
  const struct {
    std::map<std::string, std::string> env;
    std::string user_file;
    std::string line;
  } cases[] = {
      {.env = {{"TORVANE_CONFIG_OVERRIDES", "redis_pwd = 'S3cret'"}},
       .user_file = "",
       .line = "Overriding variable from environment: TORVANE_CONFIG_OVERRIDES = redis_pwd = '**********'\n"},
      {.env = {},
       .user_file = "config_overrides = '''max_cores = 2\nforkwell_token = \"S3cret\"'''\n",
       .line = "Overriding variable from user-given config file: config_overrides = "
               "max_cores = 2\nforkwell_token = \"**********\"\n"},
  };
  for (const auto& k : cases) {
    TempDir dir;
    if (!k.user_file.empty()) dir.write("config.toml", k.user_file);
    CapturedLog log;
    Config c = load_config(sources_with(k.env, dir.path()));
    // The stored text must still hold the credential; masking it here would change what the
    // override pass gets to see.
    EXPECT_NE(c.get_string("config_overrides").find("S3cret"), std::string::npos);
    EXPECT_FALSE(log.any_contains("S3cret")) << k.line;
    EXPECT_TRUE(log.any_contains(k.line)) << k.line;
    EXPECT_EQ(c.str().find("S3cret"), std::string::npos);
    // The listing has to show the mask, so leaving the setting out would not pass.
    EXPECT_NE(c.str().find("**********"), std::string::npos);
  }
}

// ---- conversions of environment text ----

struct ConvCase {
  // The setting's value before the conversion. Its kind steers the result, and for a switch or an
  // on/off text the outcome is given in that kind.
  Value current;
  std::string text;
  // Whether 0 and 1 are read as switch words. For a setting of "auto", the text "1" gives "on"
  // when true; when false it is recorded as the number 1 and stored as "1".
  bool full;
  // The value as the log reports it, which can differ in kind from the stored one: "007" for a
  // text setting is recorded as 7.
  Value recorded;
  // The value the setting ends up with, in the kind of `current`: the same "007" is stored as text
  // with its zeros.
  Value stored;
};

TEST(ConfigConvert, EnvironmentTextTakesTheKindOfTheCurrentValue) {
  // Switch words are matched in any case but not trimmed, so " off " is no word and, as a text
  // that is not empty, turns the switch on. Numbers are trimmed: " -7 " gives -7. For a switch,
  // the empty text is false and two spaces are true.
  const std::vector<ConvCase> cases = {
      {Value(true), "no", true, Value(false), Value(false)},
      {Value(true), "Off", true, Value(false), Value(false)},
      {Value(true), "FALSE", true, Value(false), Value(false)},
      {Value(true), " off ", true, Value(" off "), Value(true)},
      {Value(true), "2", true, Value(2), Value(true)},
      {Value(true), "-1", true, Value(-1), Value(true)},
      {Value(true), "maybe", true, Value("maybe"), Value(true)},
      {Value(true), "0", false, Value(0), Value(false)},
      {Value(true), "0", true, Value(false), Value(false)},
      {Value(false), "yes", true, Value(true), Value(true)},
      {Value(false), "On", true, Value(true), Value(true)},
      {Value(false), "true", true, Value(true), Value(true)},
      {Value(false), "1", true, Value(true), Value(true)},
      {Value(false), "1", false, Value(1), Value(true)},
      {Value("auto"), "1", true, Value("on"), Value("on")},
      {Value("on"), "0", true, Value("off"), Value("off")},
      {Value("auto"), "2", true, Value(2), Value("2")},
      {Value("auto"), "on", true, Value("on"), Value("on")},
      {Value("auto"), "1", false, Value(1), Value("1")},
      {Value(5), " -7 ", true, Value(-7), Value(-7)},
      {Value(0.5), "1", true, Value(1), Value(1.0)},
      {Value(0.5), "1.5", true, Value("1.5"), Value(1.5)},
      {Value(0.5), "1e-3", true, Value("1e-3"), Value(1e-3)},
      {Value("x"), "007", true, Value(7), Value("007")},
      {Value(true), "", true, Value(""), Value(false)},
      {Value(true), "  ", true, Value("  "), Value(true)},
      {Value("x"), "path/a b", true, Value("path/a b"), Value("path/a b")},
  };
  for (const auto& k : cases) {
    const EnvConversion conv = convert_env_text("TORVANE_K", k.text, k.current, k.full);
    // Kinds are compared next to the values, because 1 equals true and 1 equals 1.0 by value
    // alone.
    EXPECT_TRUE(py_equal(conv.recorded, k.recorded) && conv.recorded.kind() == k.recorded.kind())
        << py_repr(k.current) << " <- '" << k.text << "': recorded " << py_repr(conv.recorded);
    EXPECT_TRUE(py_equal(conv.stored, k.stored) && conv.stored.kind() == k.stored.kind())
        << py_repr(k.current) << " <- '" << k.text << "': stored " << py_repr(conv.stored);
  }
}

TEST(ConfigConvert, TextsTheSettingCannotTakeAreErrorsNamingTheVariable) {
  // "12abc" checks that the whole text must be a number; a parser that stopped at the first letter
  // would take it as 12.
  const std::vector<std::pair<Value, std::string>> bad = {
      {Value(5), "1.5"},
      {Value(5), "12abc"},
      {Value(0.5), "fast"},
  };
  for (const auto& [current, text] : bad) {
    try {
      (void)convert_env_text("TORVANE_K", text, current, true);
      FAIL() << py_repr(current) << " <- '" << text << "'";
    } catch (const ValueError& e) {
      EXPECT_NE(e.message().find("TORVANE_K"), std::string::npos);
    }
  }
}

TEST(ConfigConvert, WholeNumberSettingsTakeOnlyTheDoublesAnInt64Holds) {
  const Value current(std::int64_t{0});
  std::string why;
  EXPECT_EQ(coerce_to_kind(Value(3.0), current, &why), Value(3));
  // -2^63 is the lowest int64 and a double holds it exactly, so it is the one extreme that must
  // pass.
  EXPECT_EQ(coerce_to_kind(Value(-0x1p63), current, &why), Value(std::numeric_limits<std::int64_t>::min()));
  // 2^63 is one more than the largest int64. That largest value rounds up to 2^63 as a double, so
  // a range check written as "not greater than the maximum" would let it through, and the cast
  // would be undefined. NaN fails ordered comparisons and needs care of its own.
  for (double d : {1e300, 0x1p63, -0x1p64, std::nan(""), 2.5}) {
    EXPECT_FALSE(coerce_to_kind(Value(d), current, &why).has_value()) << d;
    EXPECT_NE(why.find("whole number"), std::string::npos);
  }
}

TEST(ConfigLoad, EnvironmentValuesTheSettingCannotTakeFailTheLoad) {
  TempDir dir;
  CapturedLog log;
  // The environment is stricter than the master: 1.5 for a whole number stops the load and is not
  // skipped.
  EXPECT_THROW((void)load_config(sources_with({{"TORVANE_MAX_CORES", "1.5"}}, dir.path())), ValueError);
  // The record line of the value is printed before the failure.
  EXPECT_TRUE(log.has(kConfigLogInfo, "Overriding variable from environment: TORVANE_MAX_CORES = 1.5"));
  // A switch takes any text: a number other than 0 is on.
  const Config c = load_config(sources_with({{"TORVANE_HARD_ASSERTS", "2"}}, dir.path()));
  EXPECT_EQ(c.get("hard_asserts"), Value(true));
  // The record shows the number 2 as it was given, although the setting holds true.
  EXPECT_TRUE(log.has(kConfigLogInfo, "Overriding variable from environment: TORVANE_HARD_ASSERTS = 2"));
}

TEST(ConfigLoad, TomlKeepsFileOrder) {
  // Neither the top level nor the table is in alphabetical order, so a parser that sorts its keys
  // fails at both levels.
  const ValueMap m = parse_toml_ordered("zeta = 1\nalpha = 2\n[t]\ny = 1\nb = 2\n");
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m.item(0).first, Value("zeta"));
  EXPECT_EQ(m.item(1).first, Value("alpha"));
  EXPECT_EQ(m.item(2).second.as_dict().item(0).first, Value("y"));
}

// A value of a masked setting that its kind cannot take is not echoed in the
// failure, whatever the setting's kind; the failure still names the variable.
TEST(ConfigLoad, RefusedEnvironmentValuesOfMaskedSettingsAreNotEchoed) {
  TempDir dir;
  // This packaged text replaces the usual one, so the load knows just these settings: a masked
  // whole number and a masked real, neither of which can take a word.
  const std::string packaged =
      "do_not_log_list = \"site_port, site_ratio\"\nsite_port = 5\nsite_ratio = 0.5\n";
  // The two variables cover both kinds and both prefixes.
  for (const char* var : {"TORVANE_SITE_PORT", "VAZ_SITE_RATIO"}) {
    CapturedLog log;
    try {
      (void)load_config(sources_with({{var, "hunter2"}}, dir.path(), packaged));
      FAIL() << var;
    } catch (const ValueError& e) {
      // The error names the variable as it was set, so the VAZ_ name is kept here, unlike in the
      // record lines.
      EXPECT_NE(e.message().find(var), std::string::npos) << e.message();
      EXPECT_EQ(e.message().find("hunter2"), std::string::npos) << e.message();
    }
    // The record line is written before the conversion fails, so it has to be masked as well.
    EXPECT_FALSE(log.any_contains("hunter2")) << var;
  }
}
}  // namespace
}  // namespace vennelcore::config
