/*
 * Checks the settings store: lookups, writes and their record, typed reads, masking, the listing
 * and the report lines. All tests but the copy test start from small_store, which builds a fresh
 * store, so no change leaks from one to another. A write through set is compared with the stored
 * value and may enter overrides(), whereas a write through get_dict() changes the same map without
 * a record. Masked names come from the do_not_log_list setting and from a separate packaged list,
 * and they affect the listing, the report lines and the error messages alike.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "vennelcore/config/config.h"
#include "vennelcore/config/config_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"

namespace vennelcore::config {
namespace {

using testing::CapturedLog;

// Each setting serves a purpose: the blanks in do_not_log_list test trimming, and developer_knob
// is left out of the show list so that it appears only once developer settings are switched on.
Config small_store() {
  Config c(ValueMap{{Value("log_level"), Value(1)},
                    {Value("ratio"), Value(0.5)},
                    {Value("secret_token"), Value("hunter2")},
                    {Value("show_developer_settings"), Value(false)},
                    {Value("do_not_log_list"), Value(" secret_token , other ")},
                    {Value("developer_knob"), Value(true)}});
  // secret_token is put among the shown keys on purpose: when it is missing from a listing,
  // masking is the reason.
  c.mutable_show() = {"log_level", "ratio", "secret_token"};
  return c;
}

TEST(ConfigStore, UnknownKeysAreRefusedWithTheKnownMessages) {
  Config c = small_store();
  EXPECT_FALSE(c.contains("nope"));
  try {
    (void)c.get("nope");
    FAIL();
  } catch (const AssertionError& e) {
    EXPECT_EQ(e.message(), "key nope not found - are you using the original config.toml?");
  }
  try {
    // set changes existing keys only. A refused write has its own message, different from that of
    // get, and leaves neither a key nor an override behind, as the checks below confirm.
    c.set("nope", Value(1));
    FAIL();
  } catch (const AssertionError& e) {
    EXPECT_EQ(e.message(), "key nope not found - cannot create new key for Torvane configuration.");
  }
  EXPECT_FALSE(c.contains("nope"));
  EXPECT_TRUE(c.overrides().empty());
  // A store without its settings fails in an orderly way.
  Config empty;
  EXPECT_FALSE(empty.contains("log_level"));
  EXPECT_THROW((void)empty.get("log_level"), RuntimeError);
}

TEST(ConfigStore, WritesRecordOnlyRealChanges) {
  Config c = small_store();
  c.set("log_level", Value(1));
  EXPECT_TRUE(c.overrides().empty());
  c.set("log_level", Value(2));
  c.set("log_level", Value(3));
  // The record is a log of changes and not a set: going from 1 to 2 and then to 3 enters the key
  // twice, while the earlier write of the equal value 1 entered nothing.
  EXPECT_EQ(c.overrides(), (std::vector<std::string>{"log_level", "log_level"}));
  // An equal value of another kind replaces the stored one, unrecorded.
  c.set("ratio", Value(0.5));
  Config d = small_store();
  d.set("log_level", Value(1.0));
  EXPECT_TRUE(d.get("log_level").is_double());
  EXPECT_TRUE(d.overrides().empty());
}

TEST(ConfigStore, TypedGettersCheckTheKind) {
  Config c = small_store();
  EXPECT_EQ(c.get_int("log_level"), 1);
  EXPECT_DOUBLE_EQ(c.get_double("ratio"), 0.5);
  // An int may be read as a double, but a bool may not be read as an int, so the getters widen in
  // this one direction only.
  EXPECT_DOUBLE_EQ(c.get_double("log_level"), 1.0);
  EXPECT_TRUE(c.get_bool("developer_knob"));
  EXPECT_THROW((void)c.get_int("developer_knob"), TypeError);
  EXPECT_THROW((void)c.get_string("log_level"), TypeError);
  // A masked setting read as the wrong kind names its kind, never its value.
  c.get_dict().set(Value("secret_token"), Value::list({Value("hunter2")}));
  try {
    (void)c.get_string("secret_token");
    FAIL();
  } catch (const TypeError& e) {
    EXPECT_EQ(e.message(), "setting secret_token holds list '**********', expected str");
  }
}

TEST(ConfigStore, GetDictIsTheLiveMapAndBypassesTheRecord) {
  Config c = small_store();
  // The addresses are compared to show that both calls hand out the same map and not a copy. A
  // value set through it is therefore visible to get_int at once.
  EXPECT_EQ(&c.get_dict(), &c.get_dict());
  c.get_dict().set(Value("log_level"), Value(7));
  EXPECT_EQ(c.get_int("log_level"), 7);
  EXPECT_TRUE(c.overrides().empty());
  EXPECT_EQ(c.str().find("log_level*"), std::string::npos);
}

TEST(ConfigStore, ListingPadsMarksAndHides) {
  Config c = small_store();
  c.set("log_level", Value(2));
  c.set("secret_token", Value("changed"));
  // Longest key: "show_developer_settings" (23) + 2.
  const std::string expected = std::string(
                                   "Torvane Config Settings\nModify config.toml or set TORVANE_<KEY>=<VALUE> "
                                   "to override (double-quote arrays)\n\n") +
                               "log_level" + std::string(16, ' ') + "*: 2 \n" + "ratio" +
                               std::string(20, ' ') + " : 0.5 \n";
  EXPECT_EQ(c.str(), expected);
  // With this setting on, keys outside the show list are listed as well. The switch itself was
  // just changed, so its own line carries the star.
  c.set("show_developer_settings", Value(true));
  const std::string all = c.str();
  EXPECT_NE(all.find("developer_knob" + std::string(11, ' ') + " : True \n"), std::string::npos);
  EXPECT_NE(all.find("show_developer_settings  *: True \n"), std::string::npos);
  // The leading newline restricts the search to the start of a line. The bare name also occurs
  // inside the value of do_not_log_list, where it would be a false hit.
  EXPECT_EQ(all.find("\nsecret_token"), std::string::npos);
  EXPECT_EQ(all.find("hunter2"), std::string::npos);
}

TEST(ConfigStore, ClearingTheMaskingListDoesNotUnmaskPackagedNames) {
  Config c = small_store();
  // The packaged names are stored apart from the setting, so emptying the setting at run time
  // cannot remove them. The value is still hunter2 here and its key is a shown one, so a lapse in
  // masking would be visible in str().
  c.set_packaged_do_not_log({"secret_token"});
  c.set("do_not_log_list", Value(""));
  EXPECT_TRUE(c.is_masked("secret_token"));
  EXPECT_EQ(c.str().find("hunter2"), std::string::npos);
}

// is_masked reads the list in place; it must answer as masked_keys() does
// for every form the list takes (blanks, empty entries, an array).
TEST(ConfigStore, IsMaskedAgreesWithTheMaskedKeys) {
  // The last two forms are a list with a non-string element and a plain number where a list is
  // expected; neither may make the two functions disagree.
  const Value lists[] = {Value(" secret_token , other "), Value(",, other,"), Value(""), Value("  "),
                         Value::list({Value("other"), Value(""), Value(3)}), Value(5)};
  for (const Value& list : lists) {
    Config c = small_store();
    c.set_packaged_do_not_log({"packaged_one"});
    c.set("do_not_log_list", list);
    const std::vector<std::string> keys = c.masked_keys();
    // The empty key and " other" with its leading blank catch a search in place that matches an
    // empty entry or an untrimmed one where masked_keys() would not. The test compares the two
    // answers and fixes neither.
    for (const char* key : {"secret_token", "other", "", " other", "packaged_one", "ratio"}) {
      const bool listed = std::find(keys.begin(), keys.end(), key) != keys.end();
      EXPECT_EQ(c.is_masked(key), listed) << py_repr(list) << " " << key;
    }
  }
}

TEST(ConfigStore, ReportLineMasksAndUpperCasesEnvironmentNames) {
  Config c = small_store();
  CapturedLog log;
  // The fourth argument says whether the value came from the environment. If so, the name is
  // printed in upper case behind TORVANE_; if not, it is printed as given.
  c.print_flush_write("log_level", Value(2), {}, true, "Overriding");
  c.print_flush_write("ratio", Value(0.25), {}, false, "Adding");
  // token is not in the store's own list, so it is masked through the set passed with this call.
  // The next call is the reverse: an empty set, with the name masked by the store. No verb is
  // given here, so the line starts with a blank.
  c.print_flush_write("token", Value("x"), {"token"}, false);
  c.print_flush_write("secret_token", Value("x"), {}, false, "Overriding");
  // A fatal check, because the lines below index the vector and would read past its end if a
  // report were missing.
  ASSERT_EQ(log.lines.size(), 4u);
  EXPECT_EQ(log.lines[0].second, "Overriding variable from environment: TORVANE_LOG_LEVEL = 2\n");
  EXPECT_EQ(log.lines[1].second, "Adding variable from user-given config file: ratio = 0.25\n");
  EXPECT_EQ(log.lines[2].second, " variable from user-given config file: token = **********\n");
  EXPECT_EQ(log.lines[3].second,
            "Overriding variable from user-given config file: secret_token = **********\n");
}

// A value is shown in its whole text form, however long.
TEST(ConfigStore, LongValuesAreListedAndReportedWhole) {
  Config c = small_store();
  const std::string long_text(5000, 'v');
  // ratio held a double until now; set does not insist on the kind a setting had before.
  c.set("ratio", Value(long_text));
  EXPECT_NE(c.str().find("*: " + long_text + " \n"), std::string::npos);
  CapturedLog log;
  c.print_flush_write("ratio", Value(long_text), {}, false, "Adding");
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].second, "Adding variable from user-given config file: ratio = " + long_text + "\n");
}

TEST(ConfigStore, CopyIsIndependent) {
  Config c(ValueMap{{Value("names"), Value::list({Value("a")})}});
  Config d = c.copy();
  // The append goes into a nested list. A copy that shared its lists with the original would make
  // names in c two long as well.
  d.get_dict().at(Value("names")).append(Value("b"));
  EXPECT_EQ(c.get("names").size(), 1u);
  // Each name is trimmed, but an empty entry is kept: the double comma gives the third of the four
  // results.
  EXPECT_EQ(split_names(" a, b ,,c"), (std::vector<std::string>{"a", "b", "", "c"}));
}

}  // namespace
}  // namespace vennelcore::config
